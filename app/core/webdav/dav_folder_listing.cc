/*
 * Reads one directory level into entries and puts them in display order. listFolder builds the
 * vector, sortListing rearranges it in place, and readStatus can later fill in size and time for a
 * single entry that was listed without them. The statusRead flag links these steps: it marks
 * entries whose stat data is already there, so that they are not read twice. Sorting by size or
 * time needs a listing made with withStatus, because entries without status carry zeros in both
 * fields and would fall back to name order among themselves.
 */
#include "app/core/webdav/dav_folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace app::webdav {

namespace {

// Compared byte for byte with the UTF-8 entry name, so a different letter case makes it an
// ordinary entry.
constexpr std::string_view kTrashName = "Корзина";

// Pairs an entry with its lower-cased name, so that the conversion runs once per entry and not in
// every comparison. The pointer leads into the caller's vector, which must not grow or shrink
// while items exist.
struct SortItem {
  ListedEntry* entry;
  std::u16string lowerName;
};

// The length is counted in UTF-16 code units, which is what makes the later string compare work by
// code unit. The lower-casing follows ICU's default locale.
std::u16string lowerUtf16(const std::string& name) {
  auto text = icu::UnicodeString::fromUTF8(name);
  text.toLower();
  return std::u16string(text.getBuffer(), text.length());
}

void takeStatus(ListedEntry& entry, const struct stat& status) {
  entry.folder = S_ISDIR(status.st_mode);
  entry.size = static_cast<std::uint64_t>(status.st_size);
  // Joins seconds and nanoseconds into one integer, so files changed within the same second still
  // sort by time: 2 s and 500 ns become 2000000500.
  entry.modified = status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec;
  entry.statusRead = true;
}

}  // namespace

// Does nothing for an entry that already has its status. If stat fails, for instance because the
// file has just been deleted, the entry keeps its zeros and statusRead stays false, so a later
// call tries again.
void readStatus(const std::string& folder, ListedEntry& entry) {
  struct stat status;
  if (entry.statusRead || ::stat((folder + "/" + entry.name).c_str(), &status) != 0) return;
  // The entry may already have been sorted as a folder or a file. Keeping that kind means its
  // position and its reported type still agree if the path was replaced in the meantime.
  bool folderBefore = entry.folder;
  takeStatus(entry, status);
  entry.folder = folderBefore;
}

std::vector<ListedEntry> listFolder(const std::string& fsPath, bool withStatus,
                                    const std::function<bool(const std::string&)>& inside) {
  // The directory handle is closed on every way out, including an exception from `inside` or from
  // an allocation. A null handle is not passed to closedir.
  std::unique_ptr<DIR, decltype(&::closedir)> listing(::opendir(fsPath.c_str()), &::closedir);
  if (!listing) throw std::runtime_error("cannot list " + fsPath);
  std::vector<ListedEntry> entries;
  while (dirent* item = ::readdir(listing.get())) {
    std::string name = item->d_name;
    // Drops "." and ".." together with the hidden names.
    if (name.empty() || name[0] == '.') continue;
    ListedEntry entry{name};
    // Some file systems report no type at all. Such an entry might be a link, so it gets the same
    // stat and `inside` check as one.
    bool link = item->d_type == DT_LNK || item->d_type == DT_UNKNOWN;
    if (link || withStatus) {
      std::string child = fsPath + "/" + name;
      struct stat status;
      // stat follows links, so a dangling link fails here and is skipped. So is an entry removed
      // since readdir returned it.
      if (::stat(child.c_str(), &status) != 0) continue;
      // Only possible links are put to `inside`: a plain entry lies directly in the folder being
      // listed, while a link can lead elsewhere.
      if (link && !inside(child)) continue;
      takeStatus(entry, status);
    } else {
      // No stat on this path: the type comes from the directory itself, while size and time stay 0
      // until readStatus is called.
      entry.folder = item->d_type == DT_DIR;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void sortListing(std::vector<ListedEntry>& entries, ListingOrder order) {
  std::vector<SortItem> items;
  items.reserve(entries.size());
  for (auto& entry : entries) items.push_back({&entry, lowerUtf16(entry.name)});
  // Three-way comparison: negative, zero or positive. Entries with equal size or time fall through
  // to the name, so zero means that the chosen key and the lower-cased name both match.
  auto byKey = [order](const SortItem& a, const SortItem& b) -> int {
    if (order.key == ListingKey::size && a.entry->size != b.entry->size) {
      return a.entry->size < b.entry->size ? -1 : 1;
    }
    if (order.key == ListingKey::time && a.entry->modified != b.entry->modified) {
      return a.entry->modified < b.entry->modified ? -1 : 1;
    }
    return a.lowerName.compare(b.lowerName);
  };
  // Being stable, the sort leaves names that differ only in case, such as "A.txt" and "a.txt", in
  // the order the directory gave them when the key is equal too.
  std::stable_sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
    bool aTrash = a.entry->name == kTrashName;
    bool bTrash = b.entry->name == kTrashName;
    // This test and the folder test come before the direction is looked at, so descending order
    // moves neither the trash nor the folders. When only b is the trash, a goes first.
    if (aTrash != bTrash) return bTrash;
    if (a.entry->folder != b.entry->folder) return a.entry->folder;
    int c = byKey(a, b);
    // Descending tests the opposite sign instead of negating the ascending result. With c equal to
    // 0 both forms give false, as std::stable_sort requires for equivalent items; a negation would
    // claim that each goes before the other.
    return order.descending ? c > 0 : c < 0;
  });
  std::vector<ListedEntry> sorted;
  sorted.reserve(entries.size());
  // Moves each entry out through its pointer into the old vector, so that vector may be replaced
  // only after this loop has ended.
  for (auto& item : items) sorted.push_back(std::move(*item.entry));
  entries = std::move(sorted);
}

}  // namespace app::webdav
