// The plug-in against a secret service that takes every call and never answers, as a hung
// keyring does: the window goes on drawing frames while a call waits, and the call fails with a
// clear error once its time limit has passed.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <optional>

#include "runner/gtk_test_support.h"
#include "runner/plugins/secret_store/secret_store_plugin.h"

namespace runner {
namespace {

using namespace std::chrono_literals;

// Holds the Secret Service's name on the session bus through a connection of its own, and drops
// every call that reaches it unanswered.
class SilentSecretService {
 public:
  SilentSecretService() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) return;
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection_) return;
    g_dbus_connection_add_filter(connection_, dropCalls, &callsHeld_, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!owned) return;
    guint32 result = 0;
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
    owner_ = result == 1;  // the primary owner
  }
  ~SilentSecretService() {
    if (connection_) g_object_unref(connection_);
  }

  bool owner() const { return owner_; }
  int callsHeld() const { return callsHeld_; }

 private:
  // Runs on GDBus's own thread.
  static GDBusMessage* dropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                 gpointer held) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
      return message;
    ++*static_cast<std::atomic<int>*>(held);
    g_object_unref(message);
    return nullptr;
  }

  GDBusConnection* connection_ = nullptr;
  std::atomic<int> callsHeld_{0};
  bool owner_ = false;
};

TEST(SecretStoreSilentServiceTest, TheWindowKeepsDrawingAndEachCallFailsAtItsTimeLimit) {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a private session bus";
  // Before anything else touches the bus, so that no real keyring is started for the name.
  SilentSecretService service;
  ASSERT_TRUE(service.owner());
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  int frames = 0;
  gtk_widget_add_tick_callback(
      window,
      +[](GtkWidget*, GdkFrameClock*, gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_CONTINUE;
      },
      &frames, nullptr);
  SecretStorePlugin plugin(1s);

  const ui::MethodCall calls[] = {
      {"read", ui::Map{{"name", "token"}}},
      {"write", ui::Map{{"name", "token"}, {"value", "s3cret"}}},
      {"delete", ui::Map{{"name", "token"}}},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.method);
    const int heldBefore = service.callsHeld();
    std::optional<ui::Bytes> answer;
    plugin.handle(call, [&](ui::Bytes bytes) { answer = std::move(bytes); });
    EXPECT_FALSE(answer) << "answered before the service was asked";

    const int framesBefore = frames;
    EXPECT_TRUE(pumpUntil([&] { return service.callsHeld() > heldBefore || answer; }));
    EXPECT_TRUE(pumpUntil([&] { return frames >= framesBefore + 3 || answer; }));
    EXPECT_FALSE(answer) << "answered while the service still had the call";

    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    try {
      ui::decodeEnvelope(*answer);
      ADD_FAILURE() << "a call the service never answered succeeded";
    } catch (const ui::PlatformException& e) {
      EXPECT_EQ(e.code, "secret_store");
      EXPECT_EQ(e.message, "the secret service did not answer within 1 s");
    }
  }
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace runner
