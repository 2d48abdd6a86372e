#pragma once

#include <filesystem>

namespace app {

// One entry of a folder listing.
struct FsEntity {
  enum class Kind { file, folder, link };

  Kind kind;
  std::filesystem::path path;

  friend bool operator==(const FsEntity&, const FsEntity&) = default;
};

// A link to a folder or a regular file lists as that kind under the link's own path; other
// entries, dangling links and links to anything else come back unchanged.
FsEntity resolveLinkEntity(const FsEntity& entity);

}  // namespace app
