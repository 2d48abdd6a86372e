#pragma once

// The visible entries of one folder, sorted as the browser page shows them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace app::webdav {

struct ListedEntry {
  std::string name;
  bool folder = false;
  // For files the size; for folders what the file system reports for the folder itself.
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  bool statusRead = false;
};

enum class ListingKey { name, size, time };

struct ListingOrder {
  ListingKey key = ListingKey::name;
  bool descending = false;
};

// Direct entries without dot names. Links count as what they point at; a link that leads
// nowhere, or outside the served folder (`inside` says no), is left out. Sizes and times are
// read only when `withStatus`, or for links; readStatus fills them in for the rest.
std::vector<ListedEntry> listFolder(const std::string& fsPath, bool withStatus,
                                    const std::function<bool(const std::string&)>& inside);

void readStatus(const std::string& folder, ListedEntry& entry);

// The trash folder last, then folders before files, then the key, then the name; names
// compared lower-cased by UTF-16 code units. Descending reverses only key and name.
void sortListing(std::vector<ListedEntry>& entries, ListingOrder order);

}  // namespace app::webdav
