/*
 * Installs each handler through a temporary NativeMethodChannel, recording the channel name and
 * sharing ownership of any owner given.
 */
#include "ui/gtk/plugin_registry.h"

namespace ui::gtk {

void PluginRegistry::add(const std::string& channel, MethodCallHandler handler,
                         std::shared_ptr<void> owner) {
  NativeMethodChannel(native_, channel).setMethodCallHandler(std::move(handler));
  channels_.push_back(channel);
  if (owner) owners_.push_back(std::move(owner));
}

}  // namespace ui::gtk
