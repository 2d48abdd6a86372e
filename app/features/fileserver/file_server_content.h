#pragma once

// The active slot's file server settings panel of the quick settings screen.

#include <optional>
#include <string>

#include "ui/loop/task.h"
#include "ui/widgets/consumer.h"

namespace ui {
class ProviderContainer;
}

namespace app {

class FileServerContent : public ui::ConsumerStatefulWidget {
 public:
  FileServerContent() : ui::ConsumerStatefulWidget(ui::Key("file-server-content")) {}
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The auto-off minutes as the drop-down shows them: one of its choices, else 0.
int autoOffValue(int minutes);

// Stores new credentials and port for the active slot. With an account the password is sent
// to the service first and kept only once the service took it (else the account's next load
// would bring the old one back); gives the service's error then, after saving the rest.
ui::Task<std::optional<std::string>> saveFileServerCreds(ui::ProviderContainer& app,
                                                         std::string username, std::string password,
                                                         std::optional<int> port);

}  // namespace app
