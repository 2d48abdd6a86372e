// The home screen as a user meets it: the program with the app's home layout and floating VPN
// button, the real daemon running the engine stand-in, the service's stand-in on loopback. A
// click on Connect brings the tunnel up and the screen follows; while the connect runs neither
// the connect button nor the floating button takes another; a click on Disconnect ends it. In
// the light and the dark theme. Screenshots stay in the build tree's gtk_screens folder when a
// check fails.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "gtk_harness.h"
#include "helper_harness.h"

namespace {

using namespace std::chrono_literals;
using gtk_e2e::Rect;
using gtk_e2e::Screenshot;

constexpr unsigned kStatusGreen = 0x4CAF50;
constexpr unsigned kFloatingBusy = 0xF09628;

class HomeConnectTest : public ::testing::TestWithParam<bool> {
 protected:
  ~HomeConnectTest() override {
    if (!HasFailure()) {
      for (const auto& file : shots_) std::filesystem::remove(file);
    }
  }

  std::string shot(const std::string& name) {
    std::string file =
        std::string(GTK_SCREENSHOTS) + "/home-" + (GetParam() ? "dark-" : "light-") + name + ".png";
    shots_.push_back(file);
    return file;
  }

  static std::string describe(const gtk_e2e::Program& program) {
    std::string text = "report:\n";
    for (const auto& line : program.reportLines()) text += "  " + line + "\n";
    return text + "errors:\n" + program.errors();
  }
  static unsigned colour(const gtk_e2e::Program& program, const std::string& what) {
    for (const auto& line : program.reportLines()) {
      if (line.rfind(what + " ", 0) == 0)
        return std::stoul(line.substr(what.size() + 1), nullptr, 16);
    }
    return 0;
  }
  static int count(const gtk_e2e::Program& program, const std::string& prefix) {
    const auto lines = program.reportLines();
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  static bool eventually(const gtk_e2e::Program& program, const std::string& prefix, int times,
                         std::chrono::milliseconds limit = 20s) {
    return gtk_e2e::waitUntil([&] { return count(program, prefix) >= times; }, limit);
  }

  gtk_e2e::WindowManager wm_;
  std::vector<std::string> shots_;
};

// Clicks, then takes the pointer off the window: the buttons are found by their colours, which a
// hovered button does not show.
void clickAndLeave(int x, int y) {
  gtk_e2e::click(x, y);
  std::system("xdotool mousemove 0 0");
}

TEST_P(HomeConnectTest, ConnectThenDisconnectByClicks) {
  HelperDaemon daemon(DaemonMode::Prefixed);
  daemon.start();
  // The floating column shows where the program cannot float its own buttons; the window
  // itself stays on the virtual X display.
  ::setenv("SKELVAN_HELPER_ROOT", daemon.prefix().c_str(), 1);
  ::setenv("WAYLAND_DISPLAY", "wayland-home-e2e", 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("LANGUAGE", "en", 1);
  gtk_e2e::Program program(
      GetParam() ? std::vector<std::string>{"--dark"} : std::vector<std::string>{}, {},
      HOME_TEST_PROGRAM);
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("GDK_BACKEND");
  ASSERT_TRUE(program.waitForLine("state disconnected", 30s)) << describe(program);
  std::string window;
  ASSERT_TRUE(gtk_e2e::waitUntil([&] { return !(window = gtk_e2e::findWindow()).empty(); }, 30s));
  std::this_thread::sleep_for(1s);
  const Rect whole = gtk_e2e::windowGeometry(window);
  const unsigned primary = colour(program, "primary");
  const unsigned tonal = colour(program, "tonal");

  // The filled Connect button is the widest run of the primary colour.
  Screenshot idle(shot("disconnected"));
  const auto connect = idle.widestRun(whole, primary);
  ASSERT_TRUE(connect && connect->width > 60) << "the Connect button";
  EXPECT_LT(idle.share(whole, kStatusGreen, 6), 0.0005) << "no green status icon yet";
  clickAndLeave(connect->centerX(), connect->y);

  // The program gets the start five seconds after the click: meanwhile both controls are busy.
  ASSERT_TRUE(program.waitForLine("busy true", 10s)) << describe(program);
  Screenshot running(shot("connecting"));
  const auto stillFilled = running.widestRun(whole, primary);
  EXPECT_TRUE(!stillFilled || stillFilled->width < connect->width / 2)
      << "the Connect button is disabled";
  EXPECT_GT(running.share(whole, kFloatingBusy, 10), 0.0002) << "the floating button is busy";
  clickAndLeave(connect->centerX(), connect->y);

  ASSERT_TRUE(eventually(program, "state connected", 1)) << describe(program);
  ASSERT_TRUE(program.waitForLine("busy false", 10s));
  EXPECT_EQ(count(program, "start "), 1) << "the second click started nothing";
  EXPECT_EQ(HelperClient(daemon.socketPath()).request("STATUS"), "OK\nconnected");

  // The status icon turns green and the Disconnect button, the widest tonal run, takes the
  // Connect button's place.
  std::optional<Rect> disconnect;
  ASSERT_TRUE(gtk_e2e::waitUntil(
      [&] {
        Screenshot up(shot("connected"));
        disconnect = up.widestRun(whole, tonal);
        return up.share(whole, kStatusGreen, 6) > 0.002 && disconnect && disconnect->width > 60;
      },
      10s));
  clickAndLeave(disconnect->centerX(), disconnect->y);

  ASSERT_TRUE(eventually(program, "state disconnected", 2)) << describe(program);
  EXPECT_EQ(HelperClient(daemon.socketPath()).request("STATUS"), "OK\ndisconnected");
  ASSERT_TRUE(gtk_e2e::waitUntil(
      [&] {
        Screenshot down(shot("disconnected-again"));
        const auto again = down.widestRun(whole, primary);
        return again && again->width > 60 && down.share(whole, kStatusGreen, 6) < 0.0005;
      },
      10s))
      << "Connect is back and the icon is no longer green";
}

INSTANTIATE_TEST_SUITE_P(Themes, HomeConnectTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
