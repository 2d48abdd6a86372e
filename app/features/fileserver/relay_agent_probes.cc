// The agent's HTTPS side: wake posts, the addressability probe and latency measurements.

#include <algorithm>
#include <set>

#include "app/core/diagnostics/fd_exhaustion.h"
#include "app/core/network/service_hosts.h"
#include "app/core/util/text.h"
#include "app/core/webdav/dav_path.h"
#include "app/features/fileserver/relay_agent.h"
#include "app/features/fileserver/relay_agent_core.h"
#include "platform/http/http_client.h"
#include "ui/loop/future.h"

namespace app {

namespace {

using namespace std::chrono_literals;
using platform::http::HttpLimits;
using webdav::encodeUriComponent;

constexpr auto kWakeRepeat = 12s;
constexpr auto kPostLimit = 4s;
constexpr auto kProbeLimit = 8s;
constexpr auto kHealthLimit = 4s;

std::vector<std::string> distinctNonBlank(const std::vector<std::string>& relays) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& relay : relays) {
    if (trimText(relay).empty() || !seen.insert(relay).second) continue;
    out.push_back(relay);
  }
  return out;
}

HttpLimits limitsOf(ui::Duration each) { return {.connect = each, .head = each, .body = each}; }

}  // namespace

std::vector<std::string> RemoteAccessAgent::orderedRelays(
    const std::vector<std::string>& relays, const std::optional<std::string>& preferred) {
  auto list = distinctNonBlank(relays);
  if (list.empty()) list.emplace_back(service_hosts::kRelayHosts.front());
  if (preferred && !preferred->empty() &&
      std::find(list.begin(), list.end(), *preferred) != list.end()) {
    return {*preferred};
  }
  return list;
}

ui::Task<void> RemoteAccessAgent::fireAndForgetPost(platform::http::HttpClient& client,
                                                    std::string url) {
  platform::http::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  try {
    co_await client.send(std::move(request),
                         limitsOf(std::chrono::duration_cast<ui::Duration>(kPostLimit)));
  } catch (const platform::http::HttpSocketException&) {
    FdExhaustion::shared().noteIf(std::current_exception(), "RemoteAccessAgent.fireAndForgetPost");
  } catch (...) {
  }
}

void RemoteAccessAgent::notifyIndexChanged() {
  core_->wakeTimer.cancel();
  core_->wakeTimer = ui::Timer::oneShot(kWakeRepeat, [weak = std::weak_ptr<Core>(core_)] {
    if (auto core = weak.lock()) ui::spawn(core->postWake());
  });
  ui::spawn(core_->postWake());
}

ui::Task<void> RemoteAccessAgent::Core::postWake() {
  if (config.token.empty() || config.deviceId.empty() || !config.syncEnabled) co_return;
  auto targets = distinctNonBlank(config.relays);
  if (current && std::find(targets.begin(), targets.end(), *current) == targets.end()) {
    targets.push_back(*current);
  }
  std::vector<ui::Future<void>> posts;
  for (const auto& relay : targets) {
    posts.push_back(ui::start(fireAndForgetPost(
        client, "https://" + relay + "/fs-wake/" + encodeUriComponent(config.token) +
                    "?from=" + encodeQueryComponent(config.deviceId))));
  }
  for (auto& post : posts) co_await post;
}

ui::Task<std::optional<bool>> RemoteAccessAgent::probeAddressable() {
  auto core = core_;
  if (!core->current || core->config.token.empty() || core->config.deviceId.empty()) {
    co_return std::nullopt;
  }
  auto url = "https://" + *core->current + "/fs/" + encodeUriComponent(core->config.token) + "/" +
             encodeUriComponent(core->config.deviceId) + "/?syncindex=1&ver=1";
  platform::http::HttpRequest request;
  request.url = std::move(url);
  try {
    auto reply = co_await core->client.send(
        std::move(request), limitsOf(std::chrono::duration_cast<ui::Duration>(kProbeLimit)));
    co_return reply.status != 404 && reply.status != 502;
  } catch (...) {
    if (FdExhaustion::shared().noteIf(std::current_exception(),
                                      "RemoteAccessAgent.probeAddressable")) {
      co_return false;
    }
  }
  co_return std::nullopt;
}

ui::Task<std::int64_t> RemoteAccessAgent::pingRelayHealth(std::string relay,
                                                          RelayTransport transport) {
  platform::http::HttpClient client({transport.trustedCaPem});
  auto& loop = ui::Loop::current();
  auto started = std::chrono::steady_clock::now();
  auto virtualStart = loop.now();
  platform::http::HttpRequest request;
  request.url = "https://" + relay + "/fs-relay-health";
  try {
    auto reply = co_await client.send(
        std::move(request), limitsOf(std::chrono::duration_cast<ui::Duration>(kHealthLimit)));
    if (reply.status < 200 || reply.status > 499) co_return kRelayUnreachableMs;
  } catch (...) {
    co_return kRelayUnreachableMs;
  }
  // Real time for real sockets; a loop on virtual time counts what it was advanced by too.
  auto elapsed = std::chrono::steady_clock::now() - started;
  if (loop.isVirtual()) elapsed += loop.now() - virtualStart;
  co_return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace app
