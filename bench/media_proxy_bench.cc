// The media proxy in front of the project's WebDAV server on the loopback: 1 GiB fetched by
// curl in the encrypted form and plain beside it, the process's resident size meanwhile, and
// 64 ranges of 1 MiB at once. The server and the proxy share this process and its loop, as
// they would in the program when it views its own folder.
//
//   build/rel/bench/media_proxy_bench [FOLDER]   (FOLDER: where the 1 GiB file goes; /dev/shm)

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/util/base64.h"
#include "app/core/webdav/webdav_server.h"
#include "app/features/fileserver/viewers/media_decrypt_proxy.h"
#include "platform/http/http_client.h"
#include "ui/loop/future.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::int64_t residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

template <class T>
T finish(ui::Loop& loop, ui::Task<T> task) {
  auto result = ui::start(std::move(task));
  loop.runUntil([&] { return result.isCompleted(); }, 600s);
  return result.await_resume();
}

// Runs curl while the loop serves; its output, and the peak resident size meanwhile.
std::pair<std::string, std::int64_t> curl(ui::Loop& loop, const std::string& args) {
  std::atomic<bool> done = false;
  std::atomic<std::int64_t> peak = residentKiB();
  std::string output;
  std::thread runner([&] {
    FILE* pipe = ::popen(("curl -sS " + args).c_str(), "r");
    char chunk[256];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    ::pclose(pipe);
    done = true;
  });
  std::thread sampler([&] {
    while (!done) {
      peak = std::max<std::int64_t>(peak, residentKiB());
      std::this_thread::sleep_for(20ms);
    }
  });
  loop.runUntil([&] { return done.load(); }, 600s);
  runner.join();
  sampler.join();
  return {output, peak};
}

struct Served {
  std::unique_ptr<app::webdav::WebDavServer> server;
  std::string url;
};

Served serve(ui::Loop& loop, const fs::path& root, app::FileHashCache& hashes,
             const std::string& password) {
  Served s;
  s.server = std::make_unique<app::webdav::WebDavServer>(
      app::webdav::WebDavServerConfig{.root = root.string(),
                                      .username = "bench",
                                      .password = password,
                                      .basePort = 0,
                                      .bindAddress = "127.0.0.1",
                                      .hashes = &hashes});
  finish(loop, s.server->start());
  s.url = "http://127.0.0.1:" + std::to_string(s.server->boundPort()) + "/big.bin";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::path("/dev/shm");
  fs::path dir = parent / "media-proxy-bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "root");
  {
    std::ofstream out(dir / "root/big.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 1024; ++i) {
      for (std::size_t j = 0; j < block.size(); j += 64) std::memcpy(&block[j], &i, sizeof i);
      out.write(block.data(), std::streamsize(block.size()));
    }
  }
  ui::Loop loop;
  app::FileHashCache hashes(dir / "support", app::WorkerPool::shared().offLoop());

  struct Case {
    const char* name;
    std::string password;
  };
  for (const Case& c : {Case{"encrypted", "bench pass"}, Case{"plain", ""}}) {
    Served served = serve(loop, dir / "root", hashes, c.password);
    app::MediaDecryptProxy proxy;
    std::map<std::string, std::string> headers;
    // Without a password the proxy has no cipher and passes the plain file through.
    headers["Authorization"] = "Basic " + app::encodeBase64("bench:" + c.password);
    finish(loop, proxy.start(headers));
    std::string local = proxy.localUrlFor(served.url);
    auto before = residentKiB();
    auto [figures, peak] =
        curl(loop, "-o /dev/null -w '%{size_download} %{time_total} %{http_code}' '" + local + "'");
    double bytes = 0, seconds = 0;
    int status = 0;
    std::sscanf(figures.c_str(), "%lf %lf %d", &bytes, &seconds, &status);
    if (status != 200) std::printf("%s: status %d\n", c.name, status);
    std::printf(
        "%-9s 1 GiB: %.0f bytes in %.2f s, %.0f MB/s; resident %lld KiB before, %lld KiB "
        "peak (+%lld KiB)\n",
        c.name, bytes, seconds, bytes / seconds / 1e6, (long long)before, (long long)peak,
        (long long)(peak - before));

    // 64 ranges of 1 MiB at once, through the platform's client on the same loop.
    platform::http::HttpClient client;
    std::vector<ui::Future<platform::http::HttpResponse>> ranges;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 64; ++i) {
      std::uint64_t first = std::uint64_t(i) * 16 << 20;
      platform::http::HttpRequest request{
          .url = local,
          .headers = {{"Range", "bytes=" + std::to_string(first) + "-" +
                                    std::to_string(first + (1 << 20) - 1)}}};
      ranges.push_back(ui::start(client.send(std::move(request))));
    }
    loop.runUntil(
        [&] {
          for (auto& r : ranges) {
            if (!r.isCompleted()) return false;
          }
          return true;
        },
        600s);
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int whole = 0;
    for (auto& r : ranges)
      whole += r.await_resume().status == 206 && r.await_resume().body.size() == (1 << 20);
    std::printf("%-9s 64 parallel 1 MiB ranges: %d of 64 whole in %.3f s\n", c.name, whole,
                elapsed);
    finish(loop, proxy.dispose());
    finish(loop, served.server->stop());
  }
  fs::remove_all(dir);
  return 0;
}
