// The capture actions over a real settings file and the slot's real file server and folder,
// with the desktop program faked on the tester's loop.

#include "app/features/home/capture_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/storage/routing_repository.h"
#include "app/features/fileserver/file_server_settings.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/vpn_side_fixture.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/app_side_overrides.h"
#include "app/test_support/fake_program_side.h"
#include "app/test_support/temp_dir.h"
#include "platform/audio_recorder/audio_recorder.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/testing/fake_platform.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyNumber;

// A file that cannot be opened reads as an empty string, so a missing note fails the comparison
// with its expected text instead of throwing.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CaptureActionsTest : public ::testing::Test {
 protected:
  // The program's channel is served before the app is pumped, so that calls made while the first
  // frame is built already find it.
  CaptureActionsTest() {
    platform().serve(kVpnChannel);
    // Any number of calls passes here, none included. A test that cares counts them afterwards
    // with systemMessages().
    EXPECT_CALL(platform().method(kVpnChannel, "notifySystemMessage"), Call).Times(AnyNumber());
    tester_.pumpWidget(ui::App({.locale = ui::Locale{"en", ""},
                                .delegates = {std::make_shared<AppLocalizationsDelegate>()},
                                .router = &router_}));
    tester_.pump();
  }
  // Takes the app off the screen and lets thirty seconds pass on the tester's clock while the
  // members still exist, so that work left waiting on a timer does not run into a half-destroyed
  // fixture.
  ~CaptureActionsTest() override {
    tester_.pumpWidget(ui::SizedBox());
    tester_.pump(std::chrono::seconds(30));
  }

  template <class T>
  T finish(ui::Future<T> done) {
    // Pumps a frame at every check, because an action may be waiting for something that only a
    // frame brings. If the loop gives up first, the throw fails the test instead of letting an
    // unfinished future be read.
    if (!tester_.loop().runUntil([&] {
          tester_.pump();
          return done.isCompleted();
        })) {
      throw std::logic_error("the task did not end");
    }
    return done.await_resume();
  }
  // Stores only the path, under the key scoped to the active slot's id. No directory is made here,
  // so the notes folder that a test later reads has to come from the action itself.
  void serveFolder() {
    auto repo = tester_.container().read(routingRepositoryProvider);
    const std::string slot = repo->getOrCreateClientId();
    finish(
        ui::start(side_.store->setString(repo->scopedKeyFor(fskeys::kRoot, slot), root_.string())));
  }
  // Finds its element by the text of the one route, so it works only while that page is in the
  // tree.
  ui::SafeContext page() { return ui::SafeContext(tester_.element(tester_.text("Notes page"))); }
  std::shared_ptr<OverlayActions> actions(bool background = false) {
    return makeOverlayActions(tester_.container(), background);
  }
  // Writes a note named `name` through the editor that the action opened.
  bool writeNote(const std::string& name, const std::string& text) {
    auto workers = actions();
    // Started but not finished yet: the task stays open until the editor is saved, so the fields
    // are filled in between this line and finish().
    auto noting = ui::start(workers->textNote(page(), ""));
    // This frame builds the editor; without it the finders below would have no fields to fill.
    tester_.pump();
    tester_.enterText(tester_.key(ui::Key("text-note-text")), text);
    tester_.enterText(tester_.key(ui::Key("text-note-name")), name);
    tester_.tap(tester_.tooltip("Save"));
    return finish(std::move(noting));
  }
  // Counts over the whole test so far, each matching call adding one.
  std::size_t systemMessages() {
    std::size_t n = 0;
    for (const auto& call : platform().calls()) n += call.method == "notifySystemMessage";
    return n;
  }
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }
  ui::FakePlatform& platform() { return tester_.platform(); }

  TempDir dir_{"capture-actions"};
  fs::path root_ = dir_.path() / "served";
  ui::WidgetTester tester_{
      {.overrides = appSideOverrides(side_.store, side_.channel,
                                     {platformMessengerProvider.overrideWith([this](ui::Ref&) {
                                       // Runs when the provider is read, not here: tester_ is
                                       // still being built at this point and has no messenger to
                                       // give.
                                       return &tester_.platform().messenger();
                                     })})}};
  FakeProgramSide side_{dir_.path(), tester_.platform().messenger()};
  ui::Router router_{{.routes = {{"/", [](ui::BuildContext&, const ui::RouteState&) {
                                    return ui::Text("Notes page");
                                  }}}}};
};

// Both notes ask for the same name. The first keeps idea.txt with its text, and the second gets a
// number before the extension, idea (2).txt. With the window in front, the desktop is told
// nothing.
TEST_F(CaptureActionsTest, ATextNoteLandsInTheNotesFolderAndNeverReplacesAnother) {
  serveFolder();
  ASSERT_TRUE(writeNote("idea.txt", "first"));
  EXPECT_TRUE(shows("Note saved to «#notes»"));
  ASSERT_TRUE(writeNote("idea.txt", "second"));
  EXPECT_EQ(readFile(root_ / "#notes" / "idea.txt"), "first");
  EXPECT_EQ(readFile(root_ / "#notes" / "idea (2).txt"), "second");
  EXPECT_EQ(systemMessages(), 0u);
}

TEST_F(CaptureActionsTest, WithoutAFolderEveryActionSaysSoAndWritesNothing) {
  using Action = ui::Task<void> (OverlayActions::*)(ui::SafeContext, std::string);
  // These four share one signature and so fit one table; textNote returns a bool and is checked on
  // its own below.
  for (Action action : {&OverlayActions::screenshot, &OverlayActions::recordToggle,
                        &OverlayActions::voiceToggle, &OverlayActions::clipboardToNotes}) {
    auto workers = actions();
    finish(ui::start(((*workers).*action)(page(), "")));
    EXPECT_TRUE(shows("No folder selected"));
    // Lets the message of this round run out. A bar left on the screen could otherwise satisfy the
    // check for the next action.
    tester_.pump(std::chrono::seconds(10));
  }
  auto workers = actions();
  EXPECT_FALSE(finish(ui::start(workers->textNote(page(), ""))));
  // Not even the served folder itself may appear, let alone a file in it.
  EXPECT_FALSE(fs::exists(root_));
}

// The page given here could show a message, as the test above proves, so it is the background flag
// alone that sends this one to the desktop.
TEST_F(CaptureActionsTest, InTheBackgroundMessagesGoToTheDesktopInstead) {
  auto workers = actions(true);
  finish(ui::start(workers->screenshot(page(), "")));
  EXPECT_FALSE(shows("No folder selected"));
  EXPECT_EQ(systemMessages(), 1u);
}

// The test sets up no answers on the audio recorder's channel, so the start fails although the
// slot has a folder.
TEST_F(CaptureActionsTest, AVoiceNoteThatCannotStartSaysSo) {
  serveFolder();
  auto workers = actions();
  finish(ui::start(workers->voiceToggle(page(), "")));
  EXPECT_FALSE(workers->voiceRecording());
  EXPECT_TRUE(shows("Could not record the voice note"));
}

TEST_F(CaptureActionsTest, OnlyTheSlotThatBeganAVoiceNoteEndsIt) {
  using ::testing::Return;
  platform().serve(platform::kAudioRecorderChannel);
  // Carries the path from the start call to the stop call, so that the faked recorder writes its
  // file where the action asked for it.
  std::string recording;
  // The return type is a reference because an expectation cannot be copied, and the caller goes on
  // to chain its answer.
  auto method = [&](const char* name) -> auto& {
    return EXPECT_CALL(platform().method(platform::kAudioRecorderChannel, name), Call);
  };
  method("create").WillRepeatedly(Return(ui::Value(std::int64_t{1})));
  method("hasPermission").WillRepeatedly(Return(ui::Value(true)));
  method("start").WillRepeatedly([&](const ui::Value& args) {
    recording = args.asMap().find("path")->asString();
    return ui::Value();
  });
  // Writes the file only at the stop, as the finished recording, and answers with the same path.
  method("stop").WillRepeatedly([&](const ui::Value&) {
    std::ofstream(recording) << "voice";
    return ui::Value(recording);
  });
  method("dispose").WillRepeatedly(Return(ui::Value()));
  serveFolder();
  const std::string own =
      tester_.container().read(routingRepositoryProvider)->getOrCreateClientId();

  auto workers = actions();
  // The empty slot stands for the active one. The last toggle names that slot by its id, so both
  // spellings must count as the same owner.
  finish(ui::start(workers->voiceToggle(page(), "")));
  ASSERT_TRUE(workers->voiceRecording());
  // A toggle from a slot that did not begin the recording must leave it running.
  finish(ui::start(workers->voiceToggle(page(), "another-slot")));
  EXPECT_TRUE(workers->voiceRecording());
  finish(ui::start(workers->voiceToggle(page(), own)));
  EXPECT_FALSE(workers->voiceRecording());
  EXPECT_TRUE(shows("Voice note saved to «#notes»"));
  std::size_t notes = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "#notes")) {
    // Adds one only for an .m4a file that holds the recorded text, so an empty or misnamed file
    // does not count.
    notes += entry.path().extension() == ".m4a" && readFile(entry.path()) == "voice";
  }
  EXPECT_EQ(notes, 1u);
}

}  // namespace
}  // namespace app::testing
