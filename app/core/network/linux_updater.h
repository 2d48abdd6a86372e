#pragma once

// Installing a published package: downloaded into the app's private temporary folder, handed to
// the helper daemon through the desktop program, and followed until the daemon reports its end.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/core/network/update_service.h"
#include "ui/loop/task.h"

namespace platform::http {
class HttpClient;
}

namespace app {

class VpnPlatformChannel;

struct LinuxUpdateNotices {
  // The package is in; the daemon takes over.
  std::function<void()> installing;
  // The share received, or none while the size is unknown.
  std::function<void(std::optional<double>)> progress;
};

// The download's name in `folder`, by package kind.
std::filesystem::path updatePackagePath(const std::filesystem::path& folder,
                                        const std::string& packageKind);

// None once the daemon reported the package installed; otherwise why not: "HTTP <status>", the
// download's error, the program's refusal, "dpkg" or "timeout". Never throws.
ui::Task<std::optional<std::string>> applyLinuxUpdate(VpnPlatformChannel& channel,
                                                      platform::http::HttpClient& http,
                                                      UpdateInfo info, LinuxUpdateNotices notices,
                                                      std::filesystem::path folder,
                                                      std::string packageKind);

// Starts the installed program in place of this one and ends this process.
void restartAfterUpdate();

}  // namespace app
