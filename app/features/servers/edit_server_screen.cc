/*
 * Shows one stored server, looked up by id in serversProvider, as one of three pages: a not-found
 * text, a notice for a managed server, or the editable form with a delete action. The checks run
 * in that order, and the last page alone can change anything. Saving goes through updateThenLeave
 * and deleting through a confirmation dialog; both wait for the notifier to finish before closing
 * the screen.
 */
#include "app/features/servers/edit_server_screen.h"

#include <algorithm>

#include "app/features/providers/routing_providers.h"
#include "app/features/servers/server_delete_dialog.h"
#include "app/features/servers/server_form.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

ui::Task<void> updateThenLeave(ui::SafeContext c, Server server) {
  auto updated = c.read(serversProvider.notifier())->update(std::move(server));
  // Leaving waits for the update, so an exception from it skips pop and keeps the form open.
  co_await std::move(updated);
  c.pop();
}

ui::WidgetPtr presetNotice(ui::BuildContext& context) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  const auto& styles = ui::Theme::of(context).textTheme;
  return ui::Center(ui::Padding(
      ui::EdgeInsets::all(24),
      ui::Column(
          {.children = {ui::Icon({.name = "lock", .size = 48.0}), ui::SizedBox(std::nullopt, 12.0),
                        ui::Text(t.serversPresetTitle(), {.style = styles.titleMedium}),
                        ui::SizedBox(std::nullopt, 8.0),
                        ui::Text(t.serversPresetDesc(), {.textAlign = ui::TextAlign::center})},
           .mainAxisAlignment = ui::MainAxisAlignment::center,
           .mainAxisSize = ui::MainAxisSize::min})));
}

class EditServer : public ui::ConsumerWidget {
 public:
  explicit EditServer(std::string id) : id_(std::move(id)) {}

  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& servers = ref.watch(serversProvider);
    const auto& managed = ref.watch(managedServerIdsProvider);
    auto found = std::find_if(servers.begin(), servers.end(),
                              [&](const Server& s) { return s.id() == id_; });
    // The id comes from outside and may match nothing; the iterator must not be dereferenced
    // before this check.
    if (found == servers.end()) {
      return ui::Scaffold({.appBar = ui::AppBar({.title = ui::Text(t.serversEditTitle())}),
                           .body = ui::Center(ui::Text(t.serversNotFound()))});
    }
    const Server& server = *found;
    // Returning here, before the delete callback and the form are built, is what keeps a managed
    // server read-only on this screen.
    if (std::find(managed.begin(), managed.end(), id_) != managed.end()) {
      return ui::Scaffold({.appBar = ui::AppBar({.title = ui::Text(server.name())}),
                           .body = presetNotice(context)});
    }
    // Captures copies of the id and name: `server` refers into the provider's list, which may
    // change while the dialog is open or once the removal runs.
    auto remove = ui::asyncCallback(
        context, [id = id_, name = server.name()](ui::SafeContext c) -> ui::Task<void> {
          auto sure = confirmServerDelete(c, name);
          // Anything but a confirmed answer ends the task with the server untouched.
          if (!co_await std::move(sure)) co_return;
          auto removed = c.read(serversProvider.notifier())->remove(id);
          co_await std::move(removed);
          c.pop();
        });
    return ui::Scaffold(
        {.appBar = ui::AppBar({.title = ui::Text(t.serversEditTitle()),
                               .actions = {ui::IconButton({.onPressed = remove,
                                                           .icon = ui::Icon({.name = "delete"}),
                                                           .tooltip = t.fbDelete()})}}),
         .body = ServerFormWidget(server, t.serversSave(), updateThenLeave)});
  }

 private:
  std::string id_;
};

}  // namespace

ui::WidgetPtr EditServerScreen(std::string id) {
  return std::make_shared<EditServer>(std::move(id));
}

}  // namespace app
