/*
 * Asks the file system what a link leads to and relabels the entry, keeping the link's own path.
 */
#include "app/core/util/fs_links.h"

#include <system_error>

namespace app {

FsEntity resolveLinkEntity(const FsEntity& entity) {
  if (entity.kind != FsEntity::Kind::link) return entity;
  std::error_code error;
  // status follows the link to its end; a loop of links lands in error instead of throwing.
  const auto status = std::filesystem::status(entity.path, error);
  if (error) return entity;
  if (std::filesystem::is_directory(status)) return {FsEntity::Kind::folder, entity.path};
  if (std::filesystem::is_regular_file(status)) return {FsEntity::Kind::file, entity.path};
  return entity;
}

}  // namespace app
