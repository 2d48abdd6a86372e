/*
 * Draws the two server pickers, one for all traffic and one for domestic traffic, and carries a
 * pick to storage and on to a running tunnel. build() watches the providers, so the pickers follow
 * any change in servers, marks, groups or account. A pick passes through one of the apply
 * functions, which clear the server's dead mark, store the value and then call the VPN controller,
 * in that order. rotateDefaultServer() leaves the choice to the rotation and only puts the outcome
 * into words.
 */
#include "app/features/routing/routing_quick_controls.h"

#include "app/core/vpn/server_selection.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/routing/routing_colors.h"
#include "app/features/routing/server_picker.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/widgets/layout.h"

namespace app {

namespace {

ServerIdSet idSet(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

// A server picked by hand is taken to work again.
ui::Task<void> clearDeadMark(ui::ProviderContainer& container,
                             const std::optional<std::string>& value) {
  // No value, direct, automatic and group picks name no single server, so there is no mark to
  // clear.
  if (!value || *value == kDirectSelection || isAutoOrGroupServerId(value)) co_return;
  co_await container.read(serverLivenessProvider.notifier())->mark(*value, false);
}

// An account that is still loading, failed to load or is absent counts as no administrator, which
// keeps single servers out of the pickers.
bool isAdministrator(const ui::AsyncValue<std::optional<BillingAccount>>& account) {
  return account.hasValue() && account.value() && account.value()->isAdmin;
}

}  // namespace

ui::Task<void> applyDefaultServerPick(ui::ProviderContainer& container,
                                      std::optional<std::string> value) {
  co_await clearDeadMark(container, value);
  // The controller is handed no value, so the pick has to be stored before it is called.
  co_await container.read(defaultServerIdProvider.notifier())->set(value);
  container.read(vpnRotationProvider)->notifyManualServerPick();
  co_await container.read(vpnControllerProvider)->repairIfActive();
}

ui::Task<void> applyRuRouteTargetPick(ui::ProviderContainer& container,
                                      std::optional<std::string> value) {
  // An empty value is stored as the direct selection, so the target is never left unset here.
  co_await clearDeadMark(container, value);
  co_await container.read(ruRouteTargetProvider.notifier())
      ->set(value.value_or(std::string(kDirectSelection)));
  co_await container.read(vpnControllerProvider)->reapplyIfActive();
}

ui::Task<std::string> rotateDefaultServer(ui::ProviderContainer& container) {
  std::optional<std::string> id =
      co_await container.read(vpnRotationProvider)->rotateToNextForeignServer();
  if (!id) co_return "Нет другого доступного сервера";
  // The switch has already been made; a server missing from the list only costs the message its
  // name.
  for (const Server& server : container.read(serversProvider)) {
    if (server.id() == *id) co_return "Переключаю на «" + server.name() + "»…";
  }
  co_return "Переключаю на другой сервер…";
}

ui::WidgetPtr RoutingQuickControls::build(ui::BuildContext& context, ui::WidgetRef& ref) const {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  // The callbacks outlive this call, so they hold the container's address and not the local ref.
  ui::ProviderContainer* container = &ref.container();
  ServerPickerArgs shared{.serverList = ref.watch(serversProvider),
                          .deadIds = idSet(ref.watch(serverLivenessProvider)),
                          .showServers = isAdministrator(ref.watch(activeAccountProvider)),
                          .ruServerIds = idSet(ref.watch(ruServerIdsProvider)),
                          .groups = ref.watch(serverGroupsProvider)};

  ServerPickerArgs all = shared;
  all.selectedId = ref.watch(defaultServerIdProvider);
  all.onSelected = [container](std::string value) {
    return applyDefaultServerPick(*container, std::move(value));
  };
  all.showBypassBlocking = true;
  all.bypassServerIds = idSet(ref.watch(whitelistServerIdsProvider));
  all.key = ui::Key("picker:all");

  // Moved from only now, after the first picker has taken its copy. The bypass entry is set on
  // that copy alone and does not show up here.
  ServerPickerArgs domestic = std::move(shared);
  domestic.selectedId = ref.watch(ruRouteTargetProvider);
  domestic.onSelected = [container](std::string value) {
    return applyRuRouteTargetPick(*container, std::move(value));
  };
  domestic.accent = kRussianBlue;
  domestic.key = ui::Key("picker:ru");

  return ui::Column(
      {.children = {PlaneSection(texts.routingAllSites(), makeServerPicker(std::move(all))),
                    PlaneSection(texts.routingRuException(), makeServerPicker(std::move(domestic)),
                                 kRussianBlue)},
       .crossAxisAlignment = ui::CrossAxisAlignment::start,
       .mainAxisSize = ui::MainAxisSize::min,
       .spacing = 14});
}

}  // namespace app
