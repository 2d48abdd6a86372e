// Automatic choice among many servers whose latency probes answer at once (a stand-in network
// on the loop's virtual clock): what remains is our own bookkeeping, with the latency report
// handed to the service client as the home screen hands it.
#include <benchmark/benchmark.h>

#include "app/core/network/billing_api_service.h"
#include "app/core/routing/auto_choice.h"
#include "app/core/routing/fake_tcp_network.h"
#include "tests/support/loopback_http_server.h"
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

// Two protocols on every other host, so that the one-per-host grouping has work to do.
std::vector<Server> managedServers(int count) {
  std::vector<Server> servers;
  for (int i = 0; i < count; ++i) {
    std::string host = "node" + std::to_string(i / 2 * 2 + (i % 4 == 3)) + ".test";
    std::string id = "managed-" + std::to_string(i);
    if (i % 2 == 0) {
      servers.push_back(VlessServer{.id = std::move(id), .address = std::move(host), .port = 443});
    } else {
      servers.push_back(TrojanServer{.id = std::move(id), .address = std::move(host), .port = 443});
    }
  }
  return servers;
}

void BM_AutoChoiceAmongServers(benchmark::State& state) {
  const int count = int(state.range(0));
  ui::Loop loop(ui::LoopClock::virtualTime);
  auto environment = std::make_shared<StaticEnvironment>();
  environment->servers = managedServers(count);
  testing::FakeTcpNetwork network;
  for (const Server& server : environment->servers)
    network.answer(server.address(), std::chrono::milliseconds(0));

  // The report goes to a service that refuses at once: the client's own work stays in the
  // figure, the network's does not.
  BillingApiService service(BillingApiTransport::create(
      {"https://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort()), "", {}}));
  std::vector<ui::Future<void>> reports;
  LatencyProbe probe(network);
  probe.setReportHook([&](LatencyPairs pings) {
    reports.push_back(ui::start(service.reportServerPings(std::move(pings))));
  });

  auto picker = std::make_shared<WeightedServerPicker>(probe, [](std::int64_t) { return 0; });
  AutoChoice choice(environment, picker);
  for (auto _ : state) {
    auto result = ui::start(choice.resolveAuto(environment->servers, AutoScope::all, {}, {}));
    while (!result.isCompleted()) loop.pump(std::chrono::milliseconds(1));
    benchmark::DoNotOptimize(result.await_resume());
  }
  loop.runUntil([&] {
    return std::all_of(reports.begin(), reports.end(), [](auto& r) { return r.isCompleted(); });
  });
  state.SetComplexityN(count);
}
BENCHMARK(BM_AutoChoiceAmongServers)
    ->RangeMultiplier(2)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace app
