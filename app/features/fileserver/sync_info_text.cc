/*
 * Builds the sentence for a sync outcome from localized pieces. Most kinds map to one fixed or
 * counted text; only a done pass is put together from parts, with how() telling the way the
 * devices were compared and suffix() adding the remarks that apply. Nothing is stored, so the same
 * outcome and language give the same text.
 */
#include "app/features/fileserver/sync_info_text.h"

#include <vector>

#include "app/l10n/app_localizations.h"

namespace app {

namespace {

std::string how(const AppLocalizations& l10n, const SyncInfo& info) {
  // The counts are shown only when both ways were used: 2 and 1 read "by index: 2, by walk: 1" in
  // English, while a single way is just named.
  if (info.byIndex >= 1 && info.byWalk >= 1) return l10n.fsSyncHowBoth(info.byIndex, info.byWalk);
  if (info.byIndex >= 1) return l10n.fsSyncHowIndex();
  if (info.byWalk >= 1) return l10n.fsSyncHowWalk();
  return {};
}

std::string directDetail(const AppLocalizations& l10n, const SyncInfo& info) {
  std::vector<std::pair<std::string, std::int64_t>> routes;
  if (info.directLan > 0) routes.emplace_back(l10n.fsSyncPathLan(), info.directLan);
  if (info.directTunnel > 0) routes.emplace_back(l10n.fsSyncPathTunnel(), info.directTunnel);
  if (info.directBridge > 0) routes.emplace_back(l10n.fsSyncPathBridge(), info.directBridge);
  if (routes.empty()) return {};
  // With one route the name is enough, since the total already stands in front: "direct: 3 (LAN)".
  // Several routes each carry their own count, as in "LAN 1, tunnel 1".
  if (routes.size() == 1) return l10n.fsSyncDirectDetail(routes[0].first);
  std::string joined;
  for (const auto& [name, count] : routes) {
    if (!joined.empty()) joined += ", ";
    joined += l10n.fsSyncPathCount(name, count);
  }
  return l10n.fsSyncDirectDetail(joined);
}

// The order of these checks is the order of the remarks in the sentence. Counts of zero add
// nothing.
std::string suffix(const AppLocalizations& l10n, const SyncInfo& info) {
  std::string text;
  if (info.conflicts >= 1) text += l10n.fsSyncConflicts(info.conflicts);
  if (info.refused >= 1) text += l10n.fsSyncRefusedSuffix(info.refused);
  if (info.failed >= 1) text += l10n.fsSyncFailedSuffix(info.failed);
  if (info.directContacts >= 1) {
    text += l10n.fsSyncDirectSuffix(info.directContacts) + directDetail(l10n, info);
  }
  if (info.directRoutesPaused) text += l10n.fsSyncDirectPausedSuffix();
  return text;
}

}  // namespace

std::string syncInfoText(const AppLocalizations& l10n, const SyncInfo& info) {
  switch (info.kind) {
    case SyncInfoKind::none:
      return {};
    case SyncInfoKind::folderSharedWithOtherAccount:
      return l10n.fsSyncFolderSharedWithOtherAccount();
    case SyncInfoKind::folderContentsVanished:
      return l10n.fsSyncFolderContentsVanished();
    case SyncInfoKind::deviceNotRecognized:
      return l10n.fsSyncDeviceNotRecognized();
    case SyncInfoKind::deviceRemovedFromAccount:
      return l10n.fsSyncDeviceRemovedFromAccount();
    case SyncInfoKind::needRemoteAccess:
      return l10n.fsSyncNeedRemoteAccess();
    case SyncInfoKind::preparing:
      return l10n.fsSyncPreparing();
    case SyncInfoKind::noOtherDevices:
      return l10n.fsSyncNoOtherDevices();
    case SyncInfoKind::done:
      return l10n.fsSyncDone(info.peers, info.uploaded, info.downloaded, info.removed,
                             how(l10n, info), suffix(l10n, info));
    case SyncInfoKind::allRefused:
      return l10n.fsSyncAllRefused(info.refused);
    case SyncInfoKind::offlineAndRefused:
      return l10n.fsSyncOfflineAndRefused(info.offline, info.refused);
    case SyncInfoKind::allOffline:
      return l10n.fsSyncAllOffline(info.offline);
    case SyncInfoKind::stalled:
      return l10n.fsSyncStalled();
  }
  // The switch has no default, so a compiler can warn about a kind left out; this line is reached
  // only by a value outside the enum.
  return {};
}

}  // namespace app
