/*
 * Checks resolveLinkEntity against real symbolic links. The fixture gives each test its own
 * temporary directory with one folder and one file, and link() adds links to it. Whole entities
 * are compared, so the kind and the path must both match.
 */
#include "app/core/util/fs_links.h"

#include <gtest/gtest.h>

#include <fstream>

namespace app {
namespace {

namespace fs = std::filesystem;

class ResolveLinkEntity : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("fs_links_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same seed and test name may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "file.txt") << "x";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path link(const std::string& name, const fs::path& target) {
    fs::create_symlink(target, dir_ / name);
    return dir_ / name;
  }

  fs::path dir_;
};

TEST_F(ResolveLinkEntity, ListsLinksToFoldersAndFilesAsTheirTargetsKind) {
  const auto toFolder = link("to-folder", dir_ / "folder");
  // A relative target is resolved from the link's own folder, so this finds dir_ / "file.txt"
  // whatever the working directory is.
  const auto toFile = link("to-file", "file.txt");
  EXPECT_EQ(resolveLinkEntity({FsEntity::Kind::link, toFolder}),
            (FsEntity{FsEntity::Kind::folder, toFolder}));
  EXPECT_EQ(resolveLinkEntity({FsEntity::Kind::link, toFile}),
            (FsEntity{FsEntity::Kind::file, toFile}));
}

TEST_F(ResolveLinkEntity, KeepsOtherEntriesAsTheyAre) {
  const FsEntity dangling{FsEntity::Kind::link, link("dangling", dir_ / "gone")};
  // The target exists but is a character device, neither a folder nor a regular file, so the last
  // return is reached.
  const FsEntity device{FsEntity::Kind::link, link("device", "/dev/null")};
  const FsEntity file{FsEntity::Kind::file, dir_ / "file.txt"};
  for (const auto& entity : {dangling, device, file}) {
    EXPECT_EQ(resolveLinkEntity(entity), entity) << entity.path;
  }
}

}  // namespace
}  // namespace app
