/*
 * Runs the headless entry points to their end on a loop with virtual time and checks which methods
 * they call on the host, in what order and with which arguments. A mocked platform plays the host,
 * while fakes for the slot files and the clipboard come in through provider overrides. The fakes
 * outlive a single run, so a test sets their answers before it and reads their records after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/headless_core.h"
#include "app/startup_services.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"

namespace app {
namespace {

using ::testing::Return;
using ::testing::Throw;
using ui::FakePlatform;

struct FakeSlotFiles : SlotFiles {
  // A slot without an entry here gets an empty path, which the paste test needs for its "No folder
  // selected" report.
  std::map<std::string, std::string> folders;
  // Three outcomes for a slot: true comes up, false does not, and no entry makes the start throw.
  std::map<std::string, bool> comesUp;
  std::vector<std::string> asked;
  std::string sharedFolder(std::string slot) override { return folders[slot]; }
  ui::Task<bool> bringUpRemoteAccess(std::string slot) override {
    // Recorded before the throw, so a failed attempt is counted as well.
    asked.push_back(slot);
    if (!comesUp.contains(slot)) throw std::runtime_error("no folder");
    co_return comesUp[slot];
  }
};

struct FakeClipboard : ClipboardNotes {
  std::vector<std::string> roots;
  ui::Task<int> saveToNotes(std::string root, std::string image, std::string text) override {
    // The three arguments are joined with blanks, so one string shows the folder and both names
    // that were passed.
    roots.push_back(root + " " + image + " " + text);
    // The fixed count comes back in the report as "Pasted: 2".
    co_return 2;
  }
};

class HeadlessEntryTest : public ::testing::Test {
 protected:
  HeadlessEntryTest() {
    // An entry point's core opens its VPN channels on this messenger, so both are set up before
    // any test body runs.
    platform_.serve("skelvan/vpn");
    platform_.eventChannel("skelvan/vpn_status");
  }

  // Writes a setting before the entry point opens the store.
  void setBool(const std::string& key, bool value) {
    // A store of its own that is gone when the function returns; the write is awaited, so the
    // entry point finds the value in the file.
    platform::SettingsStore store(dir_ / "settings.json");
    auto written = ui::start(store.setBool(key, value));
    ASSERT_TRUE(loop_.runUntil([&] { return written.isCompleted(); }));
  }

  // Each call makes a new host with a new secret store but the same two fakes, so a second run in
  // one test adds to the records of the first.
  HeadlessHost host() {
    return {.messenger = platform_.messenger(),
            .supportDirectory = dir_.path(),
            .overrides = {slotFilesProvider.overrideWithValue(std::shared_ptr<SlotFiles>(files_)),
                          clipboardNotesProvider.overrideWithValue(
                              std::shared_ptr<ClipboardNotes>(clipboard_))},
            .secrets = std::make_shared<platform::FakeSecretStore>()};
  }

  void run(ui::Task<void> entry) {
    auto done = ui::start(std::move(entry));
    ASSERT_TRUE(loop_.runUntil([&] { return done.isCompleted(); }));
    done.await_resume();
  }

  std::vector<std::string> calls(const std::string& channel) {
    std::vector<std::string> found;
    for (const auto& call : platform_.calls()) {
      if (call.channel == channel) found.push_back(call.method);
    }
    return found;
  }

  testing::TempDir dir_{"headless"};
  ui::Loop loop_{ui::LoopClock::virtualTime};
  // Built on loop_, so it has to be declared after it.
  FakePlatform platform_{loop_};
  std::shared_ptr<FakeSlotFiles> files_ = std::make_shared<FakeSlotFiles>();
  std::shared_ptr<FakeClipboard> clipboard_ = std::make_shared<FakeClipboard>();
};

TEST_F(HeadlessEntryTest, NotesPasteReportsEachSlotThenAllDone) {
  // Only the second slot has a folder.
  files_->folders = {{"slot-b", "/home/me/Orvandel Connect slot"}};
  platform_.serve("skelvan/notes_paste");
  // The host names two slots and then answers with no value, which ends the round of questions.
  EXPECT_CALL(platform_.method("skelvan/notes_paste", "getSlot"), Call)
      .WillOnce(Return(ui::Value("")))
      .WillOnce(Return(ui::Value("slot-b")))
      .WillOnce(Return(ui::Value()));
  std::vector<ui::Value> reports;
  EXPECT_CALL(platform_.method("skelvan/notes_paste", "done"), Call)
      .WillRepeatedly([&](const ui::Value& args) {
        reports.push_back(args);
        return ui::Value();
      });
  EXPECT_CALL(platform_.method("skelvan/notes_paste", "allDone"), Call)
      .WillOnce(Return(ui::Value()));

  run(notesPasteMain(host()));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], ui::Value(ui::Map{{"saved", 0}, {"message", "No folder selected"}}));
  EXPECT_EQ(reports[1], ui::Value(ui::Map{{"saved", 2}, {"message", "Pasted: 2"}}));
  // One entry for two slots: the slot without a folder never reaches the clipboard.
  EXPECT_EQ(clipboard_->roots, std::vector<std::string>{"/home/me/Orvandel Connect slot jpg txt"});
  EXPECT_EQ(calls("skelvan/notes_paste"),
            (std::vector<std::string>{"getSlot", "done", "getSlot", "done", "getSlot", "allDone"}));
}

TEST_F(HeadlessEntryTest, OverlayActionEndsWithDoneWhateverTheWord) {
  // The last word is no known action, and the run must still report its end.
  for (const char* word : {"repair", "change_server", "anything"}) {
    SCOPED_TRACE(word);
    platform_.serve("skelvan/overlay_action");
    EXPECT_CALL(platform_.method("skelvan/overlay_action", "getAction"), Call)
        .WillOnce(Return(ui::Value(word)));
    EXPECT_CALL(platform_.method("skelvan/overlay_action", "done"), Call)
        .WillOnce(Return(ui::Value()));
    run(overlayActionMain(host()));
  }
  // The platform keeps the calls of all three rounds, so the pair appears three times.
  EXPECT_EQ(
      calls("skelvan/overlay_action"),
      (std::vector<std::string>{"getAction", "done", "getAction", "done", "getAction", "done"}));
}

TEST_F(HeadlessEntryTest, RemoteAutostartWithoutFlaggedSlotsIsIdle) {
  platform_.serve("skelvan/remote_autostart");
  EXPECT_CALL(platform_.method("skelvan/remote_autostart", "idle"), Call)
      .WillOnce(Return(ui::Value()));
  run(remoteAutoStartMain(host()));
  // No autostart flag was written, so no slot may even be tried.
  EXPECT_TRUE(files_->asked.empty());
  EXPECT_EQ(calls("skelvan/remote_autostart"), std::vector<std::string>{"idle"});
}

TEST_F(HeadlessEntryTest, RemoteAutostartCountsTheSlotsThatCameUp) {
  setBool("skelvan.app.remote_access_autostart.v1", true);
  platform_.serve("skelvan/remote_autostart");
  // Holds the argument of the latest report, be it "started" with a count or "failed" with a text,
  // so one variable shows which way a run ended.
  ui::Value started;
  EXPECT_CALL(platform_.method("skelvan/remote_autostart", "started"), Call)
      .WillRepeatedly([&](const ui::Value& args) {
        started = args;
        return ui::Value();
      });
  EXPECT_CALL(platform_.method("skelvan/remote_autostart", "failed"), Call)
      .WillRepeatedly([&](const ui::Value& args) {
        started = args;
        return ui::Value();
      });
  run(remoteAutoStartMain(host()));
  ASSERT_EQ(files_->asked.size(), 1u) << "the legacy slot is flagged";
  // The fake has no answer for the slot yet and throws; the entry point has to turn that into a
  // report instead of passing it on.
  EXPECT_EQ(started, ui::Value("ни один слот не поднялся")) << "its start failed";

  // The slot's id is taken from the record of the first run, so the test need not know it.
  files_->comesUp[files_->asked[0]] = true;
  run(remoteAutoStartMain(host()));
  EXPECT_EQ(started, ui::Value(1));
}

}  // namespace
}  // namespace app
