/*
 * Checks uplinkFromRouteTable on hand-written route tables, with tab-separated fields and
 * addresses in hexadecimal.
 */
#include "tunnel.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(UplinkTest, DefaultRouteThroughTunnelDevicesIsPassedOver) {
  // Both tunnel routes come first and have metric 0 against eth0's 100, so neither position nor
  // metric can give "eth0"; wlan0 has a non-zero destination and is no default route.
  const std::string table = std::string(kHeader) +
                            "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                            "skelvan0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                            "wlan0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                            "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  EXPECT_EQ(uplinkFromRouteTable(table), "eth0");
}

TEST(UplinkTest, NoDefaultRouteOrShortLinesGiveNothing) {
  EXPECT_EQ(uplinkFromRouteTable(std::string(kHeader) + "eth0\t00000000\t0101A8C0\n"), "");
  EXPECT_EQ(uplinkFromRouteTable(std::string(kHeader)), "");
  // The only line stands where the header belongs, so it is not read as a route.
  EXPECT_EQ(uplinkFromRouteTable("eth0\t00000000\t0101A8C0\t0003\n"), "") << "header only";
}

}  // namespace
