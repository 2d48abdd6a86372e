#pragma once

// The compact remote access and sync controls at the top of the folder browser's root.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/features/fileserver/file_server_config.h"
#include "ui/widgets/consumer.h"

namespace app {

class RemoteFolderAccessBlock : public ui::ConsumerStatefulWidget {
 public:
  RemoteFolderAccessBlock() : ui::ConsumerStatefulWidget(ui::Key("remote-folder-block")) {}
  std::unique_ptr<ui::StateBase> createState() const override;
};

// What the sync switch says under it: a running pass, the last pass, or what sync does.
ui::WidgetPtr SyncSubtitle(const FileServerState& state, std::function<void()> onErrors,
                           std::function<void()> onRescan);

// The share of a running pass to show; none below 256 KiB in all or without a total.
std::optional<double> shownSyncProgress(const FileServerState& state);
// Whether the last pass's outcome is a problem the user must act on.
bool isSyncProblem(SyncInfoKind kind);

}  // namespace app
