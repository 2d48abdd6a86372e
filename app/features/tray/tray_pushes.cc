// What the bridge tells the program: the slot list with every tray text, the active slot's
// folder state, whether the tunnel belongs to another slot; and the exit request.

#include "app/core/i18n/app_locale_notifier.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/app_lock/app_lock_controller.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/tray/tray_link.h"
#include "app/features/tray/tray_strings.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/lookup_app_localizations.h"
#include "ui/loop/future.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

std::string word(bool flag) { return flag ? "true" : "false"; }

}  // namespace

// The container, view and shell key are kept as references, so they must outlive the link and
// every send that still holds it.
TrayLink::TrayLink(ui::ProviderContainer& app, ui::BinaryMessenger& messenger, ui::View& view,
                   const ui::GlobalKey& shell, ui::SafeContext bridge)
    : app_(app),
      view_(view),
      shell_(shell),
      bridge_(std::move(bridge)),
      tray_("skelvan/tray", messenger),
      vpn_("skelvan/vpn", messenger) {}

std::string TrayLink::ownSlot() {
  return app_.read(routingRepositoryProvider)->getOrCreateClientId();
}

bool TrayLink::vpnOwnedByOther() {
  const auto owner = app_.read(routingRepositoryProvider)->getVpnOwnerSlot();
  // No owner, or an empty one, counts as nobody's tunnel and gives false. With owner
  // "someone-else" and another active slot it is true.
  return owner && !owner->empty() && *owner != ownSlot();
}

void TrayLink::send(std::string method, ui::Map args,
                    std::shared_ptr<std::optional<std::string>> sent) {
  // The task holds the link and the remembered value by shared pointer, so a send that ends after
  // the bridge has gone still finds both.
  ui::runToEnd([self = shared_from_this(), method = std::move(method), args = std::move(args),
                sent = std::move(sent)]() -> ui::Task<void> {
    try {
      co_await self->vpn_.invoke(method, args);
    } catch (const std::exception&) {
      // Clears whatever is remembered by now, even a newer value sent meanwhile. The cost is one
      // repeated send, never a lost one.
      sent->reset();
    }
  });
}

void TrayLink::pushFolderTray(const FileServerState& state) {
  const bool online = state.running && state.config.remoteEnabled;
  // The three flags as one comparable text: online, syncing allowed and idle gives
  // "true|true|false".
  std::string text = word(online) + "|" + word(state.syncEnabled) + "|" + word(state.syncing);
  // Empty until the first push, and an empty optional equals no text, so the first state goes out
  // even if all flags are false.
  if (*folderSent_ == text) return;
  *folderSent_ = std::move(text);
  // The text is remembered before the send ends, so an equal push in the meantime does not send it
  // twice.
  send("setFolderTray",
       {{"online", online}, {"syncEnabled", state.syncEnabled}, {"syncing", state.syncing}},
       folderSent_);
}

void TrayLink::pushVpnOwnership() {
  const bool owned = vpnOwnedByOther();
  if (*ownershipSent_ == word(owned)) return;
  *ownershipSent_ = word(owned);
  send("setVpnOwnedByOther", {{"value", owned}}, ownershipSent_);
}

// Unlike the two pushes above, this one compares nothing and sends the full list every time.
void TrayLink::pushTraySlots() {
  auto repo = app_.read(routingRepositoryProvider);
  const std::string own = ownSlot();
  const auto& state = app_.read(fileServerControllerProvider(own))->state();
  ui::List slots;
  for (auto& slot : repo->macUtilsTraySlots()) {
    // Live server state is known here for the active slot alone; the other entries go out as the
    // repository gave them.
    if (const auto* id = slot.find("clientId"); id && id->isString() && id->asString() == own) {
      slot.set("fsRunning", state.running);
      slot.set("fsRemote", state.config.remoteEnabled);
      slot.set("syncEnabled", state.syncEnabled);
      slot.set("syncing", state.syncing);
    }
    slots.push_back(std::move(slot));
  }
  auto texts = lookupAppLocalizationsOutsideScreens(app_.read(appLocaleProvider),
                                                    app_.read(systemLocaleProvider));
  // Slots, count and texts are gathered now and owned by the task, so later changes cannot alter a
  // list already on its way.
  ui::runToEnd([channel = app_.read(vpnPlatformChannelProvider), slots = std::move(slots),
                accounts = repo->accountCount(),
                strings = trayStrings(*texts)]() -> ui::Task<void> {
    try {
      auto sent = channel->setTraySlots(slots, accounts, strings);
      co_await std::move(sent);
    } catch (const std::exception&) {
      // The next change sends the whole list again.
    }
  });
}

void TrayLink::resendVpnButton() {
  ui::runToEnd([button = app_.read(floatingButtonProvider.notifier())]() -> ui::Task<void> {
    try {
      auto synced = button->syncOverlay();
      co_await std::move(synced);
    } catch (const std::exception&) {
      // The button keeps what it showed.
    }
  });
}

void TrayLink::lock() { app_.read(appLockControllerProvider.notifier())->lock(); }

void TrayLink::hideInsteadOfExit() {
  // Locks first and unconditionally, so the app is locked whether its window hides or not.
  lock();
  ui::runToEnd([self = shared_from_this()]() -> ui::Task<void> {
    bool hidden = true;
    try {
      co_await self->vpn_.invoke("hideWindow");
    } catch (const std::exception&) {
      hidden = false;
    }
    // The exit request was already answered with cancel, so without this the app would stay open
    // when its window cannot hide.
    if (!hidden) self->view_.quit();
  });
}

}  // namespace app
