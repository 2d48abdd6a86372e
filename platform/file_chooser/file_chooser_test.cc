/*
 * Checks the file chooser against a fake platform whose mocked channel methods return or throw
 * scripted answers. The fixture starts a call, pumps the loop and takes the result or exception,
 * so the tests read as plain synchronous calls. Each expectation lists its answers in order, and
 * the calls below it must use them up in that same order.
 */
#include "platform/file_chooser/file_chooser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"

namespace platform {
namespace {

using ::testing::Return;
using ::testing::Throw;

class FileChooserTest : public ::testing::Test {
 protected:
  std::optional<std::string> open(std::string title) {
    return answerOf(chooser.openFile(std::move(title)));
  }
  std::optional<std::string> save(std::string title, std::string name) {
    return answerOf(chooser.saveFile(std::move(title), std::move(name)));
  }
  // Runs a task to its end in one pump. A call that is still pending is reported as a logic_error
  // instead of hanging the test, and await_resume rethrows what the task threw, which is what the
  // EXPECT_THROW checks rely on.
  template <class T>
  T answerOf(ui::Task<T> call) {
    auto result = ui::start(std::move(call));
    loop.pump();
    if (!result.isCompleted()) throw std::logic_error("the call did not end");
    return result.await_resume();
  }

  // The order matters: members are destroyed in reverse, so the chooser goes before the platform
  // whose messenger it uses, and the platform before its loop.
  ui::Loop loop{ui::LoopClock::virtualTime};
  ui::FakePlatform platform{loop};
  FileChooser chooser{platform.messenger()};
};

TEST_F(FileChooserTest, AnswersThePathOrNothingWhenCancelled) {
  // The matcher also pins the arguments: a map with the title and no other key.
  EXPECT_CALL(platform.method(kFileChooserChannel, "openFile"),
              Call(ui::Value(ui::Map{{"title", "Choose"}})))
      .WillOnce(Return("/home/ann/wg0.conf"))
      .WillOnce(Return(ui::Value()));
  EXPECT_EQ(open("Choose"), "/home/ann/wg0.conf");
  EXPECT_EQ(open("Choose"), std::nullopt);
}

TEST_F(FileChooserTest, ErrorsAndOddAnswersReachTheCaller) {
  // Call without a matcher accepts the differing titles. The 7 is neither null nor a string, so
  // pathOf turns it into a PlatformException, the same type the native side's own error has.
  EXPECT_CALL(platform.method(kFileChooserChannel, "openFile"), Call)
      .WillOnce(Throw(ui::PlatformException("file_chooser", "no display")))
      .WillOnce(Return(7))
      .WillOnce(Throw(ui::MissingPluginException()));
  EXPECT_THROW(open("a"), ui::PlatformException);
  EXPECT_THROW(open("b"), ui::PlatformException);
  EXPECT_THROW(open("c"), ui::MissingPluginException);
}

TEST_F(FileChooserTest, SaveAsksWithTheSuggestedNameAndAnswersThePathOrNothing) {
  // The third answer, an empty map, is not null and so must not pass for a cancelled dialog.
  EXPECT_CALL(platform.method(kFileChooserChannel, "saveFile"),
              Call(ui::Value(ui::Map{{"title", "Save"}, {"suggestedName", "Phone.conf"}})))
      .WillOnce(Return("/home/ann/Phone.conf"))
      .WillOnce(Return(ui::Value()))
      .WillOnce(Return(ui::Value(ui::Map{})))
      .WillOnce(Throw(ui::MissingPluginException()));
  EXPECT_EQ(save("Save", "Phone.conf"), "/home/ann/Phone.conf");
  EXPECT_EQ(save("Save", "Phone.conf"), std::nullopt);
  EXPECT_THROW(save("Save", "Phone.conf"), ui::PlatformException);
  EXPECT_THROW(save("Save", "Phone.conf"), ui::MissingPluginException);
}

TEST_F(FileChooserTest, SeveralFilesComeInTheDialogsOrderAndOddAnswersReachTheCaller) {
  using Paths = std::optional<std::vector<std::string>>;
  // After the good list and the cancelled dialog come three malformed answers: an empty list, a
  // list with a number among its paths, and a bare string in place of a list.
  EXPECT_CALL(platform.method(kFileChooserChannel, "openFiles"),
              Call(ui::Value(ui::Map{{"title", "Add"}})))
      .WillOnce(Return(ui::Value(ui::List{"/home/ann/b.txt", "/home/ann/a b.txt"})))
      .WillOnce(Return(ui::Value()))
      .WillOnce(Return(ui::Value(ui::List{})))
      .WillOnce(Return(ui::Value(ui::List{"/home/ann/a.txt", 3})))
      .WillOnce(Return("/home/ann/a.txt"));
  auto open = [this] { return answerOf(chooser.openFiles("Add")); };
  EXPECT_EQ(open(), Paths({"/home/ann/b.txt", "/home/ann/a b.txt"}));
  EXPECT_EQ(open(), std::nullopt);
  // The index is printed on failure to tell which of the three was let through.
  for (int odd = 0; odd < 3; ++odd) EXPECT_THROW(open(), ui::PlatformException) << odd;
}

TEST_F(FileChooserTest, AFolderIsAskedForWithItsStartFolder) {
  // Both answers need the same arguments, so the start folder must reach the channel unchanged
  // each time.
  EXPECT_CALL(platform.method(kFileChooserChannel, "openFolder"),
              Call(ui::Value(ui::Map{{"title", "Folder"}, {"startFolder", "/srv/share"}})))
      .WillOnce(Return("/srv/share/photos"))
      .WillOnce(Return(ui::Value()));
  EXPECT_EQ(answerOf(chooser.openFolder("Folder", "/srv/share")), "/srv/share/photos");
  EXPECT_EQ(answerOf(chooser.openFolder("Folder", "/srv/share")), std::nullopt);
}

}  // namespace
}  // namespace platform
