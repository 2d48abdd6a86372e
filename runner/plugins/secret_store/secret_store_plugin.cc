#include "runner/plugins/secret_store/secret_store_plugin.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/secrets/secrets_channel.h"
#include "ui/channels/standard_codec.h"

namespace runner {

namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.orvandelconnect.skelvan",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

void throwIf(GError* raw) {
  ErrorPtr error(raw);
  if (error) throw ui::PlatformException(platform::kSecretStoreErrorCode, error->message);
}

const std::string& stringArg(const ui::Value& args, const char* key) {
  const ui::Value* value = args.isMap() ? args.find(key) : nullptr;
  if (!value || !value->isString()) {
    throw ui::PlatformException("bad_args", std::string("missing text \"") + key + "\"");
  }
  return value->asString();
}

ui::Value readSecret(const std::string& name) {
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
  throwIf(error);
  if (!secret) return {};
  std::string value(secret);
  secret_password_free(secret);
  return value;
}

void writeSecret(const std::string& name, const std::string& value) {
  GError* error = nullptr;
  std::string label = "Orvandel Connect: " + name;
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                             nullptr, &error, "name", name.c_str(), nullptr);
  throwIf(error);
}

void deleteSecret(const std::string& name) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
  throwIf(error);
}

}  // namespace

ui::Value SecretStorePlugin::handle(const std::string& method, const ui::Value& args) {
  if (method == "read") return readSecret(stringArg(args, "name"));
  if (method == "write") {
    writeSecret(stringArg(args, "name"), stringArg(args, "value"));
    return {};
  }
  if (method == "delete") {
    deleteSecret(stringArg(args, "name"));
    return {};
  }
  throw ui::MissingPluginException();
}

void SecretStorePlugin::attach(ui::BinaryMessenger& native) {
  native.setMessageHandler(
      platform::kSecretsChannel, [this](ui::Bytes message, ui::BinaryMessenger::Reply reply) {
        ui::Bytes answer;
        try {
          ui::MethodCall call = ui::decodeMethodCall(message);
          answer = ui::encodeSuccessEnvelope(handle(call.method, call.args));
        } catch (const ui::PlatformException& e) {
          answer = ui::encodeErrorEnvelope(e);
        } catch (const ui::MissingPluginException&) {
          answer.clear();
        } catch (const ui::CodecError& e) {
          answer = ui::encodeErrorEnvelope(ui::PlatformException("bad_args", e.what()));
        }
        reply(std::move(answer));
      });
}

}  // namespace runner
