// The controller's state mirrored in the desktop program's tray: the slots' icons and, for
// the active slot, the folder indicator. Each is sent only when its content changed.

#include "app/core/storage/routing_repository.h"
#include "app/features/fileserver/file_server_controller.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"

namespace app {

// Takes the stored slot list and adds live flags to this controller's slot alone; the other
// entries go out as the repository gave them. Without a channel or any slots nothing is sent or
// remembered.
void FileServerController::pushTraySlotsNative() {
  const auto* channel = services_.vpnChannel;
  if (!channel) return;
  auto slots = services_.repo.macUtilsTraySlots();
  if (slots.empty()) return;
  ui::List list;
  for (auto& slot : slots) {
    const auto* id = slot.find("clientId");
    if (id && id->isString() && id->asString() == services_.slotId) {
      slot.set("fsRunning", state_.running);
      slot.set("fsRemote", state_.config.remoteEnabled);
      slot.set("syncEnabled", state_.syncEnabled);
      slot.set("syncing", state_.syncing);
    }
    list.push_back(std::move(slot));
  }
  auto text = ui::Value(list).debugString();
  if (text == traySent_->slots) return;
  // Remembered before the send completes, so a push with the same content made meanwhile is
  // dropped.
  traySent_->slots = text;
  ui::Map args{{"slots", std::move(list)}, {"accounts", services_.repo.accountCount()}};
  ui::runToEnd([sent = traySent_, channel, args = std::move(args)]() -> ui::Task<void> {
    try {
      co_await channel->invoke("setTraySlots", args);
    } catch (...) {
      // Forgetting the text after a failed send lets the next push try again even if nothing
      // changed.
      sent->slots.reset();
    }
  });
}

void FileServerController::pushFolderTrayNative() {
  const auto* channel = services_.vpnChannel;
  // The indicator is shared by all slots, so a controller whose slot is not the current one stays
  // silent.
  if (!channel || services_.repo.getOrCreateClientId() != services_.slotId) return;
  bool online = state_.running && state_.config.remoteEnabled;
  auto word = [](bool flag) { return flag ? std::string("true") : std::string("false"); };
  // Running with remote access, sync on and no pass under way gives "true|true|false".
  auto text = word(online) + "|" + word(state_.syncEnabled) + "|" + word(state_.syncing);
  if (text == traySent_->folder) return;
  traySent_->folder = text;
  ui::Map args{
      {"online", online}, {"syncEnabled", state_.syncEnabled}, {"syncing", state_.syncing}};
  ui::runToEnd([sent = traySent_, channel, args = std::move(args)]() -> ui::Task<void> {
    try {
      co_await channel->invoke("setFolderTray", args);
    } catch (...) {
      sent->folder.reset();
    }
  });
}

}  // namespace app
