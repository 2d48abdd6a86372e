/*
 * Starts a headless Chromium as a child process and exchanges JSON messages with it over two
 * pipes, each message ended by a zero byte. Commands are synchronous: call() writes one message
 * and reads until the answer with its id arrives, putting aside the events that come in between.
 * waitEvent() looks through those kept events first and only then reads further. openPage() has to
 * run before commands meant for a page, because it stores the session id that call() adds from
 * then on. Buffer and event list have no lock, so one thread at a time may use an object.
 */
#include "app/core/webdav/testing/cdp_browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace app::webdav::testing {

namespace {

// A browser that stops answering fails the test rather than hanging it.
constexpr int kAnswerLimitMs = 60'000;

// Collects six bits per character and puts out a byte once eight are waiting. Characters outside
// the alphabet, padding included, are skipped. "TQ==" gives 19 and 16, so 1232 in twelve bits;
// shifted right by four that is 77, 'M', and the four bits left over are dropped.
std::string base64Decode(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else
      continue;
    bits = (bits << 6) | value;
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace

CdpBrowser::CdpBrowser(const std::filesystem::path& profile) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With --remote-debugging-pipe Chromium reads commands from descriptor 3 and writes its messages
  // to descriptor 4.
  posix_spawn_file_actions_adddup2(&actions, in[0], 3);
  posix_spawn_file_actions_adddup2(&actions, out[1], 4);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Comes after the two dup2 actions, whose sources may themselves be 5 or above. It keeps
  // whatever else the test process has open out of the browser.
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
  std::string profileFlag = "--user-data-dir=" + profile.string();
  std::vector<std::string> args{"/usr/bin/chromium",
                                "--headless",
                                "--no-sandbox",
                                "--disable-gpu",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--disable-dev-shm-usage",
                                "--no-first-run",
                                "--no-default-browser-check",
                                "--window-size=1200,800",
                                "--remote-debugging-pipe",
                                profileFlag,
                                "about:blank"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A group of its own, so that its helper processes end with it and leave the profile alone.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Zero makes the child's own pid the group id, which is why the destructor can signal the group
  // as -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  int failed = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  toBrowser_ = in[1];
  fromBrowser_ = out[0];
  if (failed != 0) throw std::runtime_error("cannot start chromium");
}

CdpBrowser::~CdpBrowser() {
  ::close(toBrowser_);
  ::close(fromBrowser_);
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The helpers are not our children: give the group a moment to go (zombies may stay).
    for (int tries = 0; tries < 50 && ::kill(-pid_, 0) == 0; ++tries) ::usleep(10'000);
  }
}

// Returns the next message, answer or event. One read may bring part of a message or several:
// after "A\0B" this returns A and leaves B in pending_ for the next call.
boost::json::object CdpBrowser::receive() {
  while (true) {
    auto end = pending_.find('\0');
    if (end != std::string::npos) {
      auto message = boost::json::parse(std::string_view(pending_).substr(0, end)).as_object();
      // Only after parsing, since the parser reads straight from pending_; the parsed object has
      // its own copy.
      pending_.erase(0, end + 1);
      return message;
    }
    pollfd ready{fromBrowser_, POLLIN, 0};
    // The limit covers one wait for more bytes and starts anew after each chunk.
    if (::poll(&ready, 1, kAnswerLimitMs) <= 0) throw std::runtime_error("the browser is silent");
    char chunk[65536];
    ssize_t n = ::read(fromBrowser_, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("the browser went away");
    pending_.append(chunk, n);
  }
}

boost::json::object CdpBrowser::call(const std::string& method, boost::json::object params) {
  int id = nextId_++;
  boost::json::object message{{"id", id}, {"method", method}, {"params", std::move(params)}};
  // Empty until openPage() has attached; until then commands address the browser as a whole.
  if (!session_.empty()) message["sessionId"] = session_;
  std::string text = boost::json::serialize(message);
  text += '\0';
  // A pipe may take only part of a long message, so the rest is sent in further writes.
  for (std::size_t sent = 0; sent < text.size();) {
    ssize_t n = ::write(toBrowser_, text.data() + sent, text.size() - sent);
    if (n <= 0) throw std::runtime_error("cannot write to the browser");
    sent += n;
  }
  while (true) {
    auto answer = receive();
    if (answer.contains("id") && answer.at("id").as_int64() == id) {
      if (answer.contains("error")) {
        throw std::runtime_error(method + ": " + boost::json::serialize(answer.at("error")));
      }
      return answer.at("result").as_object();
    }
    // Without this, a load event arriving before the answer to the command that caused it would be
    // lost to waitEvent().
    if (answer.contains("method")) events_.push_back(std::move(answer));
  }
}

// Takes out the oldest event of that name, even one that came before this call; events with other
// names stay in order for later calls.
boost::json::object CdpBrowser::waitEvent(const std::string& method) {
  while (true) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if (it->at("method").as_string() == method) {
        auto event = std::move(*it);
        events_.erase(it);
        return event;
      }
    }
    auto message = receive();
    if (message.contains("method")) events_.push_back(std::move(message));
  }
}

// Both target commands go out without a session. Flattened, the page's messages share this pipe
// and are told apart by sessionId, so session_ must be set before the two enable commands.
void CdpBrowser::openPage() {
  auto target = call("Target.createTarget", {{"url", "about:blank"}});
  auto attached =
      call("Target.attachToTarget", {{"targetId", target.at("targetId")}, {"flatten", true}});
  session_ = attached.at("sessionId").as_string();
  call("Page.enable");
  call("Runtime.enable");
}

boost::json::value CdpBrowser::evaluate(const std::string& expression) {
  auto result = call("Runtime.evaluate",
                     {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
  if (result.contains("exceptionDetails")) {
    throw std::runtime_error("script failed: " +
                             boost::json::serialize(result.at("exceptionDetails")));
  }
  const auto& value = result.at("result").as_object();
  // A script result of undefined comes without a "value" member and is returned as JSON null.
  return value.contains("value") ? value.at("value") : boost::json::value();
}

void CdpBrowser::screenshot(const std::filesystem::path& file) {
  auto shot = call("Page.captureScreenshot", {{"format", "png"}});
  std::ofstream(file, std::ios::binary) << base64Decode(shot.at("data").as_string());
}

}  // namespace app::webdav::testing
