/*
 * These tests run the channel-backed secret store against a fake platform, with mock handlers
 * standing in for the plug-in. Handlers get their expectations first; then a store call is
 * started, the loop is pumped, and the result or the error is checked. They fix both the argument
 * maps sent and how answers and failures come back.
 */
#include "platform/secrets/channel_secret_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/loop/future.h"
#include "ui/testing/fake_platform.h"

namespace platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::Throw;

class ChannelSecretStoreTest : public ::testing::Test {
 protected:
  template <class T>
  T finish(ui::Task<T> task) {
    // The task needs the loop to make progress, so it is started first and pumped after. A call
    // still pending then becomes a test error, and a failed one rethrows from await_resume().
    auto result = ui::start(std::move(task));
    loop.pump();
    if (!result.isCompleted()) throw std::logic_error("the call did not end");
    return result.await_resume();
  }

  ui::FakePlatform::MethodHandler& method(const char* name) {
    return platform.method(kSecretsChannel, name);
  }

  // Order matters: the platform is built on the loop and the store on the platform's messenger.
  ui::Loop loop{ui::LoopClock::virtualTime};
  ui::FakePlatform platform{loop};
  ChannelSecretStore secrets{platform.messenger()};
};

TEST_F(ChannelSecretStoreTest, CallsCarryTheNameAndValue) {
  // The answers are used in order: the first get() sees the text, the second sees null and must
  // give nullopt.
  EXPECT_CALL(method("read"), Call(ui::Value(ui::Map{{"name", "token"}})))
      .WillOnce(Return("s3cret"))
      .WillOnce(Return(ui::Value()));
  EXPECT_CALL(method("write"), Call(ui::Value(ui::Map{{"name", "token"}, {"value", "v"}})))
      .WillOnce(Return(ui::Value()));
  EXPECT_CALL(method("delete"), Call(ui::Value(ui::Map{{"name", "token"}})))
      .WillOnce(Return(ui::Value()));

  EXPECT_EQ(finish(secrets.get("token")), "s3cret");
  EXPECT_EQ(finish(secrets.get("token")), std::nullopt);
  finish(secrets.set("token", "v"));
  finish(secrets.remove("token"));
}

TEST_F(ChannelSecretStoreTest, EveryFailureBecomesASecretStoreError) {
  // The first read fails in the plug-in, and its message must survive; the second answers 42,
  // which is neither text nor null.
  EXPECT_CALL(method("read"), Call)
      .WillOnce(Throw(ui::PlatformException("locked", "collection is locked")))
      .WillOnce(Return(42));
  EXPECT_CALL(method("write"), Call).WillOnce(Throw(ui::MissingPluginException()));

  try {
    finish(secrets.get("a"));
    ADD_FAILURE() << "no error";
  } catch (const SecretStoreError& e) {
    EXPECT_THAT(e.what(), HasSubstr("collection is locked"));
  }
  EXPECT_THROW(finish(secrets.get("a")), SecretStoreError);
  EXPECT_THROW(finish(secrets.set("a", "b")), SecretStoreError);
}

TEST(ChannelSecretStoreWithoutPlugin, UnservedChannelIsAnError) {
  ui::Loop loop{ui::LoopClock::virtualTime};
  ui::FakePlatform platform{loop};
  ChannelSecretStore secrets{platform.messenger()};
  auto result = ui::start(secrets.remove("a"));
  loop.pump();
  ASSERT_TRUE(result.isCompleted());
  EXPECT_THROW(result.await_resume(), SecretStoreError);
}

}  // namespace
}  // namespace platform
