// The remote browser against the project's WebDAV server on loopback: a folder of 10,000
// entries from the tap that opens it to its rows built (listing, parsing and the page's build,
// headless), and a large file saved the way the browser saves it, beside curl fetching the
// same file. WEBDAV_BENCH_MIB sets the file's size (1024 by default).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/webdav/webdav_client.h"
#include "app/core/webdav/webdav_server.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/servers/screen_test_app.h"
#include "app/features/webdav/outside_dav_servers.h"
#include "app/features/webdav/webdav_browse_screen.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures two waits of someone using the remote browser: for a big folder to appear and for a big
// file to arrive. Bench holds what both share: a scratch folder, a WebDAV server inside this
// process and a widget tester whose loop runs the tasks passed to finish. The listing benchmark
// pushes the browse page and pumps frames until a row shows. The download benchmark fetches from a
// separate server process, then runs curl on the same address. Both report their own clock
// readings as manual time.
struct Bench {
  Bench() {
    char name[] = "/tmp/webdav-client-bench-XXXXXX";
    dir = ::mkdtemp(name);
    fs::create_directories(dir / "served");
    server = std::make_unique<app::webdav::WebDavServer>(
        app::webdav::WebDavServerConfig{.root = (dir / "served").string(),
                                        .username = "u",
                                        .password = "p",
                                        .basePort = 0,
                                        .bindAddress = "127.0.0.1",
                                        .hashes = &hashes});
    finish(server->start());
  }
  // The page goes first, while the server and the folder still exist; then the server stops, and
  // only then is its root deleted. Members are destroyed after this body, so the tester's loop can
  // still run the stop.
  ~Bench() {
    tester.pumpWidget(ui::SizedBox());
    finish(server->stop());
    fs::remove_all(dir);
  }
  // Turns the tester's loop until the task is done, so the calling code can stay synchronous;
  // await_resume then hands over the result.
  template <class T>
  T finish(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    tester.loop().runUntil([&] { return result.isCompleted(); }, std::chrono::minutes(10));
    return result.await_resume();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server->boundPort()) + path;
  }

  fs::path dir;
  ui::WidgetTester tester{
      {.overrides = {app::sharedPreferencesProvider.overrideWith([this](ui::Ref&) {
                       return std::make_shared<platform::SettingsStore>(dir / "settings.json");
                     }),
                     app::secretStoreProvider.overrideWith([](ui::Ref&) {
                       return std::shared_ptr<platform::SecretStore>(
                           std::make_shared<platform::FakeSecretStore>());
                     })}}};
  // Declared before the server, whose config holds a pointer to it, so it is destroyed after the
  // server.
  app::FileHashCache hashes{fs::temp_directory_path() / "webdav-client-bench-support",
                            app::WorkerPool::shared().offLoop()};
  std::unique_ptr<app::webdav::WebDavServer> server;
};

void BM_TenThousandEntriesShown(benchmark::State& state) {
  Bench bench;
  for (int i = 0; i < 10000; ++i) {
    std::ofstream(bench.dir / "served" / ("file-" + std::to_string(i) + ".txt")) << i;
  }
  const app::WebDavConnection connection{"b", "Bench", bench.url("/"), "u", "p"};
  ui::Router router(
      {.routes = {{"/", [](ui::BuildContext&, const ui::RouteState&) { return ui::SizedBox(); }},
                  {"/browse", [connection](ui::BuildContext&, const ui::RouteState&) {
                     return app::WebDavBrowseScreen(connection);
                   }}}});
  bench.tester.pumpWidget(app::ScreenTestApp(router));
  for (auto _ : state) {
    const auto start = Clock::now();
    router.push("/browse");
    // Pumping within the condition lets the page rebuild as answers come in, and the wait ends at
    // the first frame that has the row.
    bench.tester.loop().runUntil(
        [&] {
          bench.tester.pump();
          return bench.tester.exists(bench.tester.text("file-0.txt"));
        },
        std::chrono::minutes(1));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    router.handleBack();
    bench.tester.pump();
  }
}
// A fixed iteration count keeps the library from rerunning the whole function to find one, which
// would write the 10,000 files again.
BENCHMARK(BM_TenThousandEntriesShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_SaveLargeFileBesideCurl(benchmark::State& state) {
  Bench bench;
  const char* mib = std::getenv("WEBDAV_BENCH_MIB");
  // Shifting by 20 turns MiB into bytes: 1024 gives 1,073,741,824.
  const std::int64_t bytes = std::int64_t(mib ? std::atoll(mib) : 1024) << 20;
  {
    std::ofstream out(bench.dir / "served" / "big.bin", std::ios::binary);
    std::string piece(1 << 20, 'x');
    for (std::int64_t n = 0; n < bytes; n += std::int64_t(piece.size())) out << piece;
  }
  // The server in a process of its own, as a peer is: curl and the browser each have it alone.
  const int port = app::testing::freeLoopbackPort();
  app::testing::ServerProgram server(
      {WEBDAV_SERVE_PATH, (bench.dir / "served").string(), "u", "p", std::to_string(port)}, port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
  app::WebDavDavClient client("u", "p");
  double ours = 0, curl = 0;
  for (auto _ : state) {
    fs::remove(bench.dir / "ours.bin");
    auto start = Clock::now();
    bench.finish(client.download(url, bench.dir / "ours.bin"));
    ours = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(ours);
    start = Clock::now();
    // Blocks this thread until curl exits; the server goes on answering because it is another
    // process.
    std::system(("curl -s -u u:p -o '" + (bench.dir / "curl.bin").string() + "' " + url).c_str());
    curl = std::chrono::duration<double>(Clock::now() - start).count();
  }
  client.close();
  // ours and curl hold the last iteration's seconds, so the counters describe that one alone. With
  // 2 s for curl and 4 s here, share_of_curl is 0.5; above 1 the client beat curl.
  state.counters["MiB_per_s"] = double(bytes >> 20) / ours;
  state.counters["curl_MiB_per_s"] = double(bytes >> 20) / curl;
  state.counters["share_of_curl"] = curl / ours;
}
BENCHMARK(BM_SaveLargeFileBesideCurl)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
