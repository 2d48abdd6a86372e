/*
 * Runs a FileServerController through an index reset, the sync switch, account notes and one sync
 * pass, then reads the outcome back from the store, the disk and the controller's state. The
 * fixture gives the controller one slot and registers a second, inactive one, so that a test can
 * show which keys belong to which slot. Futures are passed to `finish` before the next step,
 * because the checks read what those calls have written.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/storage/repository_fixture.h"
#include "app/features/fileserver/file_server_controller.h"
#include "app/features/fileserver/file_server_settings.h"
#include "app/features/fileserver/sync_pass_driver.h"
#include "app/features/fileserver/sync_test_support.h"

namespace app {
namespace {

namespace fs = std::filesystem;

class FileServerSyncTest : public testing::RepositoryFixture {
 protected:
  FileServerSyncTest() {
    fs::create_directories(dir() / "served");
    fs::create_directories(dir() / "support");
    // Built before the controller, which receives it below as a raw pointer.
    hashes_ = std::make_unique<FileHashCache>(dir() / "support", WorkerPool::shared().offLoop());
    slot_ = repo().getOrCreateClientId();
    other_ = addInactiveSlot();
    FileServerController::Services services{store(), repo(), slot_};
    services.bindAddress = "127.0.0.1";
    services.hashes = hashes_.get();
    services.supportDir = dir() / "support";
    controller_ = std::make_unique<FileServerController>(std::move(services));
    finish(controller_->setPort(0));
    finish(controller_->setRoot((dir() / "served").string()));
    // "d1" is the device id that the tests count on: it is part of the index file's name and the
    // only entry of the last test's device list.
    finish(controller_->setAccount("alice@example.org", "", "d1", "laptop", ""));
  }
  ~FileServerSyncTest() override {
    // Reset by hand and first, so that the store and the loop still exist to take what its end
    // leaves behind.
    controller_.reset();
    // Writes land in order: once this one has, so have those nobody waited for.
    finish(store().setBool("test_drain", true));
    // As the controller tests do: what the worker threads still post back lands too.
    loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  }

  // The same base under `slot_` and `other_` gives two separate entries, which is how a test sees
  // one slot change and the other stay.
  std::string key(const std::string& base, const std::string& slot) {
    return repo().scopedKeyFor(base, slot);
  }

  std::string slot_, other_;
  // Declared before `controller_` and so destroyed after it, which keeps the controller's raw
  // pointer valid.
  std::unique_ptr<FileHashCache> hashes_;
  std::unique_ptr<FileServerController> controller_;
};

TEST_F(FileServerSyncTest, ResetForgetsThisSlotsIndexAndPeerVersionsOnly) {
  finish(controller_->start());
  ASSERT_TRUE(controller_->state().running);
  sync_testing::put(dir() / "served" / "a.txt", "a");
  finish(controller_->index()->scan());
  finish(controller_->index()->flush());
  // The file's presence is asserted before the reset, since its absence afterwards would otherwise
  // prove nothing.
  auto indexFile = dir() / "support" / "fs_index_d1.json";
  ASSERT_TRUE(fs::exists(indexFile));
  // Entries about peer "d2" are planted directly instead of by a real pass; only their presence
  // matters, not the value 1.
  for (const auto& base : {"fs_sync_rver_d2", "fs_sync_lver_d2", "fs_sync_manifest_d2"}) {
    finish(store().setInt(key(base, slot_), 1));
    finish(store().setInt(key(base, other_), 1));
  }
  // This key belongs to the slot but names no peer, so the reset has to leave it in place.
  finish(store().setInt(key("fs_index_migrated", slot_), 1));

  finish(controller_->resetSyncIndex());
  for (const auto& base : {"fs_sync_rver_d2", "fs_sync_lver_d2", "fs_sync_manifest_d2"}) {
    EXPECT_FALSE(store().containsKey(key(base, slot_))) << base;
    EXPECT_TRUE(store().containsKey(key(base, other_))) << base;
  }
  EXPECT_TRUE(store().containsKey(key("fs_index_migrated", slot_)));
  EXPECT_FALSE(fs::exists(indexFile));
  EXPECT_TRUE(controller_->state().running) << "a running server is started again";
  EXPECT_TRUE(fs::exists(dir() / "served" / "a.txt")) << "files stay";

  // The second reset starts from a stopped server, showing that the restart above depends on the
  // server having run before.
  finish(controller_->stop());
  finish(controller_->resetSyncIndex());
  EXPECT_FALSE(controller_->state().running) << "a stopped server stays stopped";
}

TEST_F(FileServerSyncTest, TheSyncSwitchIsStoredOnlyWhenItChanges) {
  // Setting the value already in force writes no key; the change to false below is what creates
  // it.
  finish(controller_->setSyncEnabled(true));
  EXPECT_FALSE(store().containsKey(key(fskeys::kSyncDevices, slot_)));
  finish(controller_->setSyncEnabled(false));
  EXPECT_EQ(store().getBool(key(fskeys::kSyncDevices, slot_)), false);
  EXPECT_FALSE(controller_->state().syncEnabled);
}

TEST_F(FileServerSyncTest, AccountNotesShowWhySyncCannotRun) {
  // Switched on first, so that the false checked below can only come from the note.
  finish(controller_->setRemoteEnabled(true));
  finish(controller_->noteAccountDisownedThisDevice());
  EXPECT_EQ(controller_->state().syncInfo.kind, SyncInfoKind::deviceRemovedFromAccount);
  EXPECT_FALSE(controller_->state().config.remoteEnabled);

  // The reason given by the first note has to survive this one.
  controller_->noteAccountUnavailable();
  EXPECT_EQ(controller_->state().syncInfo.kind, SyncInfoKind::deviceRemovedFromAccount)
      << "the slot has a device id";
}

// A running server publishes its reachable addresses and a pass of a slot with no other
// device says so.
TEST_F(FileServerSyncTest, APassOfARunningSlotReportsItsOutcome) {
  finish(controller_->setRemoteEnabled(true));
  finish(controller_->start());
  finish(controller_->syncWithDevices({"d1"}, true));
  EXPECT_EQ(controller_->state().syncInfo.kind, SyncInfoKind::noOtherDevices);
  // The list is kept as passed, this device's own id included, although the pass found nobody to
  // sync with.
  EXPECT_EQ(store().getStringList(key(synckeys::kPeerDevices, slot_)), platform::StringList{"d1"});
}

}  // namespace
}  // namespace app
