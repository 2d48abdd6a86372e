// Building the sing-box document (structure and its pretty text) for server lists of 1, 100 and
// 2,000 servers of every kind, with the automatic pool over all of them, three probe
// alternatives, the built-in force-tunnel list and domestic rules. It has to stay linear.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/core/models/singbox_config.h"
#include "app/core/storage/force_tunnel_list.h"

namespace {

// Makes the nth server of the list, its kind chosen by n % 7, so that a long list mixes seven
// kinds almost evenly. The id and host are built from n, which keeps them distinct: server(9) has
// remainder 2 and becomes a Shadowsocks server with id srv9 at node9.example.net.
app::Server server(int n) {
  std::string id = "srv" + std::to_string(n);
  std::string host = "node" + std::to_string(n) + ".example.net";
  switch (n % 7) {
    case 0:
      return app::VlessServer{.id = id,
                              .name = id,
                              .address = host,
                              .port = 443,
                              .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                              .flow = "xtls-rprx-vision",
                              .security = "reality",
                              .sni = "www.microsoft.com",
                              .publicKey = "C7WLwMsus9_1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk",
                              .shortId = "6ba85179e30d4fc2"};
    case 1:
      return app::WireGuardServer{.id = id,
                                  .name = id,
                                  .address = host,
                                  .port = 51820,
                                  .privateKey = "gNQtZHHR3UDvJrypNDOt++tEicSK58QKPlXS9DFvQEH=",
                                  .peerPublicKey = "C7WLwMsus9/1GHHoBYjfVcC3XS0qL4ifrWXE4h8bElk="};
    case 2:
      return app::ShadowsocksServer{.id = id,
                                    .name = id,
                                    .address = host,
                                    .port = 8388,
                                    .method = "chacha20-ietf-poly1305",
                                    .password = "secret"};
    case 3:
      return app::TrojanServer{.id = id,
                               .name = id,
                               .address = host,
                               .port = 443,
                               .password = "secret",
                               .network = "ws",
                               .path = "/ws"};
    case 4:
      return app::VmessServer{.id = id,
                              .name = id,
                              .address = host,
                              .port = 8443,
                              .uuid = "a3482e88-686a-4a58-8126-99c9df64b7bf",
                              .network = "grpc",
                              .tls = "tls",
                              .serviceName = "grpc"};
    case 5:
      return app::Hysteria2Server{.id = id,
                                  .name = id,
                                  .address = host,
                                  .port = 8443,
                                  .password = "secret",
                                  .obfs = "salamander",
                                  .obfsPassword = "obfs"};
    // For the n from 0 up that input() passes, this is remainder 6: servers 6, 13, 20 and so on.
    default:
      return app::TuicServer{.id = id,
                             .name = id,
                             .address = host,
                             .port = 443,
                             .uuid = "0d6d1a2c-7f57-4b9c-9a3a-2d2f5c7e9b11",
                             .password = "secret"};
  }
}

// Builds the whole input for one list size. Servers, and the pool ids taken from them, grow with
// count; the rule settings below stay the same at each size. Count must be at least 1, since
// front() on an empty vector is undefined.
app::SingBoxConfigInput input(int count) {
  app::SingBoxConfigInput in;
  for (int n = 0; n < count; ++n) {
    in.servers.push_back(server(n));
    in.autoPoolIds.push_back(in.servers.back().id());
  }
  in.selectedServerId = in.servers.front().id();
  // Starts at 1 because server 0 is the selected one, and stops at the end of a short list: count
  // 1 gives no alternatives, count 100 gives srv1, srv2 and srv3.
  for (int n = 1; n < count && n <= 3; ++n) in.altProbeIds.push_back(in.servers[n].id());
  in.forceTunnel = app::builtInForceTunnelList();
  in.ruDirect = true;
  in.ruDomains = {"gosuslugi.ru", "sberbank.ru", "vk.com", "yandex.ru"};
  in.adBlockMode = app::AdBlockMode::builtinDomains;
  return in;
}

// The input and the builder are made once, before the timed loop, so the time covers
// buildJsonString() and the release of its string, not the making of the server list.
void BM_SingBoxConfigText(benchmark::State& state) {
  const app::SingBoxConfigBuilder builder(input(static_cast<int>(state.range(0))));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = builder.buildJsonString();
    // Overwritten in each iteration, so the counter reports the size of one document, not a sum.
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
  // Gives the server count as the N against which the times are fitted.
  state.SetComplexityN(state.range(0));
}
// Complexity(oN) fits one straight line through the times of these sizes and reports its
// coefficient and relative error. Linear growth makes 8,000 servers take about eight times as long
// as 1,000; a large error means the times stray from the line, but it does not make the run fail.
// The list of 1 holds just a VLESS server, while the longer ones hold the full mix.
BENCHMARK(BM_SingBoxConfigText)
    ->Arg(1)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
