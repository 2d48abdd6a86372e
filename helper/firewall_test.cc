/*
 * Checks the text rules behind the firewall code without running ufw or iptables: which status
 * output counts as active, which networks are accepted, and which rule lists WgServer::ruleSpecs
 * builds from them.
 */
#include "firewall.h"

#include <gtest/gtest.h>

#include "wg_server.h"

namespace {

TEST(UfwStatusTest, OnlyTheActiveStatusLineCounts) {
  EXPECT_TRUE(ufwStatusActive("Status: active\n\nTo   Action   From\n"));
  EXPECT_FALSE(ufwStatusActive("Status: inactive\n"));
  EXPECT_FALSE(ufwStatusActive(""));
  // The word "active" inside another line is not enough; the whole trimmed line has to match.
  EXPECT_FALSE(ufwStatusActive("ERROR: problem running ufw-init: active rules missing\n"));
}

TEST(Ipv4CidrTest, Cases) {
  for (const char* good : {"10.8.0.0/24", "0.0.0.0/0", "192.168.1.1/32", "100.64.0.0/10"}) {
    EXPECT_TRUE(validIpv4Cidr(good)) << good;
  }
  for (const char* bad :
       {"", "10.8.0.0", "10.8.0.0/33", "10.8.0/24", "256.1.1.1/8", "10.8.0.0/24 -j ACCEPT",
        "fd00::/64", "10.8.0.0/", "/24", "10.8.0.0/2a", "1.2.3.4.5/8", "1..2.3/8",
        // iptables reads a leading zero as octal: the rule would land on another network.
        "192.168.010.0/24", "010.1.1.1/8", "00.1.1.1/8", "10.8.0.0/08", "10.8.0.0/00", "+1.2.3.4/8",
        "1.2.3.4/+8"}) {
    EXPECT_FALSE(validIpv4Cidr(bad)) << bad;
  }
}

using Rules = std::vector<std::vector<std::string>>;

// Rules is an ordered list, so these comparisons fix the order of the rules as well as their
// words.
TEST(RuleSpecsTest, RulesFollowTheNetworksAndTheLanPermission) {
  const std::vector<std::string> masqueradeOutsideLan = {
      "-t", "nat", "POSTROUTING",    "-s", "10.8.0.0/24",
      "!",  "-d",  "192.168.1.0/24", "-j", "MASQUERADE"};
  const std::vector<std::string> acceptFrom = {"FORWARD", "-s", "10.8.0.0/24", "-j", "ACCEPT"};
  const std::vector<std::string> acceptTo = {"FORWARD", "-d", "10.8.0.0/24", "-j", "ACCEPT"};
  const std::vector<std::string> dropLan = {"FORWARD",        "-s", "10.8.0.0/24", "-d",
                                            "192.168.1.0/24", "-j", "DROP"};
  // Without the LAN permission a DROP from the tunnel network to the LAN is expected, last in the
  // list.
  EXPECT_EQ(WgServer::ruleSpecs("10.8.0.0/24", "192.168.1.0/24", false),
            (Rules{masqueradeOutsideLan, acceptFrom, acceptTo, dropLan}));
  EXPECT_EQ(WgServer::ruleSpecs("10.8.0.0/24", "192.168.1.0/24", true),
            (Rules{masqueradeOutsideLan, acceptFrom, acceptTo}));
  // With no LAN known, both the masquerade exception and the DROP disappear, even though the
  // permission is false.
  EXPECT_EQ(WgServer::ruleSpecs("10.8.0.0/24", "", false),
            (Rules{{"-t", "nat", "POSTROUTING", "-s", "10.8.0.0/24", "-j", "MASQUERADE"},
                   acceptFrom,
                   acceptTo}));
  // No tunnel network means no rules at all.
  EXPECT_TRUE(WgServer::ruleSpecs("", "192.168.1.0/24", false).empty());
}

}  // namespace
