#include "runner/plugins.h"

#include <memory>

#include "platform/secrets/secrets_channel.h"
#include "runner/plugins/secret_store/secret_store_plugin.h"

void registerPlugins(ui::gtk::PluginRegistry& registry) {
  auto secrets = std::make_shared<runner::SecretStorePlugin>();
  registry.add(platform::kSecretsChannel,
               ui::gtk::pluginHandler([secrets](const std::string& method, const ui::Value& args) {
                 return secrets->handle(method, args);
               }),
               secrets);
}
