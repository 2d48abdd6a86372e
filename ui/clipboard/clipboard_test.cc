/*
 * Runs the clipboard against a fake platform whose native methods are gmock functions, on a loop
 * with virtual time. A test first sets what the native side answers, then drives a call to its end
 * with finish and checks the result, the arguments sent or the exception.
 */
#include "ui/clipboard/clipboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/loop/future.h"
#include "ui/loop/loop.h"
#include "ui/testing/fake_platform.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using ::testing::Return;
using ::testing::Throw;

class ClipboardTest : public ::testing::Test {
 protected:
  // Starts the task, pumps the loop until the answer has come through, and takes the result out of
  // the future. An exception from the task surfaces in the last step, which is what lets the
  // failure tests wrap finish in EXPECT_THROW.
  template <class T>
  T finish(Task<T> task) {
    Future<T> result = start(std::move(task));
    loop.pump();
    EXPECT_TRUE(result.isCompleted());
    return result.await_resume();
  }
  ::testing::MockFunction<Value(const Value&)>& native(const char* method) {
    return platform.method(kClipboardChannel, method);
  }

  // Declaration order matters: the platform is built on the loop, and the clipboard on the
  // platform's messenger.
  Loop loop{LoopClock::virtualTime};
  FakePlatform platform{loop};
  Clipboard clipboard{platform.messenger()};
};

TEST_F(ClipboardTest, ReadsEachKindTheNativeSideHolds) {
  // A call without arguments arrives as a null value, which the matcher Value() checks.
  EXPECT_CALL(native("getText"), Call(Value())).WillOnce(Return("vless://a"));
  EXPECT_CALL(native("getFiles"), Call(Value())).WillOnce(Return(List{"/a/1.txt", "/b/2.png"}));
  EXPECT_CALL(native("getImage"), Call(Value())).WillOnce(Return(Bytes{0x89, 'P', 'N', 'G'}));
  EXPECT_CALL(native("getHtml"), Call(Value())).WillOnce(Return("Version:0.9\r\n<html></html>"));

  EXPECT_EQ(finish(clipboard.text()), "vless://a");
  EXPECT_THAT(finish(clipboard.files()), ElementsAre("/a/1.txt", "/b/2.png"));
  EXPECT_EQ(finish(clipboard.png()), (Bytes{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(finish(clipboard.html()), "Version:0.9\r\n<html></html>");
}

TEST_F(ClipboardTest, AnEmptyClipboardReadsAsNone) {
  for (const char* method : {"getText", "getFiles", "getImage", "getHtml"}) {
    EXPECT_CALL(native(method), Call).WillOnce(Return(Value()));
  }
  EXPECT_EQ(finish(clipboard.text()), std::nullopt);
  EXPECT_TRUE(finish(clipboard.files()).empty());
  EXPECT_EQ(finish(clipboard.png()), std::nullopt);
  EXPECT_EQ(finish(clipboard.html()), std::nullopt);
}

TEST_F(ClipboardTest, WritesSendTheDocumentedArguments) {
  platform.serve(kClipboardChannel);
  EXPECT_CALL(native("setText"), Call).WillOnce(Return(Value()));
  EXPECT_CALL(native("setFiles"), Call).WillOnce(Return(Value()));

  finish(clipboard.setText("Link copied"));
  finish(clipboard.setFiles({"/home/u/a b.txt", "/home/u/c"}));

  // ElementsAre also fixes the order and the number of the calls, so an extra one would fail the
  // test.
  EXPECT_THAT(
      platform.calls(),
      ElementsAre(FakePlatform::Call{kClipboardChannel, "setText", Map{{"text", "Link copied"}}},
                  FakePlatform::Call{kClipboardChannel, "setFiles",
                                     Map{{"paths", List{"/home/u/a b.txt", "/home/u/c"}}}}));
}

TEST_F(ClipboardTest, FailuresReachTheCaller) {
  EXPECT_CALL(native("getText"), Call)
      .WillOnce(Throw(PlatformException("clipboard", "no display")));
  // The first path is fine and the int after it is not: the clipboard itself must throw here, as
  // it must for the string answered to getImage. The other two exceptions come from the native
  // side and have to pass through with their type unchanged.
  EXPECT_CALL(native("getFiles"), Call).WillOnce(Return(List{"/a", 3}));
  EXPECT_CALL(native("getImage"), Call).WillOnce(Return("not bytes"));
  EXPECT_CALL(native("setText"), Call).WillOnce(Throw(MissingPluginException()));

  EXPECT_THROW(finish(clipboard.text()), PlatformException);
  EXPECT_THROW(finish(clipboard.files()), PlatformException);
  EXPECT_THROW(finish(clipboard.png()), PlatformException);
  EXPECT_THROW(finish(clipboard.setText("x")), MissingPluginException);
}

}  // namespace
}  // namespace ui
