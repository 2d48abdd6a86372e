// The app's side of remote access for the benchmarks: serves a folder over WebDAV on the
// loopback and answers the requests of a relay through a relay agent, on the loop's one thread:
// relay_serve <root> <user> <password> <relay host:port> <CA file>. Prints the WebDAV port,
// then serves until SIGINT or SIGTERM. The relay's public path is /fs/bench/d1/.

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/core/webdav/webdav_server.h"
#include "app/features/fileserver/relay_agent.h"
#include "bench/serve_until_signal.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <root> <user> <password> <relay> <CA file>\n", argv[0]);
    return 2;
  }
  ui::Loop loop;
  app::webdav::WebDavServerConfig config;
  config.root = argv[1];
  config.username = argv[2];
  config.password = argv[3];
  config.basePort = 0;
  config.bindAddress = "127.0.0.1";
  config.slotAddress = "bench/d1";
  app::webdav::WebDavServer server(config);
  std::stringstream ca;
  ca << std::ifstream(argv[5]).rdbuf();
  std::unique_ptr<app::RemoteAccessAgent> agent;
  bool failed = false;
  ui::runToEnd([&]() -> ui::Task<void> {
    try {
      co_await server.start();
      app::RelayAgentConfig relay;
      relay.deviceId = "d1";
      relay.localPort = server.boundPort();
      relay.relays = {argv[4]};
      relay.slotAddress = config.slotAddress;
      relay.token = "bench";
      agent = std::make_unique<app::RemoteAccessAgent>(relay, app::RelayTransport{ca.str()});
      co_await agent->start();
      std::printf("port %d\n", server.boundPort());
      std::fflush(stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      failed = true;
      loop.stop();
    }
  });
  serveUntilSignal(loop);
  return failed ? 1 : 0;
}
