// Two devices of one account, each in a network namespace of its own, on one LAN and each
// linked to the relay host's stand-in. The first pass goes through the relay and learns the
// other device's LAN address; the next goes over the LAN; with the LAN link down, the pass
// after that falls back to the relay. The devices run on virtual time and sync only when the
// test tells them to.

#include <gtest/gtest.h>

#include <map>

#include "app/features/fileserver/netns_sync_network.h"
#include "app/features/fileserver/sync_test_support.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sync_testing::contentOf;
using sync_testing::put;

// Every file under the folder with its content.
std::map<std::string, std::string> filesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = contentOf(entry.path());
    }
  }
  return files;
}

class LanRelayFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    base_ = fs::temp_directory_path() / ("lan-relay-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    for (const auto* device : {"d1", "d2"}) fs::create_directories(root(device));
    auto failed = network_.start({base_ / "d1", root("d1")}, {base_ / "d2", root("d2")},
                                 ui::LoopClock::virtualTime, 30s);
    if (!failed.empty()) GTEST_SKIP() << failed;
  }
  void TearDown() override {
    network_.stop();
    if (!base_.empty()) fs::remove_all(base_);
  }

  fs::path root(const char* device) const { return base_ / device / "root"; }

  std::string ask(netns_testing::Child& device, const std::string& command) {
    return network_.ask(device, command);
  }

  // A file on each device, in both indexes before either syncs.
  void changeBoth(const std::string& name, const std::string& how) {
    put(root("d1") / (name + "1.txt"), how + " from d1");
    put(root("d2") / (name + "2.txt"), how + " from d2");
    EXPECT_EQ(ask(network_.one(), "scan"), "ok");
    EXPECT_EQ(ask(network_.two(), "scan"), "ok");
  }

  fs::path base_;
  netns_testing::SyncNetwork network_;
};

TEST_F(LanRelayFallbackTest, WithTheLanLinkDownTheNextPassGoesThroughTheRelay) {
  auto& one = network_.one();
  auto& two = network_.two();
  put(root("d1") / "one.txt", "from d1");
  put(root("d2") / "two.txt", "from d2");
  ASSERT_EQ(ask(one, "start"), "ok");
  ASSERT_EQ(ask(two, "start"), "ok");

  // Nothing is known of the other device's addresses yet: the relay is the only way, and its
  // index answers name the LAN address.
  EXPECT_EQ(ask(one, "pass"), "SyncInfoKind.done 1 0 0");
  EXPECT_EQ(ask(two, "pass"), "SyncInfoKind.done 1 0 0");
  EXPECT_EQ(contentOf(root("d1") / "two.txt"), "from d2");
  EXPECT_EQ(contentOf(root("d2") / "one.txt"), "from d1");

  changeBoth("lan", "over the LAN");
  EXPECT_EQ(ask(one, "pass"), "SyncInfoKind.done 1 1 1");
  EXPECT_EQ(ask(two, "pass"), "SyncInfoKind.done 1 1 1");
  EXPECT_EQ(contentOf(root("d1") / "lan2.txt"), "over the LAN from d2");
  EXPECT_EQ(contentOf(root("d2") / "lan1.txt"), "over the LAN from d1");

  ASSERT_TRUE(network_.lanDown());
  changeBoth("relay", "through the relay");
  EXPECT_EQ(ask(one, "pass"), "SyncInfoKind.done 1 0 0");
  EXPECT_EQ(ask(two, "pass"), "SyncInfoKind.done 1 0 0");
  EXPECT_EQ(contentOf(root("d1") / "relay2.txt"), "through the relay from d2");
  EXPECT_EQ(contentOf(root("d2") / "relay1.txt"), "through the relay from d1");
  EXPECT_EQ(filesUnder(root("d1")), filesUnder(root("d2")));
}

}  // namespace
}  // namespace app
