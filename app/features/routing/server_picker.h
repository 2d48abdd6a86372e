#pragma once

// The one choice of where traffic goes: directly, an automatic scope, a country or one server.
// A button names the current choice; pressing it opens a sheet of every target, and a pick is
// handed to the caller, which stores and applies it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/models/server.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/vpn/server_choice.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/style.h"
#include "ui/widgets/widget.h"

namespace app {

class AppLocalizations;

struct ServerPickerArgs {
  std::vector<Server> serverList;
  // A selection token or a server id.
  std::optional<std::string> selectedId;
  std::function<ui::Task<void>(std::string)> onSelected;
  // Marked dead on the current network.
  ServerIdSet deadIds;
  // Ungrouped foreign servers and Russian servers one by one.
  bool showServers = false;
  bool showBypassBlocking = false;
  ServerIdSet bypassServerIds;
  ServerIdSet ruServerIds;
  ServerGroups groups;
  // The theme's primary colour when absent.
  std::optional<ui::Color> accent;
  ui::Key key;
};

class ServerPicker : public ui::StatelessWidget {
 public:
  explicit ServerPicker(ServerPickerArgs args);
  ui::WidgetPtr build(ui::BuildContext& context) const override;

  // Shows the sheet and awaits onSelected with the pick; a dismissal does nothing. Errors of
  // onSelected reach the caller.
  static ui::Task<void> openPicker(ui::SafeContext context,
                                   std::shared_ptr<const ServerPickerArgs> args);
  // What the button says for a selection.
  static std::string label(const ServerPickerArgs& args, const AppLocalizations& texts);

 private:
  std::shared_ptr<const ServerPickerArgs> args_;
};

inline ui::WidgetPtr makeServerPicker(ServerPickerArgs args) {
  return std::make_shared<ServerPicker>(std::move(args));
}

// A picker under its title.
ui::WidgetPtr PlaneSection(std::string title, ui::WidgetPtr picker,
                           std::optional<ui::Color> accent = std::nullopt);

}  // namespace app
