/*
 * Opens and closes ports in ufw, finds the iptables program and checks IPv4 networks written as
 * text. The port functions first ask ufw for its status and do nothing unless it is active.
 */
#include "firewall.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "child_process.h"
#include "text.h"

namespace {

const char* const kUfw = "/usr/sbin/ufw";

// Decimal digits without a leading zero: iptables reads "010" as octal 8, so only the
// canonical form means to it what it means to this check.
bool canonicalNumber(const std::string& text, size_t maxLength) {
  // The length limit also keeps the later stoi calls within int range.
  return !text.empty() && text.size() <= maxLength && (text == "0" || text[0] != '0') &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool ufwActive() {
  if (::access(kUfw, X_OK) != 0) return false;
  return ufwStatusActive(runCapture({kUfw, "status"}));
}

}  // namespace

bool ufwStatusActive(const std::string& statusOutput) {
  for (const std::string& line : splitBy(statusOutput, '\n')) {
    if (trim(line) == "Status: active") return true;
  }
  return false;
}

bool openFirewallPort(int port, const std::string& protocol) {
  if (!ufwActive()) return false;
  runQuiet({kUfw, "allow", std::to_string(port) + "/" + protocol});
  return true;
}

// Names the rule exactly as openFirewallPort does, for example "443/tcp", because ufw deletes a
// rule by its specification.
void closeFirewallPort(int port, const std::string& protocol) {
  if (!ufwActive()) return;
  runQuiet({kUfw, "delete", "allow", std::to_string(port) + "/" + protocol});
}

std::string iptablesProgram() {
  for (const char* path : {"/usr/sbin/iptables", "/sbin/iptables"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

bool validIpv4Cidr(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string address = text.substr(0, slash);
  const std::string bits = text.substr(slash + 1);
  // The form is checked first, as stoi would throw on an empty text and would read "24 -j ACCEPT"
  // as 24.
  if (!canonicalNumber(bits, 2) || std::stoi(bits) > 32) return false;
  // Counting the dots rejects "1.2.3.4./8" however splitBy treats an empty last part; an empty
  // part that it does return fails canonicalNumber.
  if (std::count(address.begin(), address.end(), '.') != 3) return false;
  const std::vector<std::string> parts = splitBy(address, '.');
  if (parts.size() != 4) return false;
  return std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
    return canonicalNumber(part, 3) && std::stoi(part) <= 255;
  });
}
