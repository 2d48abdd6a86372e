/*
 * Keeps secrets through a platform channel: get, set and remove pack their arguments into a map
 * and go through call, which turns channel failures into SecretStoreError.
 */
#include "platform/secrets/channel_secret_store.h"

namespace platform {

ChannelSecretStore::ChannelSecretStore(ui::BinaryMessenger& messenger)
    : channel_(kSecretsChannel, messenger) {}

// The await stands inside the try, so a failure of the invocation surfaces here. The method name
// is used again after it and must still exist then; the callers pass literals. The message names
// the method but not the arguments.
ui::Task<ui::Value> ChannelSecretStore::call(const char* method, ui::Map args) {
  try {
    co_return co_await channel_.invoke(method, std::move(args));
  } catch (const ui::PlatformException& e) {
    throw SecretStoreError(std::string("secret store ") + method + " failed: " + e.code + ": " +
                           e.message);
  } catch (const ui::MissingPluginException&) {
    throw SecretStoreError("no secret store in this program");
  }
}

ui::Task<std::optional<std::string>> ChannelSecretStore::get(std::string name) {
  ui::Map args{{"name", std::move(name)}};
  ui::Value answer = co_await call("read", std::move(args));
  // Null means there is no such secret; a stored empty text is still a string and is returned as
  // one.
  if (answer.isNull()) co_return std::nullopt;
  if (!answer.isString()) throw SecretStoreError("secret store read gave " + answer.debugString());
  co_return answer.asString();
}

ui::Task<void> ChannelSecretStore::set(std::string name, std::string value) {
  ui::Map args{{"name", std::move(name)}, {"value", std::move(value)}};
  // The answer is ignored: a write that returns without throwing counts as done.
  co_await call("write", std::move(args));
}

ui::Task<void> ChannelSecretStore::remove(std::string name) {
  ui::Map args{{"name", std::move(name)}};
  co_await call("delete", std::move(args));
}

}  // namespace platform
