/*
 * Checks the account hand-off against a recorded tunnel: what the question says, which native
 * calls follow, and who owns the tunnel afterwards. The fixture selects a server and shows an
 * empty page whose element serves as the asking context. Each test records another slot as owner,
 * starts the hand-off, answers the question and pumps until the future completes.
 */
#include "app/features/home/vpn_handoff.h"

#include <gtest/gtest.h>

#include "app/features/home/home_fixture.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"

namespace app {
namespace {

class VpnHandoffTest : public testing::HomeFixture {
 protected:
  VpnHandoffTest() {
    addServers({testing::nlServer()});
    // The connect after a switch needs a selected server.
    select("nl");
    show(ui::Scaffold({.body = ui::SizedBox(), .key = ui::Key("page")}));
  }

  // Another slot's tunnel is up: recorded as its owner, and reported connected.
  void otherSlotConnected(const std::string& owner) {
    finish(repo().setVpnOwnerSlot(owner));
    tunnel("connected");
  }

  // Returns with the question on screen and the future still pending, so that a test can answer
  // it.
  ui::Future<bool> handoff(const std::string& owner) {
    auto answer =
        ui::start(confirmAndHandoffVpn(tester_.element(tester_.key("page")), container(), owner));
    tester_.pump();
    return answer;
  }
  // Pumps on each turn, because the hand-off needs both the loop and the widget tree to move on.
  bool ended(ui::Future<bool>& answer) {
    return tester_.loop().runUntil([&] {
      tester_.pump();
      return answer.isCompleted();
    });
  }
};

TEST_F(VpnHandoffTest, SwitchStopsTheOtherSlotsTunnelAndConnectsThisSlotAfresh) {
  const std::string active = repo().getOrCreateClientId();
  const std::string other = finish(repo().addAccountSlot());
  finish(repo().updateSlotMeta(other, "anna@example.org"));
  // Makes the first slot active again whatever adding the other one did, so that the owner and the
  // active slot differ.
  finish(repo().switchActiveSlot(active));
  otherSlotConnected(other);

  auto answer = handoff(other);
  EXPECT_TRUE(tester_.exists(tester_.text("VPN is on another account")));
  EXPECT_TRUE(tester_.exists(tester_.text(
      "Account anna@example.org is currently connected. Disconnect it and connect this one?")));
  // Nothing may be stopped before the user has answered.
  EXPECT_TRUE(callsOf("stopVpn").empty());

  tester_.tap(tester_.text("Switch"));
  ASSERT_TRUE(ended(answer));
  EXPECT_TRUE(answer.await_resume());
  EXPECT_EQ(callsOf("stopVpn").size(), 1u);
  ASSERT_EQ(callsOf("startVpn").size(), 1u);
  // The start call must carry the active slot's id, not that of the slot just stopped.
  EXPECT_EQ(callsOf("startVpn")[0].args.asMap().find("ownerSlot")->asString(), active);
  EXPECT_EQ(repo().getVpnOwnerSlot(), active);
  EXPECT_EQ(choice_->reprovisioned, std::vector<std::string>{"nl"}) << "a fresh configuration";
  EXPECT_FALSE(repo().getManualStop());
}

TEST_F(VpnHandoffTest, ASwitchStillConnectsThisSlotWhenTheAskingPageLeavesMeanwhile) {
  const std::string active = repo().getOrCreateClientId();
  const std::string other = finish(repo().addAccountSlot());
  finish(repo().switchActiveSlot(active));
  otherSlotConnected(other);

  auto answer = handoff(other);
  tester_.tap(tester_.text("Switch"));
  // Removes the page whose context asked the question; the connect must still follow the
  // disconnect.
  tester_.pumpWidget(ui::SizedBox());  // while the other slot's tunnel stops
  ASSERT_TRUE(ended(answer));
  EXPECT_EQ(callsOf("stopVpn").size(), 1u);
  ASSERT_EQ(callsOf("startVpn").size(), 1u) << "the hand-off stopped halfway";
  EXPECT_EQ(repo().getVpnOwnerSlot(), active);
}

TEST_F(VpnHandoffTest, AnUnknownOwnerIsNamedByItsIdAndCancelOrDismissalStopsNothing) {
  const std::string gone = "5d1c0f7e-0000-4000-8000-00000000abcd";
  otherSlotConnected(gone);
  // The cancel button and a tap on the barrier must give the same false answer. The second round
  // also shows that the first left the owner and tunnel unchanged.
  for (bool byBarrier : {false, true}) {
    SCOPED_TRACE(byBarrier);
    auto answer = handoff(gone);
    EXPECT_TRUE(tester_.exists(tester_.text(
        "Account " + gone + " is currently connected. Disconnect it and connect this one?")));
    if (byBarrier) {
      tester_.tapBarrier();
    } else {
      tester_.tap(tester_.text("Cancel"));
    }
    ASSERT_TRUE(ended(answer));
    EXPECT_FALSE(answer.await_resume());
  }
  // Checked after both rounds, so neither way of declining may have made a call.
  EXPECT_TRUE(callsOf("stopVpn").empty());
  EXPECT_TRUE(callsOf("startVpn").empty());
  EXPECT_EQ(repo().getVpnOwnerSlot(), gone);
}

}  // namespace
}  // namespace app
