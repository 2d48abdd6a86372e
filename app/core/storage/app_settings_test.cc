/*
 * Checks the settings kept beside the account slots: button flags, launch behaviour, global
 * options and the lists built for buttons and tray. Tests set values through the repository, or
 * write raw keys where a state has to come from outside it, and then compare getters, lists and
 * stored keys. Key names matter throughout: a bare name belongs to the legacy slot or to a global
 * value, and one with the "::a::" suffix to another slot. Reopening gives a new instance, which
 * the one-time flag migration needs in order to be seen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/storage/repository_fixture.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AppSettingsTest : public testing::RepositoryFixture {
 protected:
  // Three slots: the legacy one (active) and two more, with e-mails.
  void makeThreeSlots() {
    // A braced list is evaluated from left to right, so ids_ has the same order as the slot list,
    // with the legacy slot at index 0. The third slot gets no e-mail, which lets tests see what
    // stands in for a missing one.
    ids_ = {repo().getOrCreateClientId(), addInactiveSlot(), addInactiveSlot()};
    finish(repo().updateSlotMeta(ids_[0], "one@x.ru"));
    // The blanks are deliberate: the list keeps them, and code that reports the e-mail has to trim
    // it.
    finish(repo().updateSlotMeta(ids_[1], " two@x.ru "));
  }

  std::vector<std::string> ids_;
};

TEST_F(AppSettingsTest, FormerlyGlobalButtonFlagsSpreadToEverySlotOnce) {
  makeThreeSlots();
  // These bare names are the old global flags. No button getter has been called yet, so the
  // migration is still to come when the store is reopened.
  finish(store().setBool("skelvan.app.screenshot_button.v1", true));
  finish(store().setBool("skelvan.app.remote_floating_button.v1", false));
  reopen();

  for (const auto& id : ids_) EXPECT_TRUE(repo().getScreenshotButtonForSlot(id));
  // A global flag that was false, or was never stored, leaves no scoped key behind.
  EXPECT_FALSE(store().containsKey("skelvan.app.remote_floating_button.v1::a::" + ids_[1]));
  EXPECT_FALSE(store().containsKey("skelvan.app.floating_button.v1::a::" + ids_[1]));
  EXPECT_EQ(store().getBool("skelvan.app.floating_flags_migrated.v2"), true);

  // Marked as done: a later global flag is not spread again, even by a new instance.
  finish(repo().setScreenshotButtonForSlot(ids_[2], false));
  finish(store().setBool("skelvan.app.floating_button.v1", true));
  reopen();
  EXPECT_FALSE(repo().getScreenshotButtonForSlot(ids_[2]));
  EXPECT_FALSE(repo().getFloatingButtonForSlot(ids_[1]));
  // The legacy slot reads the bare key itself, so it sees the later value without any migration,
  // while the second slot stays off.
  EXPECT_TRUE(repo().getFloatingButtonForSlot(ids_[0]));
}

TEST_F(AppSettingsTest, OnlyOneSlotAutoConnectsAtLaunch) {
  makeThreeSlots();
  for (const auto& id : {ids_[1], ids_[2]}) {
    // Written as raw keys because the repository's own call would leave just one slot on, and this
    // test needs two at the start.
    finish(store().setBool(repo().scopedKeyFor("skelvan.app.auto_connect_on_launch.v1", id), true));
  }
  EXPECT_FALSE(repo().getAutoConnectOnLaunch());
  // The names come in list order: the second slot by its trimmed e-mail, the third by its id
  // because it has no e-mail.
  EXPECT_THAT(finish(repo().enableAutoConnectOnLaunchExclusive()),
              ElementsAre("two@x.ru", ids_[2]));
  EXPECT_TRUE(repo().getAutoConnectOnLaunch());
  for (const auto& id : {ids_[1], ids_[2]}) {
    EXPECT_EQ(store().getBool(repo().scopedKeyFor("skelvan.app.auto_connect_on_launch.v1", id)),
              false);
  }
  finish(repo().setAutoConnectOnLaunch());
  EXPECT_FALSE(repo().getAutoConnectOnLaunch());
}

TEST_F(AppSettingsTest, ButtonListsCountEverySlotAndNeedAFolderWhereTheyWriteFiles) {
  makeThreeSlots();
  // The bare key is the legacy slot's folder. The third slot gets its own, and the second has
  // none.
  finish(store().setString("fs_root", "/home/me/Orvandel Connect"));
  finish(store().setString("fs_root::a::" + ids_[2], "/srv/three"));
  finish(repo().setNotesButtonForSlot(ids_[0], true));
  finish(repo().setNotesButtonForSlot(ids_[1], true));  // no folder
  finish(repo().setRemoteFloatingButtonForSlot(ids_[1], true));
  finish(repo().setVoiceButtonForSlot(ids_[2], true));
  finish(repo().setFloatingButtonForSlot(ids_[1], true));
  finish(repo().setFloatingButtonForSlot(ids_[2], true));
  finish(repo().setVpnOwnerSlot(ids_[2]));

  // The second slot has the notes button on too, but it has no folder to write to and is left out.
  EXPECT_THAT(repo().notesTargetsByAccount(),
              ElementsAre(ui::Map{{"n", 1},
                                  {"path", "/home/me/Orvandel Connect"},
                                  {"clientId", ids_[0]},
                                  {"label", "one@x.ru"}}));
  // The remote button needs no folder, so the second slot appears with an empty path.
  EXPECT_THAT(repo().remoteFloatingSlots(),
              ElementsAre(ui::Map{{"n", 2}, {"clientId", ids_[1]}, {"path", ""}}));
  EXPECT_THAT(
      repo().voiceTargetsByAccount(),
      ElementsAre(ui::Map{{"n", 3}, {"path", "/srv/three"}, {"clientId", ids_[2]}, {"label", ""}}));
  // The entries are numbered 2 and 3 after their places in the full list, although the first slot
  // is missing here.
  EXPECT_THAT(repo().vpnFloatingSlots(),
              ElementsAre(ui::Map{{"n", 2}, {"clientId", ids_[1]}, {"owner", false}},
                          ui::Map{{"n", 3}, {"clientId", ids_[2]}, {"owner", true}}));
  EXPECT_THAT(repo().textNoteTargetsByAccount(), IsEmpty());
}

TEST_F(AppSettingsTest, ScreenshotsFallBackToTheLegacyFolderForTheActiveSlot) {
  const auto other = finish(repo().addAccountSlot());
  finish(repo().setScreenshotButton(true));
  // The button is on for the active slot, but neither that slot nor the bare key has a folder, so
  // there is nowhere to save.
  EXPECT_THAT(repo().screenshotTargetsByAccount(), IsEmpty());
  finish(store().setString("fs_root", "/legacy/root"));
  // The legacy folder is now used on behalf of the active slot. The entry is numbered 1 although
  // the slot is second in the list.
  EXPECT_THAT(
      repo().screenshotTargetsByAccount(),
      ElementsAre(ui::Map{{"n", 1}, {"path", "/legacy/root"}, {"clientId", other}, {"label", ""}}));
  // With a folder of its own the slot qualifies in the normal way, so the fallback drops out and
  // the number becomes 2.
  finish(store().setString("fs_root::a::" + other, "/own"));
  EXPECT_THAT(repo().screenshotTargetsByAccount(),
              ElementsAre(ui::Map{{"n", 2}, {"path", "/own"}, {"clientId", other}, {"label", ""}}));
}

TEST_F(AppSettingsTest, TrayListsEverySlot) {
  makeThreeSlots();
  // The list is written directly to give the first slot a label next to its e-mail. The three
  // slots then cover each outcome: the label, the e-mail in its place, and neither.
  finish(store().setString(
      "skelvan.accounts.list.v1",
      AccountSlot::encodeList(
          {{ids_[0], "one@x.ru", "Дом"}, {ids_[1], "two@x.ru", ""}, {ids_[2], "", ""}})));
  finish(repo().setVpnOwnerSlot(ids_[0]));
  finish(store().setBool("fs_running::a::" + ids_[1], true));
  finish(store().setBool("fs_remote_enabled::a::" + ids_[1], true));
  // Stored as off to show the difference from the other two slots, which have no such key and
  // count as on.
  finish(store().setBool("fs_sync_devices::a::" + ids_[2], false));
  EXPECT_THAT(repo().macUtilsTraySlots(), ElementsAre(ui::Map{{"n", 1},
                                                              {"clientId", ids_[0]},
                                                              {"label", "Дом"},
                                                              {"vpnOwner", true},
                                                              {"fsRunning", false},
                                                              {"fsRemote", false},
                                                              {"syncEnabled", true},
                                                              {"syncing", false}},
                                                      ui::Map{{"n", 2},
                                                              {"clientId", ids_[1]},
                                                              {"label", "two@x.ru"},
                                                              {"vpnOwner", false},
                                                              {"fsRunning", true},
                                                              {"fsRemote", true},
                                                              {"syncEnabled", true},
                                                              {"syncing", false}},
                                                      ui::Map{{"n", 3},
                                                              {"clientId", ids_[2]},
                                                              {"label", ""},
                                                              {"vpnOwner", false},
                                                              {"fsRunning", false},
                                                              {"fsRemote", false},
                                                              {"syncEnabled", false},
                                                              {"syncing", false}}));
}

TEST_F(AppSettingsTest, GlobalValuesWithTheirDefaultsAndRemovalRules) {
  // Nothing has been stored yet, so these are the defaults.
  EXPECT_TRUE(repo().getShowNotification());
  EXPECT_EQ(repo().getThemeMode(), "system");
  EXPECT_EQ(repo().pasteTextFormat(), "txt");
  EXPECT_EQ(repo().pasteImageFormat(), "jpg");
  EXPECT_EQ(repo().photoFit(), "fit");
  EXPECT_EQ(repo().getButtonsPlace(), "both");
  EXPECT_TRUE(repo().floatingButtonsAllowed());
  EXPECT_EQ(repo().getNotifiedSystemMessageId(), 0);

  finish(repo().setThemeMode("dark"));
  EXPECT_EQ(repo().getThemeMode(), "dark");
  finish(repo().setThemeMode("system"));
  EXPECT_EQ(repo().getThemeMode(), "system");
  // Going back to the default has to remove the key; the getter alone couldn't tell that from a
  // stored "system".
  EXPECT_FALSE(store().containsKey("skelvan.app.theme_mode.v1"));

  finish(repo().setAppLocale("de"));
  finish(repo().setAppLocale(std::nullopt));
  EXPECT_FALSE(store().containsKey("skelvan.app.locale.v1"));

  finish(repo().setDefaultCameraName("cam"));
  finish(repo().setDefaultCameraName(""));
  EXPECT_FALSE(store().containsKey("camera_default_name"));

  // A blank folder is not stored at all, while the next one keeps its outer blanks.
  finish(repo().setLastShareDir("  "));
  EXPECT_FALSE(store().containsKey("fs_last_share_dir"));
  finish(repo().setLastShareDir(" /home/me/in "));
  EXPECT_EQ(store().getString("fs_last_share_dir"), " /home/me/in ");

  finish(store().setString("skelvan.app.buttons_place.v1", "tray"));
  EXPECT_FALSE(repo().floatingButtonsAllowed());
}

TEST_F(AppSettingsTest, TheInAppButtonPositionIsExactlyTwoNumbers) {
  finish(repo().setInAppOverlayPos(12, 40.5));
  EXPECT_EQ(store().getStringList("skelvan.app.overlay_pos.v1"),
            (platform::StringList{"12.0", "40.5"}));
  EXPECT_EQ(repo().getInAppOverlayPos(), std::pair(12.0, 40.5));
  // One entry, three entries, a word and an empty text: each has to give no position at all.
  for (const auto& stored : {platform::StringList{"1"}, platform::StringList{"1", "2", "3"},
                             platform::StringList{"1", "x"}, platform::StringList{"1", ""}}) {
    finish(store().setStringList("skelvan.app.overlay_pos.v1", stored));
    EXPECT_EQ(repo().getInAppOverlayPos(), std::nullopt);
  }
}

}  // namespace
}  // namespace app
