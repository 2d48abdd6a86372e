/*
 * Picks one winning entry per path from this device's index and those of its peers, then lists the
 * paths where this device differs from the winner. `compute` feeds the entries one by one to
 * `consider`, which keeps the better of two by `aWinsGlobal`; `needFor` and `find` read the
 * result. The index holds pointers to the entries it was given, so those must outlive it.
 */
#include "app/features/fileserver/indexed_sync_service.h"

namespace app {

namespace {

std::int64_t actionTime(const IndexEntry& entry) {
  return entry.deleted ? entry.deletedAtMs : entry.mtimeMs;
}

}  // namespace

bool IndexedSyncService::laterActionWins(const IndexEntry& a, const std::string& aDevice,
                                         const IndexEntry& b, const std::string& bDevice) {
  if (actionTime(a) != actionTime(b)) return actionTime(a) > actionTime(b);
  // On equal times the greater device name decides, so the result does not depend on which entry
  // came first.
  return aDevice > bDevice;
}

bool IndexedSyncService::aWinsGlobal(const IndexEntry& a, const std::string& aDevice,
                                     const IndexEntry& b, const std::string& bDevice) {
  switch (a.version.compareTo(b.version)) {
    case VvOrder::newer:
      return true;
    case VvOrder::older:
      return false;
    case VvOrder::equal:
      return aDevice > bDevice;
    case VvOrder::concurrent:
      return laterActionWins(a, aDevice, b, bDevice);
  }
  return false;
}

void GlobalIndex::consider(const IndexEntry& entry, const std::string& device) {
  // The map holds positions in `files_`: the size before the push is the place the new entry
  // takes.
  auto [it, fresh] = at_.try_emplace(entry.path, files_.size());
  if (fresh) {
    files_.push_back({&entry, device});
    return;
  }
  auto& current = files_[it->second];
  if (IndexedSyncService::aWinsGlobal(entry, device, *current.entry, current.device)) {
    current = {&entry, device};
  }
}

GlobalIndex GlobalIndex::compute(const std::string& ownDevice,
                                 const std::vector<const IndexEntry*>& own,
                                 const PeerEntries& peers, std::int64_t nowMs) {
  GlobalIndex index;
  for (const auto* entry : own) index.consider(*entry, ownDevice);
  for (const auto& [device, entries] : peers) {
    for (const auto& [path, entry] : *entries) {
      auto& time = entry.deleted ? entry.deletedAtMs : entry.mtimeMs;
      if (time <= nowMs) {
        index.consider(entry, device);
        continue;
      }
      // A time ahead of this clock is cut to now in a copy: with now at 1000, a peer's 5000 counts
      // as 1000 and gains nothing from a fast clock. `files_` points at the copy, so elements of
      // `arrived_` must stay where they are as it grows.
      auto& arrived = index.arrived_.emplace_back(entry);
      (entry.deleted ? arrived.deletedAtMs : arrived.mtimeMs) = nowMs;
      index.consider(arrived, device);
    }
  }
  return index;
}

std::vector<GlobalNeed> GlobalIndex::needFor(const std::unordered_map<std::string, IndexEntry>& own,
                                             const std::string& ownDevice) const {
  std::vector<GlobalNeed> needs;
  for (const auto& winner : files_) {
    if (winner.device == ownDevice) continue;
    auto mine = own.find(winner.entry->path);
    // Among equal versions a peer with a greater name is the winner, though there is nothing to
    // fetch from it.
    if (mine != own.end() &&
        mine->second.version.compareTo(winner.entry->version) == VvOrder::equal) {
      continue;
    }
    needs.push_back({winner.entry->path, &winner});
  }
  return needs;
}

const GlobalEntry* GlobalIndex::find(const std::string& path) const {
  auto it = at_.find(path);
  return it == at_.end() ? nullptr : &files_[it->second];
}

}  // namespace app
