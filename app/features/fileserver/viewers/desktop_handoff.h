#pragma once

// What the viewers hand to the desktop: a link or a local file to open in its default
// application, a text to share. Goes through the program's "openUrl".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/providers/app_wide_providers.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/task.h"
#include "ui/state/provider.h"

namespace app {

class DesktopHandoff {
 public:
  // The messenger must outlive the hand-off.
  explicit DesktopHandoff(ui::BinaryMessenger& messenger);
  virtual ~DesktopHandoff() = default;

  // True once a handler took it, false when the desktop has none for it; a launch that failed
  // throws ui::PlatformException.
  virtual ui::Task<bool> open(std::string url);
  // As a "mailto" address with the subject and the text as body; throws when nothing opens it.
  ui::Task<void> shareText(std::string text, std::string subject);
  // The desktop has no facility to share files: always throws.
  ui::Task<void> shareFiles(std::vector<std::string> paths);

 private:
  ui::MethodChannel channel_;
};

// Shares one file; the desktop's refusal goes to the error log, as nothing on screen can
// show it.
ui::Task<void> shareFileLogged(std::shared_ptr<DesktopHandoff> handoff, std::string path);

// The file URI of an absolute local path.
std::string fileUri(const std::string& path);
// The local path of a file URI; none for anything else.
std::optional<std::string> pathOfFileUri(const std::string& uri);

inline const auto desktopHandoffProvider =
    ui::Provider<std::shared_ptr<DesktopHandoff>>([](ui::Ref& ref) {
      return std::make_shared<DesktopHandoff>(*ref.read(platformMessengerProvider));
    });

}  // namespace app
