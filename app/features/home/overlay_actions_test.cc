// Pending overlay actions and shared items, as a program that keeps them hands them over: the
// channel is scripted, the capture and file sides are recorded.

#include "app/features/home/overlay_actions.h"

#include <gtest/gtest.h>

#include "app/features/home/home_layout.h"
#include "app/features/home/home_test_fixture.h"
#include "app/features/home/overlay_workers.h"
#include "app/features/premium/account_slot.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Return;

// In "fs_toggle::a::b" only the first separator splits, so later ones stay in the slot.
// "::connect" has its only separator at index 0 and stays whole as the word. "repair::" splits
// into a word and an empty slot, which stands for the active one.
TEST(OverlayActionText, SplitsAtTheFirstSeparatorAfterTheFirstCharacter) {
  struct Case {
    const char* text;
    OverlayActionText split;
  };
  const Case cases[] = {
      {"connect", {"connect", ""}},
      {"connect::c0ffee", {"connect", "c0ffee"}},
      {"fs_toggle::a::b", {"fs_toggle", "a::b"}},
      {"::connect", {"::connect", ""}},
      {"repair::", {"repair", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitOverlayAction(c.text), c.split) << c.text;
}

// Answers from fields that a test sets beforehand and logs calls in `did`, in order, as a short
// word and the arguments. The overrides that just return log nothing, so an exact comparison of
// `did` says nothing about them. Sync wakes go to `woken`, which lets a test check them apart from
// the other work.
class RecordingWorkers : public OverlayWorkers {
 public:
  // Feeds both folderOf and ensureActiveRoot: once reset, the first gives none and the second an
  // empty string.
  std::optional<std::string> folder = "/srv/notes-root";
  int clipboardFiles = 0;
  int photos = 0;
  bool recording = false;
  bool serverRuns = false;
  std::optional<std::string> picked;
  std::vector<std::string> woken;
  std::vector<std::string> did;

  ui::Task<bool> textNote(ui::SafeContext, std::string slot) override {
    did.push_back("textNote " + slot);
    co_return false;
  }
  ui::Task<void> voiceToggle(ui::SafeContext, std::string) override { co_return; }
  ui::Task<void> clipboardToNotes(ui::SafeContext, std::string) override { co_return; }
  ui::Task<void> screenshot(ui::SafeContext, std::string) override { co_return; }
  ui::Task<void> recordToggle(ui::SafeContext, std::string) override { co_return; }
  bool screenRecording() const override { return false; }
  bool voiceRecording() const override { return recording; }
  std::optional<std::string> folderOf(const std::string&) override { return folder; }
  void wakeSync(const std::string& slot) override { woken.push_back(slot); }
  ui::Task<int> saveClipboardToNotes(std::string root) override {
    did.push_back("clipboard " + root);
    co_return clipboardFiles;
  }
  ui::Task<bool> startVoiceNote(std::string) override {
    recording = true;
    co_return true;
  }
  // Builds the path from `root` alone and does not ask whether a recording was running.
  ui::Task<std::optional<std::string>> stopVoiceNote(std::string root) override {
    recording = false;
    co_return root + "/#notes/voice.m4a";
  }
  std::string voiceLastError() const override { return ""; }
  ui::Task<int> shootPhotos(ui::SafeContext, std::string root) override {
    did.push_back("photos " + root);
    co_return photos;
  }
  // Flips first and then answers with the new state, so the first call in a test returns true.
  ui::Task<bool> toggleFileServer(std::string) override {
    serverRuns = !serverRuns;
    co_return serverRuns;
  }
  ui::Task<bool> toggleRemoteAccess(std::string) override {
    did.push_back("remote");
    co_return true;
  }
  ui::Task<std::string> ensureActiveRoot() override { co_return folder.value_or(""); }
  // `picked` starts empty, which plays a picker closed without a choice; `incoming` is logged so
  // that the announced number of items can be checked.
  ui::Task<std::optional<std::string>> pickShareFolder(ui::SafeContext, std::string root,
                                                       int incoming) override {
    did.push_back("pick " + root + " " + std::to_string(incoming));
    co_return picked;
  }
  // Reports every file as arrived. "-" in the log means no target was given, which keeps that case
  // apart from a target that is an empty string.
  ui::Task<int> importSharedFiles(std::vector<std::string> files,
                                  std::optional<std::string> target) override {
    did.push_back("files " + std::to_string(files.size()) + " " + target.value_or("-"));
    co_return int(files.size());
  }
  ui::Task<int> importSharedText(std::string text, std::optional<std::string> target) override {
    did.push_back("text " + text + " " + target.value_or("-"));
    co_return 1;
  }
};

class OverlayActionsTest : public HomeFixture {
 protected:
  OverlayActionsTest() {
    addServer(nlServer());
    select("nl");
  }

  // The recorder is put in place before the provider is invalidated, because the next read builds
  // the provider's value again.
  void withWorkers() {
    overlayWorkers_ = workers_;
    container().invalidate(overlayWorkersProvider);
  }
  // The program keeps `action`, and whether an overlay button opened the window.
  void pending(const char* action, bool openedByOverlay = false) {
    // Each call scripts exactly one answer on each of the two methods, and both must be used up or
    // the test fails. A test that takes several actions therefore calls this once before each
    // take().
    EXPECT_CALL(platform().method(kVpnChannel, "consumePendingOverlayAction"), Call)
        .WillOnce(Return(ui::Value(action)));
    EXPECT_CALL(platform().method(kVpnChannel, "consumeOverlayOpenedApp"), Call)
        .WillOnce(Return(ui::Value(openedByOverlay)));
  }
  // Finds the context through a widget of the home layout, so the layout must have been shown
  // first.
  ui::SafeContext home() {
    return ui::SafeContext(tester_.element(tester_.key(ui::Key("home-status-label"))));
  }
  // Waits for the action to end, so it suits only actions that ask nothing on the way. The pump
  // afterwards builds the frame in which a new route or message can be seen.
  void take() {
    show(HomeLayout());
    finish(consumeOverlayAction(home()));
    tester_.pump();
  }
  // Collected from the start of the test, oldest first. Tests that take several actions compare
  // the count before and after instead of expecting a fixed list.
  std::vector<std::string> toasts() {
    std::vector<std::string> found;
    for (const auto& call : platform().calls()) {
      if (call.method == "showToast")
        found.push_back(call.args.asMap().find("message")->asString());
    }
    return found;
  }
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }

  std::shared_ptr<RecordingWorkers> workers_ = std::make_shared<RecordingWorkers>();
};

TEST_F(OverlayActionsTest, TheDesktopProgramKeepsNothingSoNothingHappens) {
  show(HomeLayout());
  finish(consumeOverlayAction(home()));
  finish(consumeSharedItems(home()));
  settle();
  // Listening, reading the status and the consume calls are the whole permitted list; a started
  // tunnel, a toast or a window sent back would fail here.
  for (const auto& call : platform().calls()) {
    EXPECT_TRUE(call.method == "listen" || call.method == "getStatus" ||
                call.method.starts_with("consume"))
        << call.method;
  }
}

TEST_F(OverlayActionsTest, ConnectSwitchesToTheNamedSlotFirst) {
  const std::string active = repo().getOrCreateClientId();
  const std::string other = finish(repo().addAccountSlot());
  // Makes the first slot active again, so that finding the other one active later proves that the
  // action switched.
  finish(repo().switchActiveSlot(active));
  pending(("connect::" + other).c_str());
  take();
  ASSERT_TRUE(until([&] { return callsOf("startVpn") == 1; }));
  // The stored slot, the provider the screens read and the recorded owner of the tunnel must all
  // name the same slot after the switch.
  EXPECT_EQ(repo().getOrCreateClientId(), other);
  EXPECT_EQ(container().read(activeSlotIdProvider), other);
  EXPECT_EQ(repo().getVpnOwnerSlot(), other);

  // The other slot is still active from the first half, so a plain "connect" must start the tunnel
  // there and not fall back to the first slot.
  pending("connect");
  take();
  ASSERT_TRUE(until([&] { return callsOf("startVpn") == 2; }));
  EXPECT_EQ(repo().getOrCreateClientId(), other) << "no slot named: the active one";
}

TEST_F(OverlayActionsTest, ConnectOverAnotherSlotsTunnelAsksAndKeepsTheWindow) {
  const std::string active = repo().getOrCreateClientId();
  const std::string other = finish(repo().addAccountSlot());
  finish(repo().switchActiveSlot(active));
  // The tunnel belongs to one slot while another is active, which is the conflict that raises the
  // question.
  finish(repo().setVpnOwnerSlot(other));
  show(HomeLayout());
  tunnel("connected");
  pending("connect", true);
  // Started without waiting, since the action stays suspended until the dialog is answered; take()
  // would wait for its end before anything could tap Cancel.
  auto done = ui::start(consumeOverlayAction(home()));
  ASSERT_TRUE(
      until([&] { return tester_.exists(tester_.textContaining("is currently connected")); }));
  tester_.tap(tester_.text("Cancel"));
  ASSERT_TRUE(until([&] { return done.isCompleted(); }));
  // The overlay did open the window, yet a declined question leaves it in front and starts
  // nothing.
  EXPECT_EQ(callsOf("moveTaskToBack"), 0u);
  EXPECT_EQ(callsOf("startVpn"), 0u);
}

TEST_F(OverlayActionsTest, AnOverlaysActionIsToldByToastAndSendsTheWindowBack) {
  struct Case {
    const char* action;
    bool openedByOverlay;
    bool toast;
    bool sentBack;
  };
  // The same "repair" differs by who opened the window: a toast and a return to the back for an
  // overlay, neither in the app. "open" and "file_server" keep the window because it is what they
  // ask for. An unknown word, "::repair" included, sends the window back without a toast.
  const Case cases[] = {
      {"repair", true, true, true},    {"repair", false, false, false},
      {"open", true, false, false},    {"file_server", true, false, false},
      {"nonsense", true, false, true}, {"::repair", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.openedByOverlay ? " by overlay" : " in app"));
    const std::size_t toastsBefore = toasts().size();
    const std::size_t backBefore = callsOf("moveTaskToBack");
    pending(c.action, c.openedByOverlay);
    take();
    settle();
    const bool told = toasts().size() > toastsBefore;
    EXPECT_EQ(told, c.toast);
    if (told) EXPECT_EQ(toasts().back(), "Couldn't repair — server unavailable.");
    // In the app the same words appear on the screen instead of in a toast, so the clock is moved
    // in small steps until they show.
    if (std::string(c.action) == "repair" && !c.openedByOverlay) {
      EXPECT_TRUE(until([&] {
        tester_.pump(200ms);
        return shows("Couldn't repair — server unavailable.");
      }));
    }
    EXPECT_EQ(callsOf("moveTaskToBack") > backBefore, c.sentBack);
    tester_.pump(5s);
  }
  pending("file_server");
  take();
  EXPECT_EQ(router_->location(), "/quick-settings");
}

TEST_F(OverlayActionsTest, NotesAndPhotosNeedAFolderAndWakeTheSyncOnlyForNewFiles) {
  withWorkers();
  pending("notes_paste", true);
  take();
  settle();
  // `clipboardFiles` is still 0 here, so the paste succeeds with nothing written: the user is
  // told, the window goes back and no sync is woken.
  EXPECT_EQ(toasts(), std::vector<std::string>{"Clipboard is empty"});
  EXPECT_EQ(callsOf("moveTaskToBack"), 1u);
  EXPECT_TRUE(workers_->woken.empty());

  workers_->clipboardFiles = 2;
  pending("notes_paste");
  take();
  EXPECT_TRUE(until([&] {
    tester_.pump(500ms);
    return shows("Pasted: 2");
  }));
  // Two files in one paste make a single wake, not one for each file.
  EXPECT_EQ(workers_->woken.size(), 1u);

  // Both words lead to the same camera call and the same message, with the slot's folder as the
  // root.
  for (const char* word : {"photo_scan", "photo_shot"}) {
    SCOPED_TRACE(word);
    workers_->photos = 3;
    pending(word);
    take();
    EXPECT_TRUE(until([&] {
      tester_.pump(500ms);
      return shows("Added: 3");
    }));
    EXPECT_EQ(workers_->did.back(), "photos /srv/notes-root");
    tester_.pump(5s);
  }

  // Without a folder the window stays, whoever opened it.
  workers_->folder.reset();
  // The first paste has already sent the window back once, so the check compares counts instead of
  // expecting zero.
  const std::size_t backBefore = callsOf("moveTaskToBack");
  pending("photo_scan", true);
  take();
  EXPECT_TRUE(until([&] {
    tester_.pump(500ms);
    return shows("No folder selected");
  }));
  EXPECT_EQ(callsOf("moveTaskToBack"), backBefore);
}

TEST_F(OverlayActionsTest, FileServerSwitchesOpenQuickSettingsAndTellTheOutcome) {
  withWorkers();
  pending("fs_toggle");
  take();
  EXPECT_EQ(router_->location(), "/quick-settings");
  // The recorded server starts out stopped, so this toggle turns it on.
  EXPECT_TRUE(until([&] { return shows("Access on"); }));
  router_->go("/");
  tester_.pump(5s);
  pending("remote_toggle");
  take();
  EXPECT_EQ(workers_->did.back(), "remote");
  EXPECT_TRUE(until([&] {
    tester_.pump(500ms);
    return shows("Worldwide access is on");
  }));
}

TEST_F(OverlayActionsTest, SharedTextLandsInTheRootAndAClosedPickerImportsNothing) {
  withWorkers();
  // The two answers are handed out in order: text alone without a picker, then two files and a
  // text with one.
  EXPECT_CALL(platform().method(kVpnChannel, "consumePendingSharedItems"), Call)
      .WillOnce(Return(ui::Value(ui::Map{{"chooseFolder", false}, {"text", "hello"}})))
      .WillOnce(Return(ui::Value(ui::Map{{"chooseFolder", true},
                                         {"files", ui::List{"/tmp/a.jpg", "/tmp/b.jpg"}},
                                         {"text", "note"}})));
  show(HomeLayout());
  finish(consumeSharedItems(home()));
  tester_.pump();
  // The file import is called even with an empty list, and its 0 plus the 1 from the text gives
  // the total in "Added to folder: 1". No picker was asked for, so both go without a target.
  EXPECT_EQ(workers_->did, (std::vector<std::string>{"files 0 -", "text hello -"}));
  EXPECT_EQ(router_->location(), "/quick-settings");
  EXPECT_TRUE(shows("Added to folder: 1"));

  router_->go("/");
  tester_.pump();
  // Emptied so that the exact comparison below covers the second share alone.
  workers_->did.clear();
  finish(consumeSharedItems(home()));
  // Two files and one text make the 3 announced to the picker. It closes without a choice, so no
  // import follows, the window goes back and no toast is sent.
  EXPECT_EQ(workers_->did, (std::vector<std::string>{"pick /srv/notes-root 3"}));
  EXPECT_EQ(callsOf("moveTaskToBack"), 1u);
  EXPECT_TRUE(toasts().empty());
}

}  // namespace
}  // namespace app::testing
