/*
 * Turns a sync outcome kind into its name for messages, by looking it up in a table.
 */
#include "app/features/fileserver/sync_info.h"

namespace app {

std::string toString(SyncInfoKind kind) {
  // The names stand in the order of the enum's members, because the value is the position: done is
  // 8 and gives names[8]. A member added or moved there needs the same change here.
  static constexpr const char* names[] = {"none",
                                          "folderSharedWithOtherAccount",
                                          "folderContentsVanished",
                                          "deviceNotRecognized",
                                          "deviceRemovedFromAccount",
                                          "needRemoteAccess",
                                          "preparing",
                                          "noOtherDevices",
                                          "done",
                                          "allRefused",
                                          "offlineAndRefused",
                                          "allOffline",
                                          "stalled"};
  return std::string("SyncInfoKind.") + names[static_cast<int>(kind)];
}

}  // namespace app
