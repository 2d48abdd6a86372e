/*
 * Drives a FileServerController for one slot through its settings, start and stop, folder choice,
 * imports and tray messages, using real folders and a loopback listener. The fixture builds the
 * controller on first use, so a test prepares slot_, stored settings or files before its first
 * call to controller(). Operations are coroutines: finish() waits for one and gives its result,
 * ui::start() lets several overlap, and loop_.runUntil() gives background work its time. Outcomes
 * are checked in state(), in the settings under the slot's scoped keys, and on disk.
 */
#include "app/features/fileserver/file_server_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/storage/repository_fixture.h"
#include "app/core/webdav/webdav_server.h"
#include "app/features/fileserver/file_server_settings.h"
#include "platform/http/http_server.h"
#include "ui/channels/method_channel.h"
#include "ui/testing/fake_platform.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Return;

// Member order matters here: channel_ is built from platform_, and the controller holds raw
// pointers to channel_ and hashes_. With controller_ declared last, it is also destroyed first.
class FileServerControllerTest : public testing::RepositoryFixture {
 protected:
  // slot_ starts as the repository's own client id. A test that wants another slot must replace it
  // before the first call to controller().
  FileServerControllerTest() {
    root_ = dir() / "served";
    fs::create_directories(root_);
    fs::create_directories(dir() / "support");
    hashes_ = std::make_unique<FileHashCache>(dir() / "support", WorkerPool::shared().offLoop());
    platform_.serve("skelvan/vpn");
    slot_ = repo().getOrCreateClientId();
  }
  // The controller goes first, while the loop and everything it points to still exist. The
  // predicate is never true, so the loop then runs for the full 50 ms and lets tasks the
  // controller left behind come to an end.
  ~FileServerControllerTest() override {
    controller_.reset();
    loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  }

  // Services are filled in from the members as they are at the first call, and later calls return
  // the same controller. After controller_.reset() the next call builds a new one, which is how a
  // test makes settings load again.
  FileServerController& controller() {
    if (!controller_) {
      FileServerController::Services services{store(), repo(), slot_};
      services.vpnChannel = &channel_;
      // Loopback keeps the test servers out of reach of the network.
      services.bindAddress = "127.0.0.1";
      services.hashes = hashes_.get();
      services.supportDir = dir() / "support";
      controller_ = std::make_unique<FileServerController>(std::move(services));
    }
    return *controller_;
  }

  // Port 0 asks the system for a free port, so tests that run side by side do not compete for one.
  void configure() {
    finish(controller().setPort(0));
    finish(controller().setRoot(root_.string()));
  }

  // The slot's form of a settings key, for checking what the controller stored for this slot and
  // not for another.
  std::string key(const char* base) { return repo().scopedKeyFor(base, slot_); }

  fs::path root_;
  std::string slot_;
  std::unique_ptr<FileHashCache> hashes_;
  ui::FakePlatform platform_{loop_};
  ui::MethodChannel channel_{"skelvan/vpn", platform_.messenger()};
  std::unique_ptr<FileServerController> controller_;
};

TEST_F(FileServerControllerTest, StartReportsWhatIsMissing) {
  finish(controller().start());
  EXPECT_EQ(controller().state().error, "Выберите папку и задайте пароль");
  EXPECT_FALSE(controller().state().running);

  // setRoot() accepts a folder that does not exist; the complaint comes only from start(), which
  // names the path in its error.
  finish(controller().setRoot((dir() / "gone").string()));
  finish(controller().start());
  EXPECT_EQ(controller().state().error, "Папка недоступна: " + (dir() / "gone").string());
  EXPECT_EQ(controller().server(), nullptr);
}

// The port that start() settles on has to reach the state, the configuration and the stored
// setting alike, or the next start would ask for a different one.
TEST_F(FileServerControllerTest, StartTakesTheNextFreePortAndStopWindsDown) {
  // The holder stays bound until the test ends, so the port configured below is certain to be in
  // use and start() has to look higher.
  platform::http::HttpServer holder(
      "127.0.0.1", 0, [](platform::http::ServerExchange& e) { return e.respond(200, {}, {}); });
  finish(controller().setRoot(root_.string()));
  finish(controller().setPort(holder.port()));
  finish(controller().start());
  const auto& state = controller().state();
  ASSERT_TRUE(state.running) << state.error.value_or("");
  EXPECT_GT(state.boundPort, holder.port());
  EXPECT_EQ(state.config.port, state.boundPort);
  EXPECT_EQ(store().getInt(key(fskeys::kPort)), state.boundPort);
  // While the slot's server runs, the flag stands under the plain name as well as under the slot's
  // own key.
  EXPECT_EQ(store().getBool("fs_running"), true);
  EXPECT_EQ(store().getBool(key(fskeys::kRunning)), true);

  finish(controller().stop());
  EXPECT_FALSE(controller().state().running);
  EXPECT_EQ(store().getBool(key(fskeys::kRunning)), false);
  EXPECT_EQ(controller().server(), nullptr);
}

// Three requests are issued without waiting for any of them. The server ends up running only if
// the stop falls between the two starts; with the stop last it would be off.
TEST_F(FileServerControllerTest, StartsAndStopsRunInTheOrderAsked) {
  configure();
  auto first = ui::start(controller().start());
  auto second = ui::start(controller().stop());
  auto third = ui::start(controller().start());
  // Only the third task is waited for, so the check that the first two are complete shows that
  // they ran before it.
  ASSERT_TRUE(loop_.runUntil([&] { return third.isCompleted(); }));
  EXPECT_TRUE(first.isCompleted() && second.isCompleted());
  EXPECT_TRUE(controller().state().running);
  finish(controller().toggle());
  EXPECT_FALSE(controller().state().running);
}

// Covers both ways a password gets there: one found in the settings is moved, and a new one is
// written there directly.
TEST_F(FileServerControllerTest, ThePasswordLivesInTheSecretStore) {
  // A password left in the settings by an older version moves to the secret store.
  finish(store().setString(key(fskeys::kPass), "oldpass1"));
  configure();
  EXPECT_EQ(controller().state().config.password, "oldpass1");
  // Moving means that the plain setting disappears too, not just that the secret store gains a
  // copy.
  EXPECT_FALSE(store().containsKey(key(fskeys::kPass)));
  EXPECT_EQ(secrets_.entries[key(fskeys::kPass)], "oldpass1");

  finish(controller().regeneratePassword());
  auto fresh = controller().state().config.password;
  // The alphabet leaves out i, l, o, 0 and 1, which are easily confused when a password is read
  // off a screen and typed.
  EXPECT_THAT(fresh, ::testing::MatchesRegex("[abcdefghjkmnpqrstuvwxyz23456789]{8}"));
  EXPECT_EQ(secrets_.entries[key(fskeys::kPass)], fresh);
  EXPECT_FALSE(store().containsKey(key(fskeys::kPass)));
}

TEST_F(FileServerControllerTest, SettingsThatNeedNoRestartSaveOnlyOnChange) {
  configure();
  finish(controller().start());
  // Counts keys, not writes: saving a read-only flag that was never stored would show up as one
  // key more.
  auto changes = store().keys().size();
  finish(controller().setReadOnly(false));
  EXPECT_EQ(store().keys().size(), changes);
  finish(controller().setReadOnly(true));
  EXPECT_EQ(store().getBool(key(fskeys::kReadOnly)), true);
  EXPECT_TRUE(controller().state().running);

  // A negative number of days is raised to 0 before it reaches either the state or the settings.
  finish(controller().setTrashRetentionDays(-5));
  EXPECT_EQ(controller().trashRetentionDays(), 0);
  EXPECT_EQ(store().getInt(key(fskeys::kTrashDays)), 0);
}

// Choosing a folder with visible content raises the join flag. A name that begins with a dot does
// not count as content, and neither does naming the current folder again.
TEST_F(FileServerControllerTest, AFolderThatAlreadyHoldsFilesMarksTheSlotAsJoining) {
  auto joining = [&] { return store().getBool(key(fskeys::kJoinPending)).value_or(false); };
  std::ofstream(root_ / ".hidden") << "not content";
  finish(controller().setRoot(root_.string()));
  EXPECT_FALSE(joining());
  auto full = dir() / "full";
  fs::create_directories(full);
  std::ofstream(full / "photo.jpg") << "jpg";
  finish(controller().setRoot(full.string()));
  EXPECT_TRUE(joining());
  // The flag is lowered by hand so that the next call would reveal itself by raising it again. The
  // path differs from the current root only in its trailing slash.
  finish(store().setBool(key(fskeys::kJoinPending), false));
  finish(controller().setRoot(full.string() + "/"));  // the same folder
  EXPECT_FALSE(joining());
}

// All three folders are picked as the root, but only the first case, an old folder that holds
// files, counts as joining. Files in the default folder do not raise the flag, and neither does an
// old folder that is empty.
TEST_F(FileServerControllerTest, ADefaultRootTakenFromAnOldFolderWithFilesMarksTheSlotAsJoining) {
  auto home = dir() / "home";
  std::optional<std::string> savedHome;
  // HOME is shared by the whole process, and the default root is looked up beneath it, so its
  // value is kept for restoring at the end.
  if (const char* value = std::getenv("HOME")) savedHome = value;
  ::setenv("HOME", home.c_str(), 1);
  struct Case {
    const char* name;
    const char* folder;
    bool withFiles;
    bool joining;
  };
  for (auto c : std::vector<Case>{{"old folder with files", "OrvandelConnect", true, true},
                                  {"empty old folder", "Skelvan", false, false},
                                  {"default folder with files", "Orvandel Connect", true, false}}) {
    SCOPED_TRACE(c.name);
    // Each case needs a new controller, because the old one still has the previous case's root in
    // its state. The folders and both stored settings are cleared for the same reason.
    controller_.reset();
    fs::remove_all(home);
    finish(store().remove(key(fskeys::kRoot)));
    finish(store().remove(key(fskeys::kJoinPending)));
    auto folder = home / folderNameFor(repo(), slot_, c.folder);
    fs::create_directories(folder);
    if (c.withFiles) std::ofstream(folder / "notes.txt") << "mine";
    finish(controller().ensureDefaultRoot());
    EXPECT_EQ(controller().state().config.rootPath, folder.string());
    EXPECT_EQ(store().getBool(key(fskeys::kJoinPending)).value_or(false), c.joining);
  }
  if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
}

TEST_F(FileServerControllerTest, RootsOfTwoSlotsMayNotOverlap) {
  auto other = addInactiveSlot();
  // The other slot's root is stored with a trailing slash, while the roots tried below have none,
  // so the comparison has to ignore it.
  finish(store().setString(repo().scopedKeyFor(fskeys::kRoot, other), "/home/u/A/"));
  struct Case {
    const char* root;
    bool conflicts;
  };
  // The same folder, one inside it and one around it all conflict. "/home/u/AB" shares only
  // leading letters with "/home/u/A" and is accepted, and "/" is accepted although it contains
  // every other folder.
  for (auto c : std::vector<Case>{{"/home/u/A", true},
                                  {"/home/u/A/B", true},
                                  {"/home/u", true},
                                  {"/home/u/AB", false},
                                  {"/", false}}) {
    SCOPED_TRACE(c.root);
    if (c.conflicts) {
      EXPECT_THROW(finish(controller().setRoot(c.root)), FolderRootConflict);
    } else {
      EXPECT_NO_THROW(finish(controller().setRoot(c.root)));
      EXPECT_EQ(controller().state().config.rootPath, c.root);
    }
  }
}

// Writing the index to disk is put off after a scan, so disposing the controller must not lose
// what the scan found.
TEST_F(FileServerControllerTest, DisposeSavesWhatTheIndexHasNotSavedYet) {
  // The account call comes before the start because the "d42" given here becomes part of the index
  // file's name.
  finish(controller().setAccount("someone@example.com", "", "d42", "Desk", ""));
  configure();
  finish(controller().start());
  ASSERT_TRUE(controller().index());
  std::ofstream(root_ / "new.txt") << "fresh";
  EXPECT_TRUE(finish(controller().index()->scan()));
  auto indexFile = dir() / "support" / "fs_index_d42.json";
  // Shows that the scan alone has not written the file, so its later appearance is due to
  // dispose().
  EXPECT_FALSE(fs::exists(indexFile));
  controller().dispose();
  // dispose() returns without waiting for the write, so the loop has to run until the file is
  // there.
  ASSERT_TRUE(loop_.runUntil([&] { return fs::exists(indexFile); }));
  std::ifstream in(indexFile);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(text, ::testing::HasSubstr("new.txt"));
}

TEST_F(FileServerControllerTest, ImportsMoveFilesUnderFreeNames) {
  configure();
  std::ofstream(root_ / "report.pdf") << "1";
  // With "report.pdf" and "report (2).pdf" both present, the incoming file has to become "report
  // (3).pdf".
  std::ofstream(root_ / "report (2).pdf") << "2";
  auto inbox = dir() / "inbox";
  fs::create_directories(inbox);
  std::ofstream(inbox / "report.pdf") << "3";
  std::ofstream(inbox / ".bashrc") << "rc";
  // The dot that begins ".bashrc" does not start an extension, so the number goes at the end of
  // the name.
  std::ofstream(root_ / ".bashrc") << "old rc";
  // The third path does not exist. It is skipped without stopping the others, which gives a count
  // of 2.
  auto count = finish(controller().importSharedFiles(
      {(inbox / "report.pdf").string(), (inbox / ".bashrc").string(), (inbox / "none").string()}));
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(fs::exists(root_ / "report (3).pdf"));
  EXPECT_TRUE(fs::exists(root_ / ".bashrc (2)"));
  EXPECT_FALSE(fs::exists(inbox / "report.pdf"));

  // A copy that cannot be made keeps its source.
  fs::create_directories(root_ / "locked");
  // Without write permission on the folder the copy cannot be created, so the source must survive.
  fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  std::ofstream(inbox / "keep.txt") << "keep";
  // The superuser is not held back by permission bits, so under root the copy would succeed and
  // the check would mean nothing.
  if (::geteuid() != 0) {
    EXPECT_EQ(finish(controller().importSharedFiles({(inbox / "keep.txt").string()},
                                                    (root_ / "locked").string())),
              0);
    EXPECT_TRUE(fs::exists(inbox / "keep.txt"));
  }
  // Write permission is given back so that the folder can be removed when the test is over.
  fs::permissions(root_ / "locked", fs::perms::owner_all);

  // Folders outside the root, or links inside it that lead out, fall back to the root.
  fs::create_directory_symlink(dir() / "inbox", root_ / "out");
  EXPECT_EQ(destWithin(root_.string(), (root_ / "out").string()), root_.string());
  EXPECT_EQ(destWithin(root_.string(), dir().string()), root_.string());
  EXPECT_EQ(destWithin(root_.string(), "  "), root_.string());
  fs::create_directories(root_ / "sub");
  EXPECT_EQ(destWithin(root_.string(), (root_ / "sub").string()),
            fs::canonical(root_ / "sub").string());

  // Text that is blank after trimming creates no file and counts as nothing imported.
  EXPECT_EQ(finish(controller().importSharedText("   ")), 0);
  EXPECT_EQ(finish(controller().importSharedText(" note ")), 1);
  EXPECT_EQ(finish(controller().importSharedText("again")), 1);
  std::ifstream first(root_ / "Поделиться.txt");
  std::string text((std::istreambuf_iterator<char>(first)), {});
  EXPECT_EQ(text, "note");
  EXPECT_TRUE(fs::exists(root_ / "Поделиться (2).txt"));
}

// Three changes in a row must not lead to three rounds of messages to the tray.
TEST_F(FileServerControllerTest, TrayHearsOfChangesOnce) {
  auto& slots = platform_.method("skelvan/vpn", "setTraySlots");
  auto& folder = platform_.method("skelvan/vpn", "setFolderTray");
  EXPECT_CALL(slots, Call).WillRepeatedly(Return(ui::Value()));
  EXPECT_CALL(folder, Call).WillRepeatedly(Return(ui::Value()));
  configure();
  finish(controller().setReadOnly(true));
  finish(controller().setReadOnly(false));
  // Messages go out from the loop after the calls return, so it runs for 50 ms before they are
  // counted.
  loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  std::vector<std::string> methods;
  for (const auto& call : platform_.calls()) methods.push_back(call.method);
  // The first change sends both; the others leave the tray's values as they were.
  EXPECT_THAT(methods, ElementsAre("setFolderTray", "setTraySlots"));

  finish(controller().start());
  loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  // Starting changes only the slots message: one call joins the first two, and the folder
  // indicator is not sent again.
  ASSERT_EQ(platform_.calls().size(), 3u);
  auto sent = platform_.calls().back().args.find("slots")->asList().at(0);
  EXPECT_EQ(*sent.find("fsRunning"), ui::Value(true));
}

TEST_F(FileServerControllerTest, OnlyTheActiveSlotSendsTheFolderIndicator) {
  auto& slots = platform_.method("skelvan/vpn", "setTraySlots");
  EXPECT_CALL(slots, Call).WillRepeatedly(Return(ui::Value()));
  // Set before configure(), which builds the controller, so the controller serves a slot that is
  // not the active one.
  slot_ = addInactiveSlot();
  configure();
  loop_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  for (const auto& call : platform_.calls()) EXPECT_NE(call.method, "setFolderTray");
  // Without this check the loop above would also pass if nothing had been sent at all.
  EXPECT_FALSE(platform_.calls().empty());
}

}  // namespace
}  // namespace app
