// The voice note recorder's own rules, with the program's recorder scripted: what a refused
// microphone, a second press, an empty recording and a failed save leave behind. The real
// recording is tested with the program's plug-in and a sound server.

#include "app/core/util/voice_note_recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/util/private_temp.h"
#include "app/test_support/temp_dir.h"
#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::Throw;

// Scripts the platform's side so that a recording succeeds unless a test overrides a method. The
// start handler remembers the path it was given and the stop handler returns that same path. The
// members are declared in order of need: the loop before the platform built on it, and the
// platform before the recorder that takes its messenger.
class VoiceNoteRecorderTest : public ::testing::Test {
 protected:
  VoiceNoteRecorderTest() {
    ON_CALL(method("create"), Call).WillByDefault(Return(ui::Value(7)));
    ON_CALL(method("hasPermission"), Call).WillByDefault(Return(ui::Value(true)));
    ON_CALL(method("start"), Call).WillByDefault(Invoke([this](const ui::Value& args) {
      recording_ = args.find("path")->asString();
      return ui::Value();
    }));
    ON_CALL(method("stop"), Call).WillByDefault(Invoke([this](const ui::Value&) {
      return ui::Value(recording_);
    }));
    ON_CALL(method("dispose"), Call).WillByDefault(Return(ui::Value()));
  }

  ui::FakePlatform::MethodHandler& method(const char* name) {
    return platform_.method(platform::kAudioRecorderChannel, name);
  }
  // Runs a task on the virtual-time loop. One that is still waiting after the pump throws, so a
  // call that never ends fails the test instead of blocking it.
  template <typename T>
  T finish(ui::Task<T> task) {
    auto done = ui::start(std::move(task));
    loop_.pump();
    if (!done.isCompleted()) throw std::logic_error("the call did not end");
    return done.await_resume();
  }
  int calls(const std::string& name) const {
    // Each comparison adds 0 or 1.
    int n = 0;
    for (const auto& call : platform_.calls()) n += call.method == name;
    return n;
  }
  // What the program's recorder wrote before the stop.
  void recorded(const std::string& bytes) { std::ofstream(recording_, std::ios::binary) << bytes; }

  testing::TempDir dir_{"voice-note"};
  ui::Loop loop_{ui::LoopClock::virtualTime};
  ui::FakePlatform platform_{loop_};
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  VoiceNoteRecorder recorder_{platform_.messenger(), [this] { return now_; }};
  std::string recording_;
};

// The refusal comes after create and before start, so the recorder has to be disposed although it
// never recorded.
TEST_F(VoiceNoteRecorderTest, ARefusedMicrophoneSaysMicAndReleasesTheRecorder) {
  EXPECT_CALL(method("hasPermission"), Call).WillOnce(Return(ui::Value(false)));
  EXPECT_FALSE(finish(recorder_.start("a")));
  EXPECT_EQ(recorder_.lastError(), "mic");
  EXPECT_FALSE(recorder_.recording());
  EXPECT_EQ(calls("start"), 0);
  EXPECT_EQ(calls("dispose"), 1);
}

TEST_F(VoiceNoteRecorderTest, AFailedStartSaysWhyAndLeavesNoTemporaryFile) {
  // The path is remembered before the throw, so that the test can look for the file afterwards.
  // The second press falls back to the default handler and succeeds.
  EXPECT_CALL(method("start"), Call)
      .WillOnce(Invoke([this](const ui::Value& args) -> ui::Value {
        recording_ = args.find("path")->asString();
        throw ui::PlatformException("audio_recorder", "Connection refused");
      }))
      .WillRepeatedly(::testing::DoDefault());
  EXPECT_FALSE(finish(recorder_.start("a")));
  EXPECT_EQ(recorder_.lastError(), "Connection refused");
  EXPECT_FALSE(fs::exists(recording_));
  EXPECT_EQ(calls("dispose"), 1);
  // The next press tries afresh, with the error cleared.
  EXPECT_TRUE(finish(recorder_.start("a")));
  EXPECT_EQ(recorder_.lastError(), "");
}

// The second call returns true because a recording already runs; its slot "b" is dropped and the
// platform is not called again.
TEST_F(VoiceNoteRecorderTest, ASecondStartRecordsOnceAndKeepsTheFirstSlot) {
  EXPECT_TRUE(finish(recorder_.start("a")));
  EXPECT_TRUE(finish(recorder_.start("b")));
  EXPECT_EQ(recorder_.slot(), "a");
  EXPECT_EQ(calls("create"), 1);
  EXPECT_EQ(calls("start"), 1);
}

// Without a recorder the call returns before it reaches the platform or makes a folder.
TEST_F(VoiceNoteRecorderTest, AStopWithoutARecordingTouchesNothing) {
  EXPECT_EQ(finish(recorder_.stopAndSave(dir_.path())), std::nullopt);
  EXPECT_TRUE(platform_.calls().empty());
  EXPECT_FALSE(fs::exists(dir_ / "#notes"));
}

// The cases fail at different points: the size check, the root check and the making of the folder.
// The members were emptied before all of these, so the recorder is idle each time, and the
// temporary file is still there with its bytes.
TEST_F(VoiceNoteRecorderTest, WhatIsNotSavedStaysAndTheRecorderIsIdleAfterEveryStop) {
  struct Case {
    const char* what;
    std::string bytes;
    bool emptyRoot;
    bool notesIsAFile;
  };
  for (const Case& c :
       {Case{"empty recording", "", false, false}, Case{"empty root", "sound", true, false},
        Case{"notes folder cannot be made", "sound", false, true}}) {
    SCOPED_TRACE(c.what);
    const fs::path root = dir_ / c.what;
    fs::create_directories(root);
    // A plain file that already has the folder's name makes create_directories fail.
    if (c.notesIsAFile) std::ofstream(root / "#notes") << "";
    ASSERT_TRUE(finish(recorder_.start("a")));
    // Must follow the start, which is what sets recording_.
    recorded(c.bytes);
    EXPECT_EQ(finish(recorder_.stopAndSave(c.emptyRoot ? fs::path() : root)), std::nullopt);
    EXPECT_FALSE(recorder_.recording());
    EXPECT_EQ(recorder_.slot(), std::nullopt);
    EXPECT_TRUE(fs::exists(recording_));
    EXPECT_EQ(fs::file_size(recording_), c.bytes.size());
    // The failed save left the file behind, so the test clears it away itself.
    fs::remove(recording_);
  }
}

// The first stop returns no path and the second throws; both must fall back to the temporary path
// kept since the start. The clock stands still and the first note is still in the folder when the
// second is saved, so the second also needs a name of its own.
TEST_F(VoiceNoteRecorderTest, AStopThatFinishedNothingSavesWhatTheTemporaryFileHolds) {
  EXPECT_CALL(method("stop"), Call)
      .WillOnce(Return(ui::Value()))
      .WillOnce(Throw(ui::PlatformException("audio_recorder", "gone")));
  for (int note = 1; note <= 2; ++note) {
    ASSERT_TRUE(finish(recorder_.start("a")));
    recorded("sound " + std::to_string(note));
    const auto saved = finish(recorder_.stopAndSave(dir_.path()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->parent_path(), dir_ / "#notes");
    std::ifstream in(*saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "sound " + std::to_string(note));
    EXPECT_FALSE(fs::exists(recording_));
  }
  // One disposal for each note, also after the stop that threw.
  EXPECT_EQ(calls("dispose"), 2);
}

}  // namespace
}  // namespace app
