/*
 * Runs the plug-in against a real keyring and checks its entries from outside with secret-tool.
 * The fixture's call() makes the asynchronous handle() look synchronous by turning the main
 * context until the reply arrives, then turns the reply into a value or an exception. The tests
 * cover the life of an entry, its separation from other programs' entries, and calls that are
 * refused.
 */
#include "runner/plugins/secret_store/secret_store_plugin.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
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

  // One call, answered through this thread's main context as on the GTK thread; the plug-in's
  // own time limit bounds the wait.
  ui::Value call(const std::string& method, ui::Value args) {
    std::optional<ui::Bytes> answer;
    // A refused call is answered inside handle(), so the loop below is then not entered; otherwise
    // each turn sleeps until the service or the timer has something to deliver.
    plugin.handle({method, std::move(args)}, [&](ui::Bytes bytes) { answer = std::move(bytes); });
    while (!answer) g_main_context_iteration(nullptr, TRUE);
    // Empty bytes stand for an unknown method; an error envelope makes decodeEnvelope throw
    // instead.
    if (answer->empty()) throw ui::MissingPluginException();
    return ui::decodeEnvelope(*answer);
  }

  SecretStorePlugin plugin;
};

ui::Value nameArg(const char* name) { return ui::Map{{"name", name}}; }

TEST_F(SecretStorePluginTest, WriteReadDeleteAsTheDesktopSeesThem) {
  const char* name = "skelvan.billing.access_token.v1::a::9f1c";
  call("write", ui::Map{{"name", name}, {"value", "first"}});
  // The second write has to replace the first, and its check mark shows that text beyond ASCII
  // survives the round trip.
  call("write", ui::Map{{"name", name}, {"value", "s3cret ✓"}});
  EXPECT_EQ(call("read", nameArg(name)), ui::Value("s3cret ✓"));

  auto lookup = sh(std::string("secret-tool lookup name '") + name + "'");
  EXPECT_EQ(lookup.status, 0);
  EXPECT_EQ(lookup.out, "s3cret ✓");
  auto items = sh(std::string("secret-tool search --all name '") + name + "' 2>&1");
  // The first and the last "[/" are at the same place only when the output lists no more than one
  // item.
  EXPECT_EQ(items.out.find("[/"), items.out.rfind("[/")) << "a rewrite left two entries:\n"
                                                         << items.out;

  call("delete", nameArg(name));
  EXPECT_TRUE(call("read", nameArg(name)).isNull());
  EXPECT_NE(sh(std::string("secret-tool lookup name '") + name + "'").status, 0);
  // Deleting an entry that is already gone counts as success.
  EXPECT_NO_THROW(call("delete", nameArg(name)));
}

TEST_F(SecretStorePluginTest, EntriesOfOtherProgramsAreNotOurs) {
  // This entry has the same attribute but not the plug-in's schema, so neither the read nor the
  // delete may touch it.
  ASSERT_EQ(sh("echo -n theirs | secret-tool store --label=other name shared").status, 0);
  EXPECT_TRUE(call("read", nameArg("shared")).isNull());
  call("delete", nameArg("shared"));
  EXPECT_EQ(sh("secret-tool lookup name shared").out, "theirs");
}

TEST_F(SecretStorePluginTest, BadCallsAreRefused) {
  struct Case {
    const char* method;
    ui::Value args;
  };
  // In turn: no map at all, a name that is not text, a write without its value, and a delete
  // without its name.
  const Case cases[] = {
      {"read", ui::Value()},
      {"read", ui::Map{{"name", 7}}},
      {"write", nameArg("x")},
      {"delete", ui::Map{{"value", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + (" " + c.args.debugString()));
    try {
      call(c.method, c.args);
      ADD_FAILURE() << "accepted";
    } catch (const ui::PlatformException& e) {
      EXPECT_EQ(e.code, "bad_args");
    }
  }
  // The arguments are bad here too, but the unknown method is noticed first.
  EXPECT_THROW(call("readAll", ui::Value()), ui::MissingPluginException);
}

}  // namespace
}  // namespace runner
