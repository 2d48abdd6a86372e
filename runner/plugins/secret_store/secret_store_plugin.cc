/*
 * Answers read, write and delete calls by starting asynchronous libsecret operations. handle()
 * checks the arguments first and then passes the reply to a heap-allocated PendingCall, which
 * travels through libsecret as user data. Either the operation's callback or the timer answers,
 * whichever comes first, and the callback then frees the object. Both run on the main context of
 * the thread that made the call, so they share the reply without a lock, and that context must be
 * turning for an answer to come.
 */
#include "runner/plugins/secret_store/secret_store_plugin.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "platform/secrets/secrets_channel.h"

namespace runner {

namespace {

using Reply = ui::BinaryMessenger::Reply;

// Without the flag to ignore the schema name, libsecret matches that name as well as the
// attribute, so another program's entry with an equal "name" is not found. The null entry ends the
// attribute list.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.orvandelconnect.skelvan",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &kSchema;
}

// The reference points into args, which must outlive its use.
const std::string& stringArg(const ui::Value& args, const char* key) {
  const ui::Value* value = args.isMap() ? args.find(key) : nullptr;
  if (!value || !value->isString()) {
    throw ui::PlatformException("bad_args", std::string("missing text \"") + key + "\"");
  }
  return value->asString();
}

// Whole seconds are shown as seconds: 60,000 ms gives "60 s", while 1,500 ms stays "1500 ms".
std::string durationText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

ui::Bytes secretStoreError(const std::string& message) {
  return ui::encodeErrorEnvelope(ui::PlatformException(platform::kSecretStoreErrorCode, message));
}

// One call to the Secret Service under way. libsecret calls back exactly once, also after a
// cancel, and that callback frees it; the time limit may answer first, and the late result is
// then dropped.
class PendingCall {
 public:
  PendingCall(Reply reply, std::chrono::milliseconds limit)
      : reply_(std::move(reply)), cancellable_(g_cancellable_new()) {
    timer_ = g_timeout_source_new(guint(limit.count()));
    g_source_set_callback(
        timer_,
        +[](gpointer self) {
          auto* call = static_cast<PendingCall*>(self);
          // The answer goes out before the cancel, so the caller gets the time limit's message and
          // not libsecret's cancellation error. The cancel makes the operation end, and its
          // callback frees this object.
          call->answer(secretStoreError(call->overdue_));
          g_cancellable_cancel(call->cancellable_);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    overdue_ = "the secret service did not answer within " + durationText(limit);
    // This is the global default context when the thread has set none of its own.
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(timer_, context);
    g_main_context_unref(context);
  }
  ~PendingCall() {
    // Stops a timer that has not fired from reaching a freed object; for one that has fired it
    // does nothing. The reference from its creation has to be dropped in both cases.
    g_source_destroy(timer_);
    g_source_unref(timer_);
    g_object_unref(cancellable_);
  }

  GCancellable* cancellable() const { return cancellable_; }

  // Takes the finished operation's result: `finish` gives the value or sets the error.
  template <class Finish>
  static void finished(gpointer self, Finish finish) {
    // Takes ownership back from libsecret, so the call is freed on every way out.
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(self));
    GError* error = nullptr;
    ui::Value value = finish(&error);
    if (error) {
      call->answer(secretStoreError(error->message));
      g_error_free(error);
    } else {
      call->answer(ui::encodeSuccessEnvelope(value));
    }
  }

 private:
  void answer(ui::Bytes envelope) {
    // Empty once the timer has answered, which is how a late result gets dropped.
    if (!reply_) return;
    Reply reply = std::move(reply_);
    // A moved-from reply need not test as empty, so it is cleared before the call goes out.
    reply_ = nullptr;
    reply(std::move(envelope));
  }

  Reply reply_;
  GCancellable* cancellable_;
  GSource* timer_;
  std::string overdue_;
};

void readSecret(const std::string& name, PendingCall* call) {
  secret_password_lookup(
      schema(), call->cancellable(),
      +[](GObject*, GAsyncResult* result, gpointer self) {
        PendingCall::finished(self, [result](GError** error) -> ui::Value {
          gchar* secret = secret_password_lookup_finish(result, error);
          // A null secret without an error means there is no such entry, and the caller gets a
          // null value. With an error set, finished() ignores the value.
          if (!secret) return {};
          std::string value(secret);
          secret_password_free(secret);
          return value;
        });
      },
      call, "name", name.c_str(), nullptr);
}

// Storing under a name that already exists replaces that entry, since the attributes are the same.
void writeSecret(const std::string& name, const std::string& value, PendingCall* call) {
  std::string label = "Orvandel Connect: " + name;
  secret_password_store(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), call->cancellable(),
      +[](GObject*, GAsyncResult* result, gpointer self) {
        PendingCall::finished(self, [result](GError** error) -> ui::Value {
          secret_password_store_finish(result, error);
          return {};
        });
      },
      call, "name", name.c_str(), nullptr);
}

void deleteSecret(const std::string& name, PendingCall* call) {
  secret_password_clear(
      schema(), call->cancellable(),
      +[](GObject*, GAsyncResult* result, gpointer self) {
        PendingCall::finished(self, [result](GError** error) -> ui::Value {
          // The returned flag only tells whether something was removed; deleting a missing entry
          // sets no error and so succeeds.
          secret_password_clear_finish(result, error);
          return {};
        });
      },
      call, "name", name.c_str(), nullptr);
}

}  // namespace

SecretStorePlugin::SecretStorePlugin(std::chrono::milliseconds timeout) : timeout_(timeout) {}

void SecretStorePlugin::handle(ui::MethodCall call, Reply reply) {
  const std::string& method = call.method;
  // Empty bytes are the channel's answer for a method that is not implemented. This comes before
  // the argument checks, so an unknown method never gives "bad_args".
  if (method != "read" && method != "write" && method != "delete") return reply({});
  try {
    const std::string& name = stringArg(call.args, "name");
    if (method == "read") {
      readSecret(name, new PendingCall(std::move(reply), timeout_));
    } else if (method == "write") {
      // Must be read before the reply is moved into the PendingCall, because a throw here is
      // answered through `reply` in the catch below.
      const std::string& value = stringArg(call.args, "value");
      writeSecret(name, value, new PendingCall(std::move(reply), timeout_));
    } else {
      deleteSecret(name, new PendingCall(std::move(reply), timeout_));
    }
  } catch (const ui::PlatformException& e) {
    reply(ui::encodeErrorEnvelope(e));
  }
}

void SecretStorePlugin::attach(ui::BinaryMessenger& native) {
  // The handler keeps a plain pointer to this plug-in, which must therefore outlive any call the
  // messenger delivers.
  native.setMessageHandler(platform::kSecretsChannel, [this](ui::Bytes message, Reply reply) {
    ui::MethodCall call;
    try {
      call = ui::decodeMethodCall(message);
    } catch (const ui::CodecError& e) {
      return reply(ui::encodeErrorEnvelope(ui::PlatformException("bad_args", e.what())));
    }
    handle(std::move(call), std::move(reply));
  });
}

}  // namespace runner
