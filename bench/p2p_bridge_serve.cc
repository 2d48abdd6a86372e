// One side of a peer bridge for the benchmark, its signals passed through two FIFOs instead
// of a relay, ICE on host candidates alone:
//   p2p_bridge_serve answer <signals in> <signals out> <root> <user> <password>
//   p2p_bridge_serve offer <signals in> <signals out>
// The answering side serves the folder over WebDAV on 127.0.0.1 and answers over the bridge;
// the offering side prints "bridge <address>" once its bridge is up. Both serve until SIGINT or
// SIGTERM.

#include <fcntl.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "app/core/webdav/webdav_server.h"
#include "app/features/fileserver/p2p_session_manager.h"
#include "bench/serve_until_signal.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if ((role != "offer" && role != "answer") || argc < 4 || (role == "answer" && argc < 7)) {
    std::fprintf(stderr, "usage: %s offer|answer <in> <out> [<root> <user> <password>]\n", argv[0]);
    return 2;
  }
  const bool offering = role == "offer";
  const std::string me = offering ? "d1" : "d2";
  const std::string other = offering ? "d2" : "d1";
  ui::Loop loop;
  int in = ::open(argv[2], O_RDONLY | O_NONBLOCK);
  int out = ::open(argv[3], O_WRONLY);
  if (in < 0 || out < 0) {
    std::perror("fifo");
    return 1;
  }

  std::unique_ptr<app::webdav::WebDavServer> server;
  if (!offering) {
    app::webdav::WebDavServerConfig config;
    config.root = argv[4];
    config.username = argv[5];
    config.password = argv[6];
    config.basePort = 0;
    config.bindAddress = "127.0.0.1";
    server = std::make_unique<app::webdav::WebDavServer>(config);
  }
  auto store = std::make_shared<app::PeerCandidateStore>();
  std::shared_ptr<app::P2pSessionManager> manager;
  app::P2pSessionManager::Options options;
  options.sendSignal = [&](const boost::json::object& signal) {
    if (signal.at("kind") == "turn") {
      loop.post([&] {
        ui::runToEnd(manager->onSignal({{"kind", "turn"}, {"iceServers", boost::json::array{}}}));
      });
      return true;
    }
    auto line = boost::json::serialize(signal) + "\n";
    return ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };
  options.localPort = [&] { return server ? server->boundPort() : 0; };
  options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  manager = std::make_shared<app::P2pSessionManager>(store, std::move(options));
  manager->setMyDevice(me);

  std::string pending;
  auto reading = ui::Timer::periodic(std::chrono::milliseconds(2), [&] {
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(in, chunk, sizeof chunk)) > 0) pending.append(chunk, n);
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      auto parsed = boost::json::parse(pending.substr(0, end));
      pending.erase(0, end + 1);
      auto signal = parsed.as_object();
      signal["from"] = other;
      ui::runToEnd(manager->onSignal(std::move(signal)));
    }
  });

  ui::runToEnd([&]() -> ui::Task<void> {
    // Host candidates alone: as a relay's empty "turn" answer gives. Offers are taken only
    // once this is known.
    boost::json::object hostOnly{{"kind", "turn"}, {"iceServers", boost::json::array{}}};
    co_await manager->onSignal(std::move(hostOnly));
    if (server) {
      co_await server->start();
      std::printf("serving %d\n", server->boundPort());
      std::fflush(stdout);
      co_return;
    }
    auto address = co_await manager->ensureBridge(other);
    std::printf("bridge %s\n", address ? address->c_str() : "none");
    std::fflush(stdout);
  });
  serveUntilSignal(loop);
  reading.cancel();
  return 0;
}
