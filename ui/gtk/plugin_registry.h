#pragma once

// The plug-ins of a view: each serves one channel on the native side for as long as the view
// lives.

#include <memory>
#include <string>
#include <vector>

#include "ui/gtk/native_channels.h"

namespace ui::gtk {

class PluginRegistry {
 public:
  explicit PluginRegistry(BinaryMessenger& native) : native_(native) {}

  BinaryMessenger& messenger() { return native_; }
  // `owner` keeps whatever the handler needs alive with the registry.
  void add(const std::string& channel, MethodCallHandler handler,
           std::shared_ptr<void> owner = nullptr);
  const std::vector<std::string>& channels() const { return channels_; }

 private:
  BinaryMessenger& native_;
  std::vector<std::string> channels_;
  std::vector<std::shared_ptr<void>> owners_;
};

}  // namespace ui::gtk
