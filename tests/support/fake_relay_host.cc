/*
 * Runs a TLS server on a thread of its own that passes HTTP requests under /fs/ to agents
 * connected by WebSocket and turns their frames back into HTTP responses. Each connection is a
 * coroutine starting in session. A request gets an id and a reply channel; its frames go through
 * the agent's outbox to the one writer, and the reader hands answers to the channel with the same
 * id. Agents and direct answers are touched only on the server's thread, so public methods post
 * their work there, while the records for tests are guarded by a mutex.
 */
#include "tests/support/fake_relay_host.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <future>
#include <list>
#include <mutex>
#include <thread>

namespace test_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Awaits return the error as the first tuple element instead of throwing, so a closed connection
// is an ordinary branch.
constexpr auto withError = asio::as_tuple(asio::use_awaitable);
// The most body bytes read for one frame: a body of 150000 bytes takes at least three.
constexpr std::size_t kPiece = 64 * 1024;

using TlsStream = ssl::stream<tcp::socket>;
using AgentSocket = websocket::stream<TlsStream>;

struct Outgoing {
  bool binary = true;
  std::string bytes;
};
using Outbox = asio::experimental::channel<void(error_code, Outgoing)>;
using Replies = asio::experimental::channel<void(error_code, std::string)>;

// The header is the type and then the id, high byte first: frame(2, 258, "hi") gives the bytes 2,
// 0, 0, 1, 2, 'h', 'i'. The reader takes it apart the same way.
std::string frame(std::uint8_t type, std::uint32_t id, std::string_view payload) {
  std::string bytes{static_cast<char>(type), static_cast<char>(id >> 24),
                    static_cast<char>(id >> 16), static_cast<char>(id >> 8), static_cast<char>(id)};
  bytes.append(payload);
  return bytes;
}

// The state of one agent connection, shared by its reader, its writer and the requests under way.
// The socket is declared before the outbox because the outbox is built on its executor. Once 64
// messages are queued, senders that await have to wait.
struct Agent {
  Agent(AgentSocket socket, std::map<std::string, std::string> params)
      : ws(std::move(socket)), outbox(ws.get_executor(), 64), params(std::move(params)) {}
  AgentSocket ws;
  Outbox outbox;
  std::map<std::string, std::string> params;
  // Reply channels by request id: relay adds one, its Forget guard removes it, and the reader
  // looks it up for each answer.
  std::map<std::uint32_t, std::shared_ptr<Replies>> pending;
  // Raised before use, so requests count from 1 and id 0 is left for the wake frame, which belongs
  // to no request.
  std::uint32_t nextId = 0;
  bool open = true;
};

// Empty segments are dropped: "/fs//abc/" gives {"fs", "abc"}.
std::vector<std::string> segmentsOf(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  // At start == size nothing is added and start moves to size + 1, which ends the loop.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) segments.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

}  // namespace

struct FakeRelayHost::Impl : std::enable_shared_from_this<Impl> {
  // The acceptor is bound and listening once it is built, and throws if it cannot be. Port 0 lets
  // the system choose a free port, which port() then reports. The address must be IPv4.
  Impl(const CertifiedKey& certificate, const std::string& bindAddress, std::uint16_t port)
      : tls(ssl::context::tls_server),
        acceptor(io, {asio::ip::make_address_v4(bindAddress), port}),
        bindAddress(bindAddress) {
    tls.use_certificate_chain(asio::buffer(certificate.certificatePem));
    tls.use_private_key(asio::buffer(certificate.privateKeyPem), ssl::context::pem);
  }

  // Each connection gets its own coroutine, so a slow client holds up no other. An accept error
  // ends the loop for good.
  asio::awaitable<void> acceptLoop() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(withError);
      if (error) co_return;
      asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> session(tcp::socket socket) {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    TlsStream stream(std::move(socket), tls);
    auto [handshake] = co_await stream.async_handshake(ssl::stream_base::server, withError);
    if (handshake) co_return;
    // Kept across requests: reading a header can also take in bytes of the body or of the next
    // request, which would be lost with a buffer per request.
    beast::flat_buffer buffer;
    for (;;) {
      // A parser handles one message only, so each request needs a new one. The buffer_body type
      // lets the body pass on in pieces, and without the limit it may be of any length.
      http::request_parser<http::buffer_body> parser;
      parser.body_limit(boost::none);
      auto [error, n] = co_await http::async_read_header(stream, buffer, parser, withError);
      if (error) co_return;
      auto& head = parser.get();
      std::string target(head.target());
      // From here the stream belongs to the agent and the session must not read it again. The call
      // is awaited, not spawned, because head lives in the parser of this loop. Without an upgrade
      // the same path ends in the 404 below.
      if (target.starts_with("/fs-agent") && websocket::is_upgrade(head)) {
        co_await acceptAgent(std::move(stream), head, target);
        co_return;
      }
      bool keep = false;
      if (target.starts_with("/fs-relay-health")) {
        keep = co_await answer(stream, head, health.load(), "ok");
      } else if (target.starts_with("/fs-wake/")) {
        keep = co_await wake(stream, head, target);
      } else if (target.starts_with("/fs/")) {
        keep = co_await relay(stream, buffer, parser, target);
      } else {
        keep = co_await answer(stream, head, 404, "");
      }
      if (!keep) co_return;
    }
  }

  // The result tells session whether to read another request on this connection: false after a
  // failed write or when the client asked to close.
  template <class Head>
  asio::awaitable<bool> answer(TlsStream& stream, const Head& head, int status, std::string body) {
    http::response<http::string_body> response{static_cast<http::status>(status), 11};
    response.body() = std::move(body);
    response.keep_alive(head.keep_alive());
    response.prepare_payload();
    auto [error, n] = co_await http::async_write(stream, response, withError);
    co_return !error && head.keep_alive();
  }

  asio::awaitable<void> acceptAgent(TlsStream stream, const http::request<http::buffer_body>& head,
                                    const std::string& target) {
    // Counted before the refusal, so refused attempts are included.
    ++attempts;
    if (refusing) {
      co_await answer(stream, head, 503, "");
      co_return;
    }
    std::map<std::string, std::string> params;
    if (auto url = boost::urls::parse_origin_form(target)) {
      // When a name is repeated the last value wins; a target that does not parse leaves the map
      // empty.
      for (auto param : url->params()) params[param.key] = param.value;
    }
    auto agent = std::make_shared<Agent>(AgentSocket(std::move(stream)), params);
    agent->ws.binary(true);
    // 64 MiB; a longer message fails the read, which ends the agent's connection.
    agent->ws.read_message_max(64 << 20);
    // Known before the agent hears that it is connected.
    {
      std::lock_guard lock(mutex);
      connections.push_back(params);
    }
    // Requests can be routed here even before the handshake is done; their frames wait in the
    // outbox until the writer starts.
    agents.push_back(agent);
    auto [error] = co_await agent->ws.async_accept(head, withError);
    // Closing the outbox releases a request that may already be waiting to send.
    if (error) {
      agent->outbox.close();
      std::erase(agents, agent);
      co_return;
    }
    asio::co_spawn(io, writer(agent), asio::detached);
    co_await reader(agent);
  }

  // The only place that sends messages to the agent, as a Beast WebSocket allows one write at a
  // time. It ends when the outbox is closed or a write fails.
  asio::awaitable<void> writer(std::shared_ptr<Agent> agent) {
    for (;;) {
      auto [error, message] = co_await agent->outbox.async_receive(withError);
      if (error) co_return;
      agent->ws.binary(message.binary);
      auto [written, n] = co_await agent->ws.async_write(asio::buffer(message.bytes), withError);
      if (written) co_return;
    }
  }

  asio::awaitable<void> reader(std::shared_ptr<Agent> agent) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [error, n] = co_await agent->ws.async_read(buffer, withError);
      if (error) break;
      auto message = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      // Text messages, and those too short for the five header bytes, are neither recorded nor
      // passed on.
      if (!agent->ws.got_binary() || message.size() < 5) continue;
      FrameFromAgent seen;
      seen.type = static_cast<std::uint8_t>(message[0]);
      // The cast to unsigned keeps a byte of 0x80 or more from spreading its sign into the id.
      // Bytes 0, 0, 1, 2 give 258.
      for (int i = 1; i < 5; ++i) seen.id = (seen.id << 8) | static_cast<std::uint8_t>(message[i]);
      seen.size = message.size() - 5;
      // Body pieces are recorded by size alone, so a large transfer does not pile up in memory.
      if (seen.type != 5) seen.payload = message.substr(5);
      {
        std::lock_guard lock(mutex);
        frames.push_back(seen);
      }
      auto found = agent->pending.find(seen.id);
      // Frames for a request that has ended, and types outside 4 to 7, stop here, after being
      // recorded.
      if (found == agent->pending.end() || seen.type < 4 || seen.type > 7) continue;
      // This copy keeps the channel alive if the request ends and drops its entry during the send.
      auto replies = found->second;
      const error_code none;
      co_await replies->async_send(none, std::move(message), withError);
    }
    agent->open = false;
    // Requests waiting for an answer wake with an error and end in replyFromAgent; closing the
    // outbox stops the writer.
    for (auto& [id, replies] : agent->pending) replies->close();
    agent->outbox.close();
    std::erase(agents, agent);
    error_code ignored;
    beast::get_lowest_layer(agent->ws).close(ignored);
  }

  asio::awaitable<void> broadcast(Outgoing message) {
    // A copy, because an agent may leave the list while a send is awaited. An agent whose outbox
    // is closed is passed over.
    auto targets = std::vector<std::shared_ptr<Agent>>(agents.begin(), agents.end());
    for (auto& agent : targets) {
      const error_code none;
      co_await agent->outbox.async_send(none, message, withError);
    }
  }

  asio::awaitable<bool> wake(TlsStream& stream, const http::request<http::buffer_body>& head,
                             const std::string& target) {
    {
      std::lock_guard lock(mutex);
      wakes.push_back(target);
    }
    std::string token, from;
    if (auto url = boost::urls::parse_origin_form(target)) {
      auto segments = segmentsOf(url->path());
      // "/fs-wake/abc?from=d1" gives token "abc" and from "d1": every agent with that token but
      // another device gets a frame of type 9 carrying "d1".
      if (segments.size() >= 2) token = segments[1];
      if (auto it = url->params().find("from"); it != url->params().end()) from = (*it).value;
    }
    for (auto& agent : agents) {
      if (agent->params["token"] == token && agent->params["device"] != from) {
        // Sent without waiting: a full or closed outbox loses the wake, and the poster is answered
        // without delay.
        agent->outbox.try_send(error_code{}, Outgoing{true, frame(9, 0, from)});
      }
    }
    co_return co_await answer(stream, head, 200, "");
  }

  // An exact match of token and device comes before any agent with the token. For
  // "/fs/abc/d2/docs", used is 3 if d2 is connected; otherwise it is 2 and "d2" stays part of the
  // path. On null, used is not set.
  std::shared_ptr<Agent> route(const std::vector<std::string>& segments, std::size_t& used) {
    if (segments.size() < 2) return nullptr;
    for (auto& agent : agents) {
      if (segments.size() >= 3 && agent->params["token"] == segments[1] &&
          agent->params["device"] == segments[2]) {
        used = 3;
        return agent;
      }
    }
    for (auto& agent : agents) {
      if (agent->params["token"] == segments[1]) {
        used = 2;
        return agent;
      }
    }
    return nullptr;
  }

  asio::awaitable<bool> relay(TlsStream& stream, beast::flat_buffer& buffer,
                              http::request_parser<http::buffer_body>& parser,
                              const std::string& target) {
    auto& head = parser.get();
    bool keepAlive = head.keep_alive();
    // The first entry whose text occurs in the target, query included, decides. This comes before
    // routing, so no agent is needed.
    for (const auto& [needle, status] : directAnswers) {
      if (target.find(needle) != std::string::npos) {
        // The body has to be read off first, or its bytes would be taken for the next request's
        // header.
        co_await drain(stream, buffer, parser);
        co_return co_await answer(stream, head, status, "");
      }
    }
    auto query = target.find('?');
    auto path = target.substr(0, query);
    auto segments = segmentsOf(path);
    std::size_t used = 0;
    auto agent = route(segments, used);
    if (!agent) {
      co_await drain(stream, buffer, parser);
      co_return co_await answer(stream, head, 502, "no agent");
    }
    std::string prefix = "/fs";
    for (std::size_t i = 1; i < used; ++i) prefix += "/" + segments[i];
    // With used at 3, "/fs/abc/d2/docs?x=1" has the prefix "/fs/abc/d2" and sends "/docs?x=1";
    // "/fs/abc/d2" alone sends "/".
    std::string rest = path.substr(std::min(path.size(), prefix.size()));
    if (rest.empty()) rest = "/";
    if (query != std::string::npos) rest += target.substr(query);

    boost::json::object headers;
    for (const auto& field : head) {
      std::string name(field.name_string());
      // A JSON object holds a name once, so repeated fields are joined: "a" and "b" become "a,b".
      if (auto* existing = headers.if_contains(name)) {
        *existing = std::string(existing->as_string()) + "," + std::string(field.value());
      } else {
        headers[name] = std::string(field.value());
      }
    }
    // Counts the agents with this token, the chosen one included. It is set after the client's
    // fields, so it replaces one of the same name.
    int devices = 0;
    for (auto& other : agents) devices += other->params["token"] == segments[1];
    headers["X-Fs-Devices"] = std::to_string(devices);
    boost::json::object request{{"method", std::string(head.method_string())},
                                {"path", rest},
                                {"headers", headers},
                                {"prefix", prefix + "/"}};

    auto id = ++agent->nextId;
    // Takes 16 answers before the reader has to wait, which slows the agent to the pace of the
    // HTTP client.
    auto replies = std::make_shared<Replies>(io, 16);
    agent->pending[id] = replies;
    // Removes the pending entry on every way out of relay, so the reader drops frames that come
    // late.
    struct Forget {
      std::shared_ptr<Agent> agent;
      std::uint32_t id;
      ~Forget() { agent->pending.erase(id); }
    } forget{agent, id};
    auto toAgent = [&](std::string bytes) {
      return agent->outbox.async_send(error_code{}, Outgoing{true, std::move(bytes)}, withError);
    };
    // The order matters: type 1 with the request's head, then type 2 for each body piece, then
    // type 3 for the end.
    co_await toAgent(frame(1, id, boost::json::serialize(request)));
    // Such a client holds its body back until it sees this response, so the loop below would
    // otherwise wait for it.
    if (beast::iequals(head[http::field::expect], "100-continue")) {
      http::response<http::empty_body> proceed{http::status::continue_, 11};
      co_await http::async_write(stream, proceed, withError);
    }
    std::vector<char> piece(kPiece);
    // Beast sizes a read by the buffer's spare capacity; without the reserve the body would come
    // in much smaller reads.
    if (buffer.capacity() < kPiece) buffer.reserve(kPiece);
    while (!parser.is_done()) {
      parser.get().body().data = piece.data();
      parser.get().body().size = piece.size();
      auto [error, n] = co_await http::async_read_some(stream, buffer, parser, withError);
      // need_buffer only says that the piece is full; the next round offers it again.
      if (error && error != http::error::need_buffer) co_return false;
      // The parser lowers size to the space still free: with 60000 of 65536 left, 5536 bytes
      // arrived.
      std::size_t got = piece.size() - parser.get().body().size;
      if (got > 0) co_await toAgent(frame(2, id, std::string_view(piece.data(), got)));
    }
    co_await toAgent(frame(3, id, ""));
    co_return co_await replyFromAgent(stream, *replies, head.method() == http::verb::head,
                                      keepAlive);
  }

  asio::awaitable<void> drain(TlsStream& stream, beast::flat_buffer& buffer,
                              http::request_parser<http::buffer_body>& parser) {
    std::vector<char> piece(kPiece);
    while (!parser.is_done()) {
      parser.get().body().data = piece.data();
      parser.get().body().size = piece.size();
      auto [error, n] = co_await http::async_read_some(stream, buffer, parser, withError);
      if (error && error != http::error::need_buffer) co_return;
    }
  }

  // Type 4 opens the response, 5 adds body, 6 ends it and 7 reports a failure. The serializer
  // exists once the head is being sent, and from then on a failure can only cut the connection, as
  // the status is already out.
  asio::awaitable<bool> replyFromAgent(TlsStream& stream, Replies& replies, bool headOnly,
                                       bool keepAlive) {
    http::response<http::buffer_body> response;
    std::optional<http::response_serializer<http::buffer_body>> serializer;
    for (;;) {
      auto [error, message] = co_await replies.async_receive(withError);
      if (error) {
        if (serializer) co_return false;
        const http::request<http::empty_body> unread;
        co_return co_await answer(stream, unread, 502, "agent gone");
      }
      // The reader passes on only messages of five bytes or more, so the header is there.
      auto type = static_cast<std::uint8_t>(message[0]);
      std::string_view payload = std::string_view(message).substr(5);
      if (type == 4 && !serializer) {
        auto parsed = boost::json::parse(payload).as_object();
        response.result(static_cast<unsigned>(parsed.at("status").to_number<int>()));
        response.version(11);
        bool sized = false;
        for (const auto& [name, value] : parsed.at("headers").as_object()) {
          sized = sized || beast::iequals(name, "content-length");
          response.insert(name, value.as_string());
        }
        // With no length from the agent, chunks let the client find the end of the body while the
        // connection stays open.
        if (!sized && !headOnly) response.chunked(true);
        response.keep_alive(keepAlive);
        response.body().data = nullptr;
        // There is no data yet but more will follow, so the serializer stops after the header
        // instead of ending the message.
        response.body().more = true;
        // The serializer refers to response, so changes made to its body in later rounds are what
        // it sends next.
        serializer.emplace(response);
        auto [written, n] = co_await http::async_write_header(stream, *serializer, withError);
        if (written) co_return false;
      } else if (type == 5 && serializer && !headOnly) {
        response.body().data = const_cast<char*>(payload.data());
        response.body().size = payload.size();
        response.body().more = true;
        auto [written, n] = co_await http::async_write(stream, *serializer, withError);
        // need_buffer means that the whole piece was written and the next one is wanted.
        if (written && written != http::error::need_buffer) co_return false;
      } else if (type == 6 && serializer) {
        if (!headOnly) {
          response.body().data = nullptr;
          response.body().size = 0;
          // Lets the serializer finish, which for a chunked body writes the closing chunk.
          response.body().more = false;
          auto [written, n] = co_await http::async_write(stream, *serializer, withError);
          if (written) co_return false;
        }
        co_return keepAlive;
      } else if (type == 7) {
        // Before the head, the agent's text becomes the body of a 502. Either way the connection
        // closes.
        if (serializer) co_return false;
        http::request<http::empty_body> closing;
        closing.keep_alive(false);
        co_await answer(stream, closing, 502, std::string(payload));
        co_return false;
      }
    }
  }

  ssl::context tls;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::string bindAddress;
  std::list<std::shared_ptr<Agent>> agents;  // on the thread of io
  std::atomic<int> health = 200;
  std::atomic<bool> refusing = false;
  std::atomic<int> attempts = 0;
  std::vector<std::pair<std::string, int>> directAnswers;  // on the thread of io
  mutable std::mutex mutex;
  std::vector<std::map<std::string, std::string>> connections;  // guarded by mutex
  std::vector<FrameFromAgent> frames;                           // guarded by mutex
  std::vector<std::string> wakes;                               // guarded by mutex
  std::thread thread;
};

namespace {

// Runs fn on the host's thread and waits for it.
template <class F>
auto onHostThread(FakeRelayHost::Impl& impl, F fn) {
  // Waiting makes the captures by reference valid. It must not be called on the host's thread,
  // which would then wait for itself.
  std::promise<decltype(fn())> result;
  asio::post(impl.io, [&] {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      result.set_value();
    } else {
      result.set_value(fn());
    }
  });
  return result.get_future().get();
}

}  // namespace

FakeRelayHost::FakeRelayHost(CertifiedKey certificate, const std::string& bindAddress,
                             std::uint16_t port)
    : impl_(std::make_shared<Impl>(certificate, bindAddress, port)) {
  // Queued before the thread starts, since run() returns at once when there is no work.
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeRelayHost::~FakeRelayHost() {
  impl_->io.stop();
  // The thread uses a plain pointer to the state, so it must end before impl_ is released.
  impl_->thread.join();
}

std::uint16_t FakeRelayHost::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeRelayHost::address() const {
  return impl_->bindAddress + ":" + std::to_string(port());
}

std::string FakeRelayHost::publicUrl(const std::string& path) const {
  return "https://" + address() + path;
}

// An agent counts from just before its handshake is answered until its reader ends.
int FakeRelayHost::agentsConnected() const {
  return onHostThread(*impl_, [&] { return static_cast<int>(impl_->agents.size()); });
}

// Holds every agent that was not refused, including those that have left since.
std::vector<std::map<std::string, std::string>> FakeRelayHost::agentConnections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

// An empty name drops all agents. Only the sockets are closed here; each reader then fails and
// takes its agent off the list, so agentsConnected may lag behind.
void FakeRelayHost::dropAgents(const std::string& device) {
  onHostThread(*impl_, [&] {
    for (auto& agent : impl_->agents) {
      if (!device.empty() && agent->params["device"] != device) continue;
      error_code ignored;
      beast::get_lowest_layer(agent->ws).close(ignored);
    }
  });
}

int FakeRelayHost::agentAttempts() const { return impl_->attempts; }

// Affects new attempts only; connected agents stay.
void FakeRelayHost::refuseAgents(bool refuse) { impl_->refusing = refuse; }

// Waits until the message is queued for every agent, so that messages keep their order.
void FakeRelayHost::sendToAgents(std::string bytes, bool binary) {
  std::promise<void> queued;
  // The handler runs once the last outbox has taken the message, which can be before it is written
  // to a socket.
  asio::co_spawn(impl_->io, impl_->broadcast(Outgoing{binary, std::move(bytes)}),
                 [&](std::exception_ptr) { queued.set_value(); });
  queued.get_future().get();
}

std::vector<FrameFromAgent> FakeRelayHost::framesFromAgents() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

std::vector<std::string> FakeRelayHost::wakePosts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->wakes;
}

void FakeRelayHost::setHealthStatus(int status) { impl_->health = status; }

// On return the rule is in force for requests routed from then on. Needle "/docs" with 503 answers
// "/fs/abc/docs?x=1" with 503.
void FakeRelayHost::answerDirectly(std::string needle, int status) {
  onHostThread(*impl_, [&] { impl_->directAnswers.emplace_back(std::move(needle), status); });
}

void FakeRelayHost::stopAnsweringDirectly() {
  onHostThread(*impl_, [&] { impl_->directAnswers.clear(); });
}

}  // namespace test_support
