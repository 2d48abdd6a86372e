// Automatic choice among 2,000 servers whose latency probes answer at once (a stand-in network
// on the loop's virtual clock): what remains is our own bookkeeping.
#include <benchmark/benchmark.h>

#include "app/core/routing/auto_choice.h"
#include "app/core/routing/fake_tcp_network.h"
#include "ui/loop/future.h"

namespace app {
namespace {

class StaticEnvironment : public ChoiceEnvironment {
 public:
  ChoiceSets sets() override { return {}; }
  std::vector<Server> currentServers() override { return servers; }
  ui::Task<std::vector<AppServer>> serviceServers() override {
    throw std::runtime_error("no service in the benchmark");
    co_return {};
  }
  ui::Task<std::optional<std::string>> networkKey() override { co_return std::nullopt; }
  std::optional<std::string> rememberedServer(const std::string&) override { return std::nullopt; }
  std::optional<std::string> lastAutoResolvedId() override { return std::nullopt; }
  ui::Task<bool> reprovisionNode(std::string) override { co_return false; }

  std::vector<Server> servers;
};

void BM_AutoChoiceAmongServers(benchmark::State& state) {
  const int count = int(state.range(0));
  ui::Loop loop(ui::LoopClock::virtualTime);
  auto environment = std::make_shared<StaticEnvironment>();
  testing::FakeTcpNetwork network;
  for (int i = 0; i < count; ++i) {
    std::string host = "node" + std::to_string(i) + ".test";
    environment->servers.push_back(
        VlessServer{.id = "s" + std::to_string(i), .address = host, .port = 443});
    network.answer(host, std::chrono::milliseconds(0));
  }
  LatencyProbe probe(network);
  auto picker = std::make_shared<ServerPicker>(probe, [](std::int64_t) { return 0; });
  AutoChoice choice(environment, picker);
  for (auto _ : state) {
    auto result = ui::start(choice.resolveAuto(environment->servers, AutoScope::all, {}, {}));
    while (!result.isCompleted()) loop.pump(std::chrono::milliseconds(1));
    benchmark::DoNotOptimize(result.await_resume());
  }
}
BENCHMARK(BM_AutoChoiceAmongServers)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace app
