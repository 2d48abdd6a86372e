/*
 * Saves a device's configuration to a file the user picks, under a name suggested from the
 * device's name, and reports the result in a message. The chooser is awaited first, the write then
 * runs on a worker, and both kinds of failure end in the same message.
 */
#include "app/features/myserver/device_file_save.h"

#include <functional>
#include <optional>

#include "app/core/fileserver/worker_pool.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations.h"
#include "platform/file_chooser/file_chooser.h"
#include "platform/settings/atomic_file.h"

namespace app {

namespace {

constexpr std::size_t kTunnelNameLength = 15;

bool fitsTunnelName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '=' || c == '+' || c == '.' || c == '-';
}

// Without the dots and gaps at its ends: a leading dot would hide the file.
std::string trimmedName(std::string name) {
  const auto first = name.find_first_not_of("._");
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of("._") - first + 1);
}

}  // namespace

std::string deviceFileName(const std::string& deviceName) {
  std::string name;
  for (char c : deviceName) {
    if (fitsTunnelName(c)) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  // The second trim is needed because the cut can expose a gap: "My Home Laptop #2" becomes
  // "My_Home_Laptop_2", is cut to "My_Home_Laptop_" and ends as "My_Home_Laptop".
  name = trimmedName(trimmedName(std::move(name)).substr(0, kTunnelNameLength));
  return (name.empty() ? "wg0" : name) + ".conf";
}

ui::Task<void> saveDeviceFile(ui::SafeContext c, std::string conf, std::string deviceName) {
  const auto& texts = c.texts<AppLocalizations>();
  bool saved = false;
  try {
    auto chooser = c.read(fileChooserProvider);
    auto asking = chooser->saveFile(texts.serversSave(), deviceFileName(deviceName));
    const std::optional<std::string> path = co_await std::move(asking);
    // The user closed the chooser: no file and no message.
    if (!path) co_return;
    std::function<void()> write = [target = *path, conf = std::move(conf)] {
      platform::replaceChosenFile(target, conf);
    };
    // Disk work stays off the interface's loop. An exception from the write skips the next line,
    // so saved remains false.
    co_await onWorker(WorkerPool::shared().offLoop(), std::move(write));
    saved = true;
  } catch (const std::exception&) {
    // Told below.
  }
  c.hideMessage();
  c.showMessage(saved ? texts.fsSaved() : texts.wcSaveFailed());
}

}  // namespace app
