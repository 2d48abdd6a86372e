/*
 * Follows the active slot id to that slot's controller and offers the controller's state as a
 * provider value.
 */
#include "app/features/fileserver/active_file_server.h"

#include "app/features/fileserver/file_server_providers.h"
#include "app/features/providers/app_wide_providers.h"

namespace app {

const ui::Provider<std::shared_ptr<FileServerController>> activeFileServerCtrlProvider(
    [](ui::Ref& ref) {
      return ref.watch(fileServerControllerProvider(ref.watch(activeSlotIdProvider)));
    });

const ui::Provider<FileServerState> activeFileServerProvider([](ui::Ref& ref) {
  auto controller = ref.watch(activeFileServerCtrlProvider);
  // A publication only invalidates this provider. The next run reads the state afresh and
  // subscribes again, with the old subscription cancelled on disposal.
  auto changes = std::make_shared<ui::Subscription>(
      controller->changes().listen([&ref](const FileServerState&) { ref.invalidateSelf(); }));
  ref.onDispose([changes] { changes->cancel(); });
  return controller->state();
});

}  // namespace app
