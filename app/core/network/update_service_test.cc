/*
 * Version comparison, manifest parsing and the package marker are tested directly, while fetching
 * goes through a real HTTP client to a loopback server that serves manifests from a map. The
 * fixture's event loop drives each fetch to completion. The recheck service runs on virtual time,
 * so hours of intervals pass without real waiting.
 */
#include "app/core/network/update_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/core/network/update_recheck_service.h"
#include "platform/http/http_client.h"
#include "tests/support/loopback_http_server.h"
#include "ui/loop/future.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// The cases fix the less obvious rules: suffixes split like dots, "beta" counts as 0, an empty
// middle part holds its place ("2..5" is 2, 0, 5 and beats 2.0.4), and a blank name on either side
// is never newer.
TEST(IsNewerVersionTest, ComparesPartsAsNumbers) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"2.2.78", "2.2.77", true},
      {"2.10", "2.9", true},
      {"2.3", "2.2.77", true},
      {"2.2.77", "2.2.77.0", false},
      {"2.2.77-beta", "2.2.77", false},
      {"2.2.77-1", "2.2.77", true},
      {"2.2.77", "2.2.77", false},
      {"2.2.76", "2.2.77", false},
      {"", "2.2.77", false},
      {"2.2.78", "   ", false},
      {" 2.2.78 ", "2.2.77", true},
      {"2..5", "2.0.4", true},
      {"3+build", "2.9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNewerVersion(c.candidate, c.current), c.newer)
        << c.candidate << " vs " << c.current;
  }
}

TEST(UpdateInfoTest, ReadsManifestsWithDefaultsAndRefusesWrongTypes) {
  // The fractional version code is cut to 2680 and the unknown key "extra" is ignored.
  auto full = UpdateInfo::fromJsonText(
      R"({"versionCode":2680.7,"versionName":"2.2.80","url":"https://x/p.deb","size":1234,)"
      R"("sha256":"ab12","extra":true})",
      "https://site/orvandelconnect.deb");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (UpdateInfo{2680, "2.2.80", "https://x/p.deb", 1234, "ab12", false}));

  // A lone version name is enough: the address falls back to the given default, numbers to 0, and
  // the checksum stays absent.
  auto bare = UpdateInfo::fromJsonText(R"({"versionName":"2.2.80"})", "https://site/p.rpm");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->url, "https://site/p.rpm");
  EXPECT_FALSE(bare->sha256);
  EXPECT_EQ(bare->versionCode, 0);

  // A known key of the wrong type rejects the whole manifest instead of falling back to that key's
  // default.
  for (const char* bad :
       {R"({"versionCode":"2680"})", R"({"versionName":2})", "[1]", "{", R"({"size":"big"})"}) {
    EXPECT_FALSE(UpdateInfo::fromJsonText(bad, "https://site/p.deb")) << bad;
  }
}

TEST(PackageFormatTest, OnlyExactlyRpmPicksRpm) {
  auto dir = std::filesystem::temp_directory_path() / "skelvan-package-format-test";
  std::filesystem::create_directories(dir / "data");
  const std::pair<const char*, const char*> cases[] = {
      {"rpm\n", "rpm"}, {"  rpm ", "rpm"}, {"RPM", "deb"}, {"deb", "deb"}, {"", "deb"}};
  for (const auto& [content, kind] : cases) {
    // The temporary stream closes at the end of the statement, so the content is on disk before it
    // is read back.
    std::ofstream(dir / "data" / "package-format") << content;
    EXPECT_EQ(packageFormatIn(dir.string()), kind) << content;
  }
  // With the "data" directory gone the marker cannot be opened, which must also give "deb".
  std::filesystem::remove_all(dir / "data");
  EXPECT_EQ(packageFormatIn(dir.string()), "deb");
  std::filesystem::remove_all(dir);
}

// Serves whatever `manifests` holds under the requested path and answers 404 for the rest. The
// handler looks the path up at request time, so a test can fill or clear the map after the server
// is set up.
class UpdateServiceTest : public ::testing::Test {
 protected:
  UpdateServiceTest() {
    server.setHandler([this](const test_support::ReceivedRequest& request) {
      auto it = manifests.find(request.target);
      if (it == manifests.end()) return test_support::CannedReply{404, {}, ""};
      return test_support::CannedReply{200, {{"Content-Type", "application/json"}}, it->second};
    });
  }

  std::optional<UpdateInfo> fetch(const UpdateService& service, bool beta) {
    // The task is started first and the loop then runs until it completes, so await_resume finds a
    // finished result and need not suspend.
    ui::Future<std::optional<UpdateInfo>> result = ui::start(service.fetchLatest(beta));
    loop.runUntil([&] { return result.isCompleted(); });
    return result.await_resume();
  }

  // Leaves out "url", so results parsed from it carry the default package address.
  static std::string manifest(const char* name) {
    return std::string(R"({"versionCode":1,"versionName":")") + name + R"(","size":10})";
  }

  // Declared first, so the loop is destroyed after the server and the client.
  ui::Loop loop{ui::LoopClock::virtualTime};
  test_support::LoopbackHttpServer server{std::nullopt};
  platform::http::HttpClient http;
  std::map<std::string, std::string> manifests;
};

// "other" shows that an unknown kind gets the deb address. The rpm suffix and the beta prefix
// combine independently.
TEST_F(UpdateServiceTest, ManifestAddressesFollowKindAndChannel) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"deb", false, "https://site/version-vpn-linux.json"},
      {"deb", true, "https://site/beta-version-vpn-linux.json"},
      {"rpm", false, "https://site/version-vpn-linux-rpm.json"},
      {"rpm", true, "https://site/beta-version-vpn-linux-rpm.json"},
      {"other", false, "https://site/version-vpn-linux.json"},
  };
  for (const auto& [kind, beta, url] : cases) {
    EXPECT_EQ(UpdateService(http, "https://site", kind).manifestUrl(beta), url);
  }
}

// In the first case only a beta manifest exists: it is returned, yet isBeta stays false, because
// only a beta that beats a stable one is marked. Equal names keep the stable result.
TEST_F(UpdateServiceTest, BetaChannelPrefersANewerBetaManifest) {
  UpdateService service(http, server.baseUrl(), "deb");
  struct Case {
    std::optional<std::string> stable, beta;
    std::optional<std::string> expectedName;
    bool expectedBeta;
  };
  const Case cases[] = {
      {std::nullopt, "2.2.78", "2.2.78", false},
      {"2.2.78", "2.2.78", "2.2.78", false},
      {"2.2.78", "2.2.79", "2.2.79", true},
      {"2.2.78", std::nullopt, "2.2.78", false},
      {std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Cleared for each case, or a manifest from the previous one would still be served where this
    // case expects a 404.
    manifests.clear();
    if (c.stable) manifests["/version-vpn-linux.json"] = manifest(c.stable->c_str());
    if (c.beta) manifests["/beta-version-vpn-linux.json"] = manifest(c.beta->c_str());
    auto info = fetch(service, true);
    ASSERT_EQ(info.has_value(), c.expectedName.has_value());
    if (info) {
      EXPECT_EQ(info->versionName, *c.expectedName);
      EXPECT_EQ(info->isBeta, c.expectedBeta);
    }
  }
}

TEST_F(UpdateServiceTest, StableChannelFetchesOnlyTheStableManifest) {
  UpdateService service(http, server.baseUrl(), "rpm");
  manifests["/version-vpn-linux-rpm.json"] = manifest("2.2.80");
  auto info = fetch(service, false);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->versionName, "2.2.80");
  // The request count matters as much as the result: the stable channel must not ask for the beta
  // manifest at all.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/version-vpn-linux-rpm.json");
}

// Both manifests are served at once, so the differing addresses can come only from the kind given
// to the service.
TEST_F(UpdateServiceTest, AManifestWithoutAddressPointsAtThePackageOfThisInstallationsKind) {
  manifests["/version-vpn-linux.json"] = manifest("2.2.80");
  manifests["/version-vpn-linux-rpm.json"] = manifest("2.2.80");
  for (const char* kind : {"deb", "rpm"}) {
    auto info = fetch(UpdateService(http, server.baseUrl(), kind), false);
    ASSERT_TRUE(info) << kind;
    EXPECT_EQ(info->url, server.baseUrl() + "/orvandelconnect." + kind);
  }
}

// Two separate failures end the same way: a 200 reply whose body is not JSON, and a connection
// that is refused.
TEST_F(UpdateServiceTest, FailuresGiveNoInformation) {
  manifests["/version-vpn-linux.json"] = "not json";
  EXPECT_FALSE(fetch(UpdateService(http, server.baseUrl(), "deb"), false));
  std::string refused = "http://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort());
  EXPECT_FALSE(fetch(UpdateService(http, refused, "deb"), false));
}

// Firings fall at 10800, 21600 and 32400 s. The first check runs until 25800 s, so the second
// firing is dropped and the third starts a new check.
TEST(UpdateRecheckServiceTest, FiresEveryIntervalSkippingWhileACheckRuns) {
  ui::Loop loop(ui::LoopClock::virtualTime);
  int started = 0;
  int finished = 0;
  UpdateRecheckService service([&]() -> ui::Task<void> {
    ++started;
    co_await ui::delay(15000s);  // longer than one interval
    ++finished;
    // Thrown after the delay, so the third firing also proves that a failed check does not block
    // later ones.
    throw std::runtime_error("network down");
  });
  service.start();
  // A repeated start must not add a second timer; otherwise the counts below would double.
  service.start();
  loop.pump(10799s);
  EXPECT_EQ(started, 0);
  loop.pump(1s);
  EXPECT_EQ(started, 1);
  loop.pump(10800s);  // the second firing meets the first check still running
  EXPECT_EQ(started, 1);
  loop.pump(10800s);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(finished, 1);
  // Stopping cancels the timer only. The check begun at 32400 s is left to finish, and no new one
  // starts.
  service.stop();
  loop.pump(100000s);
  EXPECT_EQ(started, 2);
}

}  // namespace
}  // namespace app
