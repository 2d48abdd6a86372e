#pragma once

#include "platform/secrets/secret_store.h"
#include "platform/secrets/secrets_channel.h"
#include "ui/channels/method_channel.h"

namespace platform {

// The secret store of the desktop, reached through the program's plug-in.
class ChannelSecretStore : public SecretStore {
 public:
  explicit ChannelSecretStore(ui::BinaryMessenger& messenger);

  ui::Task<std::optional<std::string>> get(std::string name) override;
  ui::Task<void> set(std::string name, std::string value) override;
  ui::Task<void> remove(std::string name) override;

 private:
  ui::Task<ui::Value> call(const char* method, ui::Map args);

  ui::MethodChannel channel_;
};

}  // namespace platform
