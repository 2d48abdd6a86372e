// Serves a folder over WebDAV on the loop's one thread, for the benchmarks and for trying
// clients by hand: webdav_serve <root> <user> <password> [port]. Prints the bound port, then
// serves until SIGINT or SIGTERM.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/core/webdav/webdav_server.h"
#include "bench/serve_until_signal.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <root> <user> <password> [port]\n", argv[0]);
    return 2;
  }
  ui::Loop loop;
  app::webdav::WebDavServerConfig config;
  config.root = argv[1];
  config.username = argv[2];
  config.password = argv[3];
  config.basePort = argc > 4 ? std::atoi(argv[4]) : 0;
  config.bindAddress = "127.0.0.1";
  app::webdav::WebDavServer server(config);
  bool failed = false;
  ui::runToEnd([&]() -> ui::Task<void> {
    try {
      co_await server.start();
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
