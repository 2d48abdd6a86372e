#include "runner/plugins/secret_store/secret_store_plugin.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/plugins/secret_store/keyring_session.h"
#include "ui/channels/channel_errors.h"

namespace runner {
namespace {

using testing::sh;

class SecretStorePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::onPrivateBus()) GTEST_SKIP() << "needs a private session bus";
    ASSERT_TRUE(testing::startUnlockedKeyring()) << "gnome-keyring-daemon did not start";
  }

  SecretStorePlugin plugin;
};

ui::Value nameArg(const char* name) { return ui::Map{{"name", name}}; }

TEST_F(SecretStorePluginTest, WriteReadDeleteAsTheDesktopSeesThem) {
  const char* name = "skelvan.billing.access_token.v1::a::9f1c";
  plugin.handle("write", ui::Map{{"name", name}, {"value", "first"}});
  plugin.handle("write", ui::Map{{"name", name}, {"value", "s3cret ✓"}});
  EXPECT_EQ(plugin.handle("read", nameArg(name)), ui::Value("s3cret ✓"));

  auto lookup = sh(std::string("secret-tool lookup name '") + name + "'");
  EXPECT_EQ(lookup.status, 0);
  EXPECT_EQ(lookup.out, "s3cret ✓");
  auto items = sh(std::string("secret-tool search --all name '") + name + "' 2>&1");
  EXPECT_EQ(items.out.find("[/"), items.out.rfind("[/")) << "a rewrite left two entries:\n"
                                                         << items.out;

  plugin.handle("delete", nameArg(name));
  EXPECT_TRUE(plugin.handle("read", nameArg(name)).isNull());
  EXPECT_NE(sh(std::string("secret-tool lookup name '") + name + "'").status, 0);
  EXPECT_NO_THROW(plugin.handle("delete", nameArg(name)));
}

TEST_F(SecretStorePluginTest, EntriesOfOtherProgramsAreNotOurs) {
  ASSERT_EQ(sh("echo -n theirs | secret-tool store --label=other name shared").status, 0);
  EXPECT_TRUE(plugin.handle("read", nameArg("shared")).isNull());
  plugin.handle("delete", nameArg("shared"));
  EXPECT_EQ(sh("secret-tool lookup name shared").out, "theirs");
}

TEST_F(SecretStorePluginTest, BadCallsAreRefused) {
  struct Case {
    const char* method;
    ui::Value args;
  };
  const Case cases[] = {
      {"read", ui::Value()},
      {"read", ui::Map{{"name", 7}}},
      {"write", nameArg("x")},
      {"delete", ui::Map{{"value", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + (" " + c.args.debugString()));
    try {
      plugin.handle(c.method, c.args);
      ADD_FAILURE() << "accepted";
    } catch (const ui::PlatformException& e) {
      EXPECT_EQ(e.code, "bad_args");
    }
  }
  EXPECT_THROW(plugin.handle("readAll", ui::Value()), ui::MissingPluginException);
}

}  // namespace
}  // namespace runner
