/*
 * Builds the route section, an ordered list of rules that the engine tries from the top until one
 * decides where a connection goes. routeJson fixes that order, and the helpers before it append
 * the domestic and ad-blocking rules or sort the user's entries into ranges and names. A rule that
 * uses a rule set needs a matching declaration, which routeJson adds at the end under the same
 * conditions. Moving a rule changes which traffic reaches the ones below it.
 */
#include "app/core/models/singbox_config_route.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>

#include "app/core/models/singbox_config_ad_domains.h"
#include "app/core/storage/text_case.h"
#include "app/core/util/domain_name.h"
#include "app/core/util/text.h"

namespace app::singbox {

namespace {

using boost::json::array;
using boost::json::object;

constexpr const char* kPrivateRanges[] = {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
                                          "169.254.0.0/16"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

array strings(const std::vector<std::string>& texts) {
  array out;
  out.reserve(texts.size());
  for (const auto& text : texts) out.emplace_back(text);
  return out;
}

// A suffix with a leading dot matches subdomains but not the name itself, and ".example.com" does
// not catch "notexample.com". That is why these suffixes are paired with the plain names under
// "domain".
array dotted(const std::vector<std::string>& domains) {
  array out;
  out.reserve(domains.size());
  for (const auto& domain : domains) out.emplace_back("." + domain);
  return out;
}

struct ForceTunnel {
  std::vector<std::string> ranges;
  std::vector<std::string> domains;
};

ForceTunnel splitForceTunnel(const std::vector<std::string>& entries) {
  ForceTunnel split;
  for (const auto& entry : entries) {
    std::string_view text = trimText(entry);
    if (text.empty() || text.front() == '#') continue;
    if (looksLikeCidr(text)) {
      split.ranges.emplace_back(text);
    } else {
      split.domains.push_back(lowerCase(text));
    }
  }
  return split;
}

// No value means domestic traffic gets no treatment of its own, either because no target is set or
// because its server is not listed. routeJson then leaves out both the rules and the rule set.
std::optional<std::string> russiaOutboundTag(const SingBoxConfigInput& input,
                                             const std::vector<const Server*>& servers) {
  if (input.ruDirect) return "direct";
  if (!input.ruTargetServerId) return std::nullopt;
  if (const Server* target = findServer(servers, *input.ruTargetServerId)) {
    return target->outboundTag();
  }
  return std::nullopt;
}

void addRussiaRules(array& rules, const SingBoxConfigInput& input, const std::string& tag) {
  std::vector<std::string> domains;
  // The engine matches the names that DNS and TLS carry, so other scripts go in ASCII form.
  for (const auto& domain : input.ruDomains) {
    std::optional<std::string> ascii = domainToAscii(domain);
    // A name that cannot be converted or holds other characters is dropped alone, and the rest of
    // the list still applies.
    if (ascii && domainOk(*ascii)) domains.push_back(std::move(*ascii));
  }
  array suffixes = dotted(domains);
  if (input.ruWideDomains) {
    for (const char* zone : {"ru", "su", "xn--p1ai"}) suffixes.emplace_back(zone);
  }
  // With no names and no zones there is nothing to match on, so the rule is not written at all.
  if (!domains.empty() || !suffixes.empty()) {
    object rule;
    if (!domains.empty()) rule["domain"] = strings(domains);
    if (!suffixes.empty()) rule["domain_suffix"] = std::move(suffixes);
    rule["outbound"] = tag;
    rules.push_back(std::move(rule));
  }
  // A separate rule by address catches connections whose name is unknown or not in the list. It
  // relies on routeJson declaring "geoip-ru".
  rules.push_back(object{{"rule_set", array{"geoip-ru"}}, {"outbound", tag}});
}

// Only these two modes add a rule; adguardDns works through the servers chosen in dns().
void addAdBlockRules(array& rules, AdBlockMode mode) {
  if (mode == AdBlockMode::builtinDomains) {
    array domains;
    array suffixes;
    for (std::string_view domain : kBuiltinAdDomains) {
      if (!domainOk(domain)) continue;
      domains.emplace_back(domain);
      suffixes.emplace_back("." + std::string(domain));
    }
    rules.push_back(object{{"domain", std::move(domains)},
                           {"domain_suffix", std::move(suffixes)},
                           {"action", "reject"}});
  } else if (mode == AdBlockMode::geosite) {
    rules.push_back(object{{"rule_set", array{"geosite-ads"}}, {"action", "reject"}});
  }
}

// The tag must equal the name used under "rule_set" in the rules, and the path is a placeholder
// that is replaced before the engine reads the text.
object localRuleSet(const char* tag, const char* path) {
  return object{{"type", "local"}, {"tag", tag}, {"format", "binary"}, {"path", path}};
}

}  // namespace

const Server* findServer(const std::vector<const Server*>& servers, std::string_view id) {
  for (const Server* server : servers) {
    if (server->id() == id) return server;
  }
  return nullptr;
}

// Judges the form alone: something before the slash and digits after it. An address with a colon
// is accepted as IPv6; otherwise just digits and dots may appear, so "example.com/24" is not a
// range.
bool looksLikeCidr(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  std::string_view bits = text.substr(slash + 1);
  if (!bits.empty() && (bits.front() == '+' || bits.front() == '-')) bits.remove_prefix(1);
  if (bits.empty()) return false;
  for (char c : bits) {
    if (!isDigit(c)) return false;
  }
  std::string_view address = text.substr(0, slash);
  if (address.find(':') != std::string_view::npos) return true;
  for (char c : address) {
    if (!isDigit(c) && c != '.') return false;
  }
  return true;
}

// Checks characters only, not label lengths or dots. Non-ASCII names fail, which is why domestic
// names are converted first.
bool domainOk(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool ok = isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

object routeJson(const SingBoxConfigInput& input, const std::vector<const Server*>& servers,
                 const std::string& defaultTag, const std::vector<std::string>& altProbeTags) {
  array rules;
  // Sniffing has to come first: it finds the protocol and host name that the DNS rule and the
  // domain rules match on.
  rules.push_back(object{{"action", "sniff"}});
  rules.push_back(object{{"protocol", "dns"}, {"action", "hijack-dns"}});
  // Probe rules stand above the destination rules, so a test always runs through its own server,
  // wherever its target lies.
  for (std::size_t i = 0; i < altProbeTags.size(); ++i) {
    rules.push_back(object{{"inbound", array{"probe-alt-in-" + std::to_string(i)}},
                           {"outbound", altProbeTags[i]}});
  }
  if (!input.homeLanSubnets.empty()) {
    const Server* home =
        input.homeRouteServerId ? findServer(servers, *input.homeRouteServerId) : nullptr;
    rules.push_back(object{{"ip_cidr", strings(input.homeLanSubnets)},
                           {"outbound", home ? home->outboundTag() : defaultTag}});
  }
  array privateRanges;
  for (const char* range : kPrivateRanges) privateRanges.emplace_back(range);
  rules.push_back(object{{"ip_cidr", std::move(privateRanges)}, {"outbound", "direct"}});
  rules.push_back(object{{"ip_cidr", array{"2000::/3"}}, {"action", "reject"}});

  // Placed above the domestic and ad rules, so a forced name goes to the default outbound even if
  // those rules would also match it.
  ForceTunnel force = splitForceTunnel(input.forceTunnel);
  if (!force.ranges.empty()) {
    rules.push_back(object{{"ip_cidr", strings(force.ranges)}, {"outbound", defaultTag}});
  }
  if (!force.domains.empty()) {
    rules.push_back(object{{"domain", strings(force.domains)},
                           {"domain_suffix", dotted(force.domains)},
                           {"outbound", defaultTag}});
  }

  std::optional<std::string> russiaTag = russiaOutboundTag(input, servers);
  if (russiaTag) addRussiaRules(rules, input, *russiaTag);
  addAdBlockRules(rules, input.adBlockMode);

  // Each set is declared exactly when a rule above refers to it; the engine rejects a reference to
  // an undeclared set.
  array ruleSets;
  if (russiaTag) ruleSets.push_back(localRuleSet("geoip-ru", "__GEOIP_RU_SRS__"));
  if (input.adBlockMode == AdBlockMode::geosite) {
    ruleSets.push_back(localRuleSet("geosite-ads", "__GEOSITE_ADS_SRS__"));
  }

  // Detecting the interface binds the engine's own connections to the real network device, so they
  // do not loop back into the TUN.
  object route{{"rules", std::move(rules)}, {"final", defaultTag}, {"auto_detect_interface", true}};
  if (!ruleSets.empty()) route["rule_set"] = std::move(ruleSets);
  return route;
}

}  // namespace app::singbox
