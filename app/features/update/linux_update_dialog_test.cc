/*
 * Drives the update dialog through a real HTTP download from a loopback server, with the platform
 * channel mocked. Tapping the button starts the run; the mocked updateStatus answer then decides
 * whether it stays at installing or finishes. Restarting is reduced to a counter, so success shows
 * as quits_ reaching 1.
 */
#include "app/features/update/linux_update_dialog.h"

#include <gtest/gtest.h>

#include "app/core/util/app_restarter.h"
#include "app/features/routing/routing_widget_fixture.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text.h"

namespace app {
namespace {

using ::testing::AnyNumber;
using ::testing::Return;

// A button that starts the run, a package site on loopback and a program that restarts into
// nothing but a count.
class LinuxUpdateDialogTest : public testing::RoutingWidgetFixture {
 protected:
  // The base is constructed before server_, so the override captures this and asks for the address
  // when the provider is read.
  LinuxUpdateDialogTest()
      : RoutingWidgetFixture(
            {updateSiteProvider.overrideWith([this](ui::Ref&) { return server_.baseUrl(); })}) {
    // Just "/p.deb" exists, with a body that begins as an ar archive, the container of .deb
    // packages. Other paths answer 404, which the failure test relies on.
    server_.setHandler([](const test_support::ReceivedRequest& request) {
      if (request.target != "/p.deb") return test_support::CannedReply{404, {}, ""};
      return test_support::CannedReply{200, {}, "!<arch>\npackage"};
    });
    // The quit callback counts instead of ending the test process.
    AppRestarter::configure({.executable = "/nonexistent/skelvan", .quit = [this] { ++quits_; }});
    show(ui::make<ui::Builder>([this](ui::BuildContext& context) {
      return ui::TextButton({.onPressed =
                                 [page = ui::SafeContext(context), this] {
                                   // info_ is read at the tap, so a test may change its url after
                                   // the fixture is built.
                                   ui::spawnFor(page, [this](ui::SafeContext c) {
                                     return startLinuxUpdate(c, info_);
                                   });
                                 },
                             .child = ui::Text("update")});
    }));
    settle();
  }
  // The widgets go first, while the members they use still exist. The quit callback captured this,
  // so it is replaced before the object is gone.
  ~LinuxUpdateDialogTest() override {
    tester_.pumpWidget(ui::SizedBox());
    AppRestarter::configure({.quit = [] {}});
  }

  // May be called again within a test: gmock tries the newest matching expectation first, so a
  // later "ok" takes over from "pending". AnyNumber keeps the older one from failing for too few
  // calls.
  void statusAnswers(const char* state) {
    EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "applyUpdate"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(ui::Value("started")));
    EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "updateStatus"), Call)
        .Times(AnyNumber())
        .WillRepeatedly(Return(ui::Value(state)));
  }
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }

  test_support::LoopbackHttpServer server_{std::nullopt};
  // Declared after server_, whose address it needs.
  UpdateInfo info_{.versionName = "2.2.78", .url = server_.baseUrl() + "/p.deb"};
  int quits_ = 0;
};

TEST_F(LinuxUpdateDialogTest, TheDialogStaysUpWhileInstallingAndTheProgramRestarts) {
  // "pending" holds the run in the installing stage while the test tries to close the dialog.
  statusAnswers("pending");
  tester_.tap(tester_.text("update"));
  tester_.pump();
  EXPECT_TRUE(shows("Updating to 2.2.78"));
  ASSERT_TRUE(waitFor([&] { return shows("Installing… the app will restart automatically."); }));
  tester_.tapBarrier();
  tester_.sendKey(ui::LogicalKey::escape);
  tester_.pump();
  EXPECT_TRUE(shows("Updating to 2.2.78")) << "neither a tap outside nor Escape closes it";

  statusAnswers("ok");
  ASSERT_TRUE(waitFor([&] { return quits_ == 1; }));
  EXPECT_TRUE(shows("Updating to 2.2.78")) << "up until the process ends";
}

TEST_F(LinuxUpdateDialogTest, AFailedRunClosesTheDialogAndSaysSo) {
  // The 404 fails the run before any install, so no channel answers are set up here.
  info_.url = server_.baseUrl() + "/missing.deb";
  tester_.tap(tester_.text("update"));
  ASSERT_TRUE(waitFor([&] { return shows("Could not start the download"); }));
  EXPECT_FALSE(shows("Updating to 2.2.78"));
  EXPECT_EQ(quits_, 0);
}

}  // namespace
}  // namespace app
