/*
 * Checks parseStart on whole request texts: the defaults, each key together with a configuration,
 * odd port values and the ALLOWLAN switch.
 */
#include "start_request.h"

#include <gtest/gtest.h>

namespace {

TEST(StartRequestTest, DefaultsWithoutLines) {
  const StartReq req = parseStart("START\n");
  EXPECT_EQ(req.port, 10808);
  EXPECT_EQ(req.splitMode, "none");
  EXPECT_EQ(req.engine, "xray");
  EXPECT_TRUE(req.dns.empty());
  EXPECT_TRUE(req.config.empty());
  EXPECT_TRUE(req.allowLan);
}

TEST(StartRequestTest, ReadsEveryKeyAndTheConfigurationToTheEnd) {
  const StartReq req = parseStart(
      "WGSTART\nPORT=51820\nSPLITMODE=include\nDNS=1.1.1.1,, 8.8.8.8\nSPLIT=firefox,curl\n"
      "ENGINE=singbox\nLAN=192.168.1.0/24\nWGNET=10.8.0.0/24\nALLOWLAN=0\nCONFIG=18\n"
      "{\"x\":\"CONFIG=1\"}\n");
  EXPECT_EQ(req.port, 51820);
  EXPECT_EQ(req.splitMode, "include");
  EXPECT_EQ(req.dns, (std::vector<std::string>{"1.1.1.1", " 8.8.8.8"}));
  EXPECT_EQ(req.split, (std::vector<std::string>{"firefox", "curl"}));
  EXPECT_EQ(req.engine, "singbox");
  EXPECT_EQ(req.lan, "192.168.1.0/24");
  EXPECT_EQ(req.wgnet, "10.8.0.0/24");
  EXPECT_FALSE(req.allowLan);
  EXPECT_EQ(req.config, "{\"x\":\"CONFIG=1\"}\n");
}

TEST(StartRequestTest, PortValues) {
  struct Case {
    const char* line;
    int port;
  };
  // Keys are case-sensitive, so port=1080 is ignored. A blank after the equals sign is skipped by
  // leadingInt, blanks around the line by trim, and 99999999999 does not fit an int.
  for (const Case& c :
       {Case{"PORT=abc", 10808}, Case{"PORT=1080xyz", 1080}, Case{"PORT= 2080", 2080},
        Case{"port=1080", 10808}, Case{"PORT=99999999999", 10808}, Case{"  PORT=3000  ", 3000}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parseStart(std::string("START\n") + c.line + "\nCONFIG=1\nx").port, c.port);
  }
}

TEST(StartRequestTest, AllowLanIsTrueOnlyForOne) {
  EXPECT_TRUE(parseStart("WGSTART\nALLOWLAN=1\n").allowLan);
  EXPECT_FALSE(parseStart("WGSTART\nALLOWLAN=yes\n").allowLan);
  EXPECT_TRUE(parseStart("WGSTART\n").allowLan);
}

}  // namespace
