#pragma once

// A folder inside a slot's served root, published through the relays under a token of its
// own, and how its agent is doing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct FolderShare {
  std::string id;
  std::string name;
  // Relative to the root, segments joined by "/"; empty for the root itself.
  std::string subpath;
  std::string token;
  bool enabled = true;
  bool readOnly = true;

  // The keys "id", "name", "subpath", "token", "enabled", "readOnly", in that order.
  std::string toJson() const;
  bool operator==(const FolderShare&) const = default;
};

struct FolderShareStatus {
  bool connected = false;
  // Empty while no host has been reported.
  std::string relayHost;

  bool operator==(const FolderShareStatus&) const = default;
};

// The stored list: a JSON array of shares; entries without an id or a token, and text that is
// not such an array, give nothing.
std::vector<FolderShare> decodeFolderShares(std::string_view text);
std::string encodeFolderShares(const std::vector<FolderShare>& shares);

// The path relative to the root, both split on runs of "/" and "\": empty for the root itself,
// nothing outside it or with a "." or ".." segment below the root.
std::optional<std::string> subpathUnder(std::string_view root, std::string_view path);
// The last segment that is not blank, or "Папка".
std::string shareBasename(std::string_view path);

}  // namespace app
