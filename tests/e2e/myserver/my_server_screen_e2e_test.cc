// The own server page in the real program under a virtual display, against the real daemon as
// root in private namespaces with the engines' stand-ins and a real secret store: starting and
// stopping both servers from the page, the share link's and a device's QR codes read back from
// screenshots, a device's file saved through the desktop's save dialog, a device added and
// removed in the daemon's WireGuard configuration, and the router's answer to the port mapping
// as the access card tells it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/json/value.hpp>
#include <thread>

#include "app/features/myserver/self_server_configs.h"
#include "app/features/myserver/self_server_params.h"
#include "app/features/myserver/self_server_repository.h"
#include "core_command_client.h"
#include "core_program.h"
#include "harness_link.h"
#include "helper_harness.h"
#include "miniupnpd_router.h"
#include "platform/json/json_parse.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHost = "203.0.113.7";
constexpr const char* kMappingFailed =
    "Could not open the port automatically. Forward the external port to this computer on your "
    "router manually.";

class MyServerScreenE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Root, private mount and network namespaces, or a skip that says why not.
    if (!privateNetworkError().empty()) GTEST_SKIP() << privateNetworkError();
    installServerModeTools();
    // A name of its own: the program runs in a PID namespace of its own, where every test
    // program has the same number.
    std::string pattern = (fs::temp_directory_path() / "my-server-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    daemon_.emplace(DaemonMode::System);
    daemon_->start({{"STANDIN_FRESH_KEYS", "1"}});
    link_.emplace(daemon_->socketPath());
    unlockKeyring();
    const char* data = std::getenv("XDG_DATA_HOME");
    const fs::path support = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::create_directories(support);
    // No router answers in the private network: the external address is the one typed in.
    std::ofstream(support / "settings.json")
        << R"({"skelvan.app.data_notice_seen.v1":true,"skelvan.selfserver.external_host.v1":")"
        << kHost << R"("})";
  }
  void TearDown() override {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  // The keyring comes first: anything else on the bus would start it locked.
  void unlockKeyring() {
    int status = -1;
    run("echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null", &status);
    ASSERT_EQ(status, 0);
  }

  std::string start() { return launchCommanded(dir_); }

  // The page, with the proxy server's group open.
  void openVlessGroup(CoreCommandClient& core) {
    core.command("go /my-server");
    ASSERT_TRUE(core.shows("Second server: WireGuard"));
    std::this_thread::sleep_for(1s);  // the page has come in
    core.command("tap VLESS server on this computer");
    ASSERT_TRUE(core.shows("Server is off")) << ::testing::PrintToString(core.command("texts"));
  }

  std::string daemonStatus(const char* method) {
    auto answer = runDaemonCall(*link_, readDaemonCall(method, ui::Value()));
    return answer.value.isString() ? answer.value.asString() : answer.code;
  }
  bool daemonReaches(const char* method, const std::string& status) {
    return waitUntil([&] { return daemonStatus(method) == status; }, 30s);
  }

  std::string secret(const std::string& name) {
    return run("secret-tool lookup name " + name + " 2>/dev/null");
  }

  std::vector<std::string> daemonPeerKeys() {
    boost::json::error_code error;
    auto json = platform::parseJson(daemon_->dataFile("self-server-wg.json"), error);
    std::vector<std::string> keys;
    if (error) return keys;
    for (const auto& peer : json.at("endpoints").at(0).at("peers").as_array()) {
      keys.emplace_back(peer.at("public_key").as_string());
    }
    return keys;
  }

  // The text of the one QR code in the window.
  std::string qrText(const std::string& window, const std::string& name) {
    std::this_thread::sleep_for(1s);
    Rect area = windowGeometry(window);
    const std::string shot = (dir_ / (name + "-screen.png")).string();
    const std::string cut = (dir_ / (name + ".png")).string();
    run("import -window root " + shot);
    run("convert " + shot + " -crop " + std::to_string(area.width) + "x" +
        std::to_string(area.height) + "+" + std::to_string(area.x) + "+" + std::to_string(area.y) +
        " +repage " + cut);
    return run("zbarimg --raw -q " + cut);
  }

  fs::path dir_;
  std::optional<HelperDaemon> daemon_;
  std::optional<HarnessLink> link_;
  WindowManager wm_;
};

TEST_F(MyServerScreenE2eTest, BothServersStartAndStopFromThePageAndTheirCodesReadBack) {
  const std::string window = start();
  ASSERT_FALSE(window.empty());
  CoreCommandClient core(dir_);
  openVlessGroup(core);
  if (HasFatalFailure()) return;

  core.command("tap proxy-power");
  EXPECT_TRUE(daemonReaches("selfServerStatus", "running"));
  ASSERT_TRUE(core.shows("Server is running", true, 30s)) << readAll(dir_ / "out");
  EXPECT_TRUE(core.shows("Stop server"));

  // The share link as the daemon's keys and the stored parameters make it.
  boost::json::error_code error;
  const auto stored = platform::parseJson(secret(app::selfserverkeys::kParams), error);
  ASSERT_TRUE(!error && stored.is_object()) << secret(app::selfserverkeys::kParams);
  const auto params = app::SelfServerParams::fromJson(stored.as_object());
  ASSERT_TRUE(params.isComplete());
  const std::string link =
      app::buildSelfServerVlessLink(params, kHost, std::string(app::kDefaultServerName));
  core.command("tap link-qr");
  ASSERT_TRUE(core.shows("Scan it with the camera in the app on the other device"));
  EXPECT_EQ(qrText(window, "link-qr"), link + "\n");
  core.command("tap Done");

  core.command("tap proxy-power");
  EXPECT_TRUE(daemonReaches("selfServerStatus", "stopped"));
  EXPECT_TRUE(core.shows("Server is off", true, 30s));

  // WireGuard: started, a device added (its file shown as a code), then removed.
  core.command("tap Second server: WireGuard");
  core.command("tap wg-power");
  EXPECT_TRUE(daemonReaches("selfServerWgStatus", "running"));
  ASSERT_TRUE(core.shows("Server is running", true, 30s));
  core.command("tap wg-add-device");
  ASSERT_TRUE(core.shows("Cancel"));
  core.command("tap dialog-save");
  ASSERT_TRUE(core.shows("Scan it in the WireGuard app or in Orvandel Connect", true, 30s));
  const auto wg = app::SelfServerWgParams::decode(secret(app::selfserverkeys::kWgParams));
  ASSERT_EQ(wg.peers.size(), 1u);
  const app::WgPeer& device = wg.peers.front();
  EXPECT_EQ(device.name, "10.66.0.2");
  EXPECT_EQ(qrText(window, "device-qr"), app::buildWgPeerConf(wg, device, kHost) + "\n");
  EXPECT_EQ(daemonPeerKeys(), std::vector<std::string>{device.publicKey});
  core.command("tap Done");

  // The device's file, saved through the desktop's own save dialog.
  core.command("tap 10.66.0.2");
  core.command("tap wg-save:" + device.publicKey);
  ASSERT_FALSE(activateWindowNamed("Save").empty());
  const fs::path saved = dir_ / "phone.conf";
  run("xdotool key --clearmodifiers ctrl+a");
  run("xdotool type --delay 20 '" + saved.string() + "'");
  run("xdotool key --clearmodifiers Return");
  EXPECT_TRUE(core.shows("Saved"));
  EXPECT_EQ(readAll(saved), app::buildWgPeerConf(wg, device, kHost));
  EXPECT_EQ(fs::status(saved).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  core.command("tap wg-delete:" + device.publicKey);
  ASSERT_TRUE(core.shows("Device “10.66.0.2” will lose access. Continue?"));
  core.command("tap Delete");
  EXPECT_TRUE(waitUntil([&] { return daemonPeerKeys().empty(); }, 30s));
  EXPECT_TRUE(core.shows("No devices yet"));

  // The removal restarted the server, which then asks for a router that this network lacks
  // (three seconds at most): the button is disabled until then, and a tap would reach the
  // section's title instead.
  EXPECT_TRUE(daemonReaches("selfServerWgStatus", "running"));
  std::this_thread::sleep_for(8s);
  core.command("tap wg-power");
  EXPECT_TRUE(daemonReaches("selfServerWgStatus", "stopped"));
  EXPECT_TRUE(core.shows("Server is off"));
  EXPECT_FALSE(core.shows("Server is running", true, 1s));
}

TEST_F(MyServerScreenE2eTest, TheAccessLineTellsWhatTheHomeRouterDid) {
  // This router maps any port, the proxy server's 443 too.
  MiniupnpdRouter router(dir_, "1-65535");
  if (const std::string skip = router.setUp(); !skip.empty()) GTEST_SKIP() << skip;
  ASSERT_FALSE(HasFailure());
  ASSERT_FALSE(start().empty());
  CoreCommandClient core(dir_);
  openVlessGroup(core);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(core.showing(kMappingFailed)) << "before any attempt";

  core.command("tap proxy-power");
  EXPECT_TRUE(daemonReaches("selfServerStatus", "running"));
  EXPECT_TRUE(core.shows("The port was opened on the router automatically.", true, 30s))
      << ::testing::PrintToString(core.command("texts"));
  EXPECT_TRUE(core.showing(std::string("External address: ") + MiniupnpdRouter::kRouterWan));
  EXPECT_THAT(router.forwardRules(),
              ::testing::ElementsAre("-A MINIUPNPD -d 10.77.0.2/32 -p tcp -m tcp --dport 443 "
                                     "-j ACCEPT"));

  // The router gone, a check cannot map the port; the address found last stays.
  router.stop();
  core.command("tap recheck");
  EXPECT_TRUE(core.shows(kMappingFailed, true, 30s));
  EXPECT_TRUE(core.showing(std::string("External address: ") + MiniupnpdRouter::kRouterWan));

  core.command("tap proxy-power");
  EXPECT_TRUE(daemonReaches("selfServerStatus", "stopped"));
}

}  // namespace
}  // namespace gtk_e2e
