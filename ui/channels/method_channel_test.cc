/*
 * Exercises MethodChannel in both directions over a fake platform on a virtual-time loop: invoke()
 * towards native, and a core handler called through invokeCore(). finish() pumps the loop and
 * yields the call's value or throws its exception, so a test can treat an asynchronous call like a
 * plain one. Where the moment of the reply matters, tests use start() and pump by hand.
 */
#include "ui/channels/method_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "ui/loop/future.h"
#include "ui/loop/loop.h"
#include "ui/testing/fake_platform.h"

namespace ui {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::Throw;

constexpr const char* kVpn = "skelvan/vpn";

class MethodChannelTest : public ::testing::Test {
 protected:
  // Runs a task until nothing is left to do and hands back its end.
  Value finish(Task<Value> task) {
    Future<Value> result = start(std::move(task));
    loop.pump();
    // After the pump nothing is left that could wake the call, so a task still waiting is reported
    // at once instead of reading a future that has no value.
    if (!result.isCompleted()) throw std::logic_error("the call did not end");
    return result.await_resume();
  }

  Loop loop{LoopClock::virtualTime};
  FakePlatform platform{loop};
  MethodChannel vpn{kVpn, platform.messenger()};
};

TEST_F(MethodChannelTest, CallEndsInTheNativeValue) {
  // Includes a null inside the map, which has to arrive as an entry with a null value rather than
  // vanish.
  const Value args = Map{{"config", "{}"}, {"port", 1080}, {"ownerSlot", nullptr}};
  EXPECT_CALL(platform.method(kVpn, "startVpn"), Call(args)).WillOnce(Return(Value()));
  EXPECT_CALL(platform.method(kVpn, "appVersion"), Call(Value()))
      .WillOnce(Return(Map{{"versionCode", 2673}, {"versionName", "2.2.77"}}));

  EXPECT_TRUE(finish(vpn.invoke("startVpn", args)).isNull());
  const Value version = finish(vpn.invoke("appVersion"));
  EXPECT_EQ(version, Value(Map{{"versionCode", 2673}, {"versionName", "2.2.77"}}));
  // 2673 fits in 32 bits and so travels in the shorter integer form; it must still come back as an
  // int.
  EXPECT_TRUE(version.find("versionCode")->isInt());
  EXPECT_THAT(platform.calls(), ElementsAre(FakePlatform::Call{kVpn, "startVpn", args},
                                            FakePlatform::Call{kVpn, "appVersion", {}}));
}

TEST_F(MethodChannelTest, ReplyArrivesPostedNeverInsideTheCall) {
  EXPECT_CALL(platform.method(kVpn, "getStatus"), Call).WillOnce(Return("connected"));
  Future<Value> status = start(vpn.invoke("getStatus"));
  // Before the pump the platform has not even seen the call, so the reply cannot have come from
  // inside invoke().
  EXPECT_TRUE(platform.calls().empty());
  EXPECT_FALSE(status.isCompleted());
  loop.pump();
  ASSERT_TRUE(status.isCompleted());
  EXPECT_EQ(status.await_resume(), Value("connected"));
}

TEST_F(MethodChannelTest, PlatformExceptionCrossesIntact) {
  // Nests a list with an int and a double inside a map, next to a string with a line break, to
  // show that the details keep their structure and types. The message is outside ASCII, so its
  // bytes must pass unchanged too.
  const Value details = Map{{"reply", "ERR\nport_busy"}, {"codes", List{1, 2.5}}};
  EXPECT_CALL(platform.method(kVpn, "startSelfServer"), Call)
      .WillOnce(Throw(PlatformException("port_busy", "Порт занят", details)));
  try {
    finish(vpn.invoke("startSelfServer", Map{{"port", 443}}));
    // Without this, a call that wrongly succeeded would let the test pass, as the checks sit in
    // the catch block.
    FAIL() << "expected a PlatformException";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "port_busy");
    EXPECT_EQ(e.message, "Порт занят");
    EXPECT_EQ(e.details, details);
  }
}

TEST_F(MethodChannelTest, MissingHandlerEndsInNotImplemented) {
  // Makes the channel known without giving it any method, so "getAppIcon" reaches the platform and
  // is turned down there.
  platform.serve(kVpn);
  EXPECT_CALL(platform.method(kVpn, "isTv"), Call).WillOnce(Throw(MissingPluginException()));
  MethodChannel unserved("skelvan/unserved", platform.messenger());
  struct Case {
    const char* what;
    const MethodChannel& channel;
    const char* method;
  };
  const Case cases[] = {
      {"method without a handler", vpn, "getAppIcon"},
      {"handler that declines", vpn, "isTv"},
      {"channel nobody serves", unserved, "getStatus"},
  };
  for (const auto& c : cases) {
    // The method and channel names are added by invoke(); the exception thrown by the "isTv"
    // handler carries only "not implemented". Finding them shows that the error was rebuilt on the
    // calling side from an empty reply.
    EXPECT_THAT(
        [&] { finish(c.channel.invoke(c.method)); },
        ::testing::ThrowsMessage<MissingPluginException>(
            AllOf(HasSubstr("not implemented"), HasSubstr(c.method), HasSubstr(c.channel.name()))))
        << c.what;
  }
  // Two calls for three cases: the one on the unserved channel is never recorded.
  EXPECT_THAT(platform.calls(), ElementsAre(FakePlatform::Call{kVpn, "getAppIcon", {}},
                                            FakePlatform::Call{kVpn, "isTv", {}}));
}

TEST_F(MethodChannelTest, CoreHandlerAnswersCallsFromNative) {
  MethodChannel tray("skelvan/tray", platform.messenger());
  Completer<Value> opened;
  // One branch for each way a handler can end: a delayed value, an immediate value, a channel
  // error, some other exception, and a method it does not know.
  tray.setMethodCallHandler([&](MethodCall call) -> Task<Value> {
    if (call.method == "openSlot") co_return co_await opened.future();
    if (call.method == "echo") co_return List{call.method, call.args};
    if (call.method == "refuse") throw PlatformException("busy", "not now", 7);
    if (call.method == "crash") throw std::runtime_error("broken state");
    throw MissingPluginException();
  });

  EXPECT_EQ(finish(platform.invokeCore("skelvan/tray", "echo", Map{{"n", 1}})),
            Value(List{"echo", Map{{"n", 1}}}));

  // A handler that waits answers once its wait ends.
  Future<Value> slot = start(platform.invokeCore("skelvan/tray", "openSlot"));
  loop.pump();
  // The call has reached the handler, which is suspended on the completer and has not replied yet.
  EXPECT_FALSE(slot.isCompleted());
  opened.complete("opened");
  loop.pump();
  ASSERT_TRUE(slot.isCompleted());
  EXPECT_EQ(slot.await_resume(), Value("opened"));

  try {
    finish(platform.invokeCore("skelvan/tray", "refuse"));
    FAIL() << "expected a PlatformException";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "busy");
    EXPECT_EQ(e.message, "not now");
    EXPECT_EQ(e.details, Value(7));
  }
  try {
    finish(platform.invokeCore("skelvan/tray", "crash"));
    FAIL() << "expected a PlatformException";
  } catch (const PlatformException& e) {
    // A runtime_error has no code of its own, so answerCall() supplies "error" and uses what() as
    // the message.
    EXPECT_EQ(e.code, "error");
    EXPECT_EQ(e.message, "broken state");
  }
  EXPECT_THROW(finish(platform.invokeCore("skelvan/tray", "unknown")), MissingPluginException);

  // "echo" worked above; with the handler removed, the same call now gets the empty reply.
  tray.setMethodCallHandler(nullptr);
  EXPECT_THROW(finish(platform.invokeCore("skelvan/tray", "echo")), MissingPluginException);
}

}  // namespace
}  // namespace ui
