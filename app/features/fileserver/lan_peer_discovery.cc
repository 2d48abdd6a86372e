/*
 * Searches the local networks for devices by probing addresses over HTTP. targetsFor turns the
 * machine's own addresses into a bounded list of candidates, and find shares that list among
 * several workers that run concurrently over one Search. Each worker calls the probe given to the
 * constructor and records the targets whose passport is wanted. probeLanPassport has the signature
 * of a probe once its token and credentials are bound.
 */
#include "app/features/fileserver/lan_peer_discovery.h"

#include <algorithm>
#include <charconv>

#include "app/core/util/text.h"
#include "app/core/webdav/webdav_client.h"
#include "platform/http/http_client.h"
#include "ui/loop/future.h"

namespace app {

namespace {

using namespace std::chrono_literals;
namespace http = platform::http;

constexpr ui::Duration kStepLimit = 600ms;

// The whole text must be a number: "17" gives 17, while "17a" and an empty text give nothing.
std::optional<int> lastNumber(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> LanPeerDiscovery::targetsFor(const std::vector<std::string>& hosts,
                                                      const std::vector<int>& ports) {
  std::vector<std::pair<std::string, std::set<int>>> prefixes;
  for (const auto& host : hosts) {
    auto text = std::string(trimText(host));
    auto lastDot = text.rfind('.');
    if (std::count(text.begin(), text.end(), '.') != 3) continue;
    auto own = lastNumber(std::string_view(text).substr(lastDot + 1));
    if (!own) continue;
    auto prefix = text.substr(0, lastDot + 1);
    auto it = std::find_if(prefixes.begin(), prefixes.end(),
                           [&](const auto& p) { return p.first == prefix; });
    if (it == prefixes.end()) it = prefixes.insert(prefixes.end(), {prefix, {}});
    it->second.insert(*own);
  }
  std::vector<std::string> targets;
  std::set<int> portsSeen;
  for (int port : ports) {
    if (port < 1 || port > 65535 || !portsSeen.insert(port).second) continue;
    // With ports as the outer loop, every network is tried on the first port before the cap can
    // cut in. One network with one own address gives 253 targets a port, so the cap falls within
    // the fourth port.
    for (const auto& [prefix, own] : prefixes) {
      for (int n = 1; n <= 254; ++n) {
        if (own.contains(n)) continue;
        if (targets.size() >= mostTargets) return targets;
        targets.push_back(prefix + std::to_string(n) + ":" + std::to_string(port));
      }
    }
  }
  return targets;
}

struct LanPeerDiscovery::Search {
  std::vector<std::string> targets;
  std::set<std::string> wanted;
  std::size_t next = 0;
  std::map<std::string, std::string> found;
};

ui::Task<std::map<std::string, std::string>> LanPeerDiscovery::find(
    std::vector<std::string> targets, std::set<std::string> wanted) {
  if (wanted.empty() || targets.empty()) co_return std::map<std::string, std::string>{};
  Search search{std::move(targets), std::move(wanted)};
  std::vector<ui::Future<void>> workers;
  for (int i = 0; i < concurrency_; ++i) workers.push_back(ui::start(worker(search)));
  // The workers hold a reference to search in this coroutine's frame, so all must end before it
  // returns.
  for (auto& done : workers) co_await done;
  co_return search.found;
}

ui::Task<void> LanPeerDiscovery::worker(Search& search) {
  while (search.found.size() < search.wanted.size() && search.next < search.targets.size()) {
    // Nothing suspends between the check of next and its increment, so workers taking turns on the
    // loop get different targets.
    const auto target = search.targets[search.next++];
    std::optional<std::string> passport;
    // A probe that throws counts as no answer, and the worker goes on to the next target.
    try {
      auto ask = passportOf_(target);
      passport = co_await ask;
    } catch (const std::exception&) {
    }
    if (passport && !passport->empty() && search.wanted.contains(*passport)) {
      // emplace keeps the first target for a passport, so the size of found counts distinct
      // passports, as the loop's end condition needs.
      search.found.emplace(*passport, target);
    }
  }
}

ui::Task<std::optional<std::string>> probeLanPassport(std::string target, std::string remoteToken,
                                                      ProbeCredentials credentials) {
  http::HttpClient client;
  auto ask = [&](bool withCredentials) {
    http::HttpRequest request{"GET", "http://" + target + "/"};
    request.headers.emplace_back("X-Skelvan-Slot-Addr", remoteToken + "/__probe__");
    request.headers.emplace_back("connection", "close");
    if (withCredentials) {
      auto auth = WebDavDavClient(credentials.username, credentials.password).authHeaders();
      request.headers.insert(request.headers.end(), auth.begin(), auth.end());
    }
    return client.send(
        std::move(request),
        http::HttpLimits{.connect = kStepLimit, .head = kStepLimit, .body = kStepLimit});
  };
  std::optional<std::string> passport;
  try {
    auto first = ask(false);
    auto response = co_await first;
    auto challenge = asciiLowercase(response.header("www-authenticate").value_or(""));
    // The credentials go out only after a 401 that names this realm and carries no slot header.
    if (!response.header("X-Skelvan-Slot") && response.status == 401 &&
        challenge.find("realm=\"skelvan files\"") != std::string::npos) {
      auto second = ask(true);
      response = co_await second;
    }
    auto slot = std::string(trimText(response.header("X-Skelvan-Slot").value_or("")));
    if (!slot.empty()) passport = slot;
  } catch (const std::exception&) {
  }
  client.closeAll();
  co_return passport;
}

}  // namespace app
