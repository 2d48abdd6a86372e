// The folder browser over a real folder in a temp folder, with the slot's real file server,
// its trash and index, and the kernel's change events.

#include "app/features/folder_browser/folder_browser_screen.h"

#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/features/fileserver/file_server_screen_fixture.h"
#include "app/features/folder_browser/test_files.h"
#include "app/features/providers/providers.h"
#include "app/features/shell/folder_browser_tick.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readWholeFile;
using testing::writeFile;

// Drives the screen through taps and keys, then checks both the visible texts and the files on
// disk. Each test fills folder_ first and then calls showBrowser().
class FolderBrowserScreenTest : public testing::FileServerScreenFixture {
 protected:
  // The shared pool's work (the viewer's reads, the index's saves) reports back to this test's
  // loop: the loop waits for it before it goes.
  ~FolderBrowserScreenTest() override {
    // Replacing the screen runs its dispose(), so its watch and timers are stopped before the pool
    // is drained. The last pump delivers what the drained work posted to the loop.
    tester_.pumpWidget(ui::SizedBox());
    tester_.pump();
    drainWorkerPool();
    tester_.pump();
  }

  // Every thread of the pool meets the others once: whatever was queued before has ended.
  static void drainWorkerPool() {
    // Shared by the tasks and the waiting test. A shared_ptr holds it because workers may still be
    // leaving their wait after the test thread has gone on.
    struct Meeting {
      std::mutex mutex;
      std::condition_variable met;
      unsigned arrived = 0;
    };
    // hardware_concurrency() may return 0, hence the minimum of 1. The pool needs at least this
    // many threads: each task keeps its thread until all have arrived, so with fewer the wait
    // would never end.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    auto meeting = std::make_shared<Meeting>();
    for (unsigned i = 0; i < threads; ++i) {
      WorkerPool::shared().post([meeting, threads] {
        std::unique_lock lock(meeting->mutex);
        ++meeting->arrived;
        meeting->met.notify_all();
        meeting->met.wait(lock, [&] { return meeting->arrived >= threads; });
      });
    }
    std::unique_lock lock(meeting->mutex);
    meeting->met.wait(lock, [&] { return meeting->arrived >= threads; });
  }

  void showBrowser(bool grid) {
    // Both settings come before show(), because initState() reads the view preference and the root
    // once. Without a root the screen would ask for the default one instead.
    finish(store_->setBool("fb_grid_view", grid));
    finish(controller()->setRoot(folder_.string()));
    show([] { return ui::make<FolderBrowserScreen>(); });
  }

  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }
  // Waits until the text appears or, with present false, until it is gone. Needed for changes that
  // arrive through the watch or the poll.
  bool showsSoon(const std::string& text, bool present = true) {
    return waitFor([&] { return shows(text) == present; });
  }

  // The names in the order the listing shows them, among those given.
  std::vector<std::string> shownOrder(const std::vector<std::string>& names) {
    // Texts not asked for, such as titles and sizes, are left out, so only the relative order of
    // the given names is compared.
    std::vector<std::string> order;
    for (const auto& text : tester_.texts()) {
      if (std::ranges::find(names, text) != names.end()) order.push_back(text);
    }
    return order;
  }

  // Opens an entry's menu with a secondary click and picks an item.
  void menu(const std::string& entry, const std::string& item) {
    tester_.secondaryTap(tester_.text(entry));
    // The menu has to be built before its item can be found.
    tester_.pump();
    tester_.tap(tester_.text(item));
    tester_.pump();
  }

  // Serves both the rename and the new-folder dialog, which share these keys. The dialog must
  // already be open.
  void typeName(const std::string& name) {
    tester_.enterText(tester_.key("fb-name"), name);
    tester_.tap(tester_.key("fb-name-create"));
    settle();
  }

  std::string errorLog() {
    auto path = reporter_.logPath();
    // Empty when the reporter has no log file, so a search in it simply finds nothing.
    return path ? readWholeFile(*path) : std::string();
  }

  void installReporter() {
    auto installed =
        ui::start(reporter_.install({.supportDirectory = [this] { return dir_.path(); }}));
    tester_.pump();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(installed.isCompleted());
  }

  // Members are destroyed after the destructor's body, so the reporter is still there while the
  // pool is drained.
  ErrorReporter reporter_;
};

TEST_F(FolderBrowserScreenTest, ListsSortedAndFollowsTheFolderOnDisk) {
  installReporter();
  fs::create_directories(folder_ / "Корзина");
  fs::create_directories(folder_ / "zeta");
  writeFile(folder_ / "Beta.txt");
  writeFile(folder_ / "alpha.txt", "12345");
  writeFile(folder_ / ".secret");
  showBrowser(false);
  // Folders come before files and case is ignored, so "alpha.txt" precedes "Beta.txt". The trash
  // folder goes last although it is a folder.
  EXPECT_EQ(shownOrder({"Корзина", "zeta", "Beta.txt", "alpha.txt"}),
            (std::vector<std::string>{"zeta", "alpha.txt", "Beta.txt", "Корзина"}));
  // The size of alpha.txt, which holds the five characters "12345".
  EXPECT_TRUE(shows("5 B"));
  EXPECT_FALSE(shows(".secret"));

  // Changes made outside the app show without a tap, as list rows and as tiles.
  writeFile(folder_ / "new.txt");
  EXPECT_TRUE(showsSoon("new.txt"));
  fs::rename(folder_ / "new.txt", folder_ / "renamed.txt");
  EXPECT_TRUE(showsSoon("renamed.txt"));
  EXPECT_FALSE(shows("new.txt"));
  // Switches from rows to tiles, so the removal below is followed in the grid; the choice is also
  // stored as the preference.
  tester_.tap(tester_.key("fb-view"));
  tester_.pump();
  EXPECT_EQ(store_->getBool("fb_grid_view"), true);
  fs::remove(folder_ / "renamed.txt");
  EXPECT_TRUE(showsSoon("renamed.txt", false));
  EXPECT_TRUE(shows("alpha.txt"));

  // The folder goes: the screen shows it empty and says why in the error log; it comes back.
  fs::rename(folder_, dir_.path() / "away");
  // Three seconds is the poll's period, so at least one round compares signatures after the
  // rename.
  tester_.pump(3s);
  EXPECT_TRUE(showsSoon("Folder is empty"));
  EXPECT_NE(errorLog().find("Папка недоступна при перечитывании: " + folder_.string()),
            std::string::npos);
  EXPECT_NE(errorLog().find("Папка прочиталась ПУСТОЙ"), std::string::npos);
  // The screen still has this path as its watched folder, so the poll kept running while the
  // folder was away and sees it return.
  fs::rename(dir_.path() / "away", folder_);
  tester_.pump(3s);
  EXPECT_TRUE(showsSoon("alpha.txt"));
}

TEST_F(FolderBrowserScreenTest, BackGoesUpAndTheRootAnswersFalse) {
  writeFile(folder_ / "docs/inner/x.txt");
  showBrowser(false);
  auto slot = tester_.container().read(appBackHandlerProvider);
  ASSERT_TRUE(slot->handler);
  // At the root with nothing selected the screen does not use the press.
  EXPECT_FALSE(slot->handler());
  tester_.tap(tester_.text("docs"));
  settle();
  tester_.tap(tester_.text("inner"));
  settle();
  EXPECT_TRUE(shows("x.txt"));
  // From docs/inner up to docs, whose listing shows "inner" again.
  EXPECT_TRUE(slot->handler());
  settle();
  EXPECT_TRUE(shows("inner"));
  EXPECT_TRUE(slot->handler());
  settle();
  // The title at the root; a sub-folder is left by the second press.
  EXPECT_TRUE(shows("My folder"));
  EXPECT_FALSE(slot->handler());

  // Choosing the destination again brings a sub-folder back to the root.
  tester_.tap(tester_.text("docs"));
  settle();
  EXPECT_TRUE(shows("inner"));
  auto tick = tester_.container().read(folderBrowserResetTickProvider.notifier());
  // The screen compares the tick with the last one it saw, so any new value sends it to the root.
  tick->setState(tick->state() + 1);
  settle();
  EXPECT_TRUE(shows("My folder"));
  EXPECT_TRUE(shows("docs"));
}

TEST_F(FolderBrowserScreenTest, RenameAndNewFolderNeverReplaceAnything) {
  writeFile(folder_ / "a.txt", "a");
  writeFile(folder_ / "taken.txt", "t");
  fs::create_directories(folder_ / "docs");
  writeFile(folder_ / "docs/keep.txt");
  showBrowser(false);

  menu("a.txt", "Rename");
  // The outer spaces are trimmed and the slash becomes an underscore, giving "b_c.txt" and not a
  // file c.txt in a folder b.
  typeName(" b/c.txt ");
  EXPECT_EQ(readWholeFile(folder_ / "b_c.txt"), "a");
  EXPECT_TRUE(shows("b_c.txt"));

  // Onto a taken name: both stay, and the screen says why.
  menu("b_c.txt", "Rename");
  typeName("taken.txt");
  EXPECT_EQ(readWholeFile(folder_ / "b_c.txt"), "a");
  EXPECT_EQ(readWholeFile(folder_ / "taken.txt"), "t");
  EXPECT_TRUE(shows("That folder already has an item with this name"));

  // ".." names nothing new: nothing moves to the folder above.
  menu("b_c.txt", "Rename");
  typeName("..");
  EXPECT_EQ(readWholeFile(folder_ / "b_c.txt"), "a");

  tester_.tap(tester_.key("fb-new-folder"));
  tester_.pump();
  // Naming a folder that already exists is no error: its contents stay and no failure is shown.
  typeName("docs");
  EXPECT_TRUE(fs::exists(folder_ / "docs/keep.txt"));
  EXPECT_FALSE(shows("Operation failed"));
  tester_.tap(tester_.key("fb-new-folder"));
  tester_.pump();
  typeName("fresh");
  EXPECT_TRUE(fs::is_directory(folder_ / "fresh"));
  EXPECT_TRUE(shows("fresh"));
}

TEST_F(FolderBrowserScreenTest, AFileOpensInTheViewerOverItsFolder) {
  writeFile(folder_ / "a.txt", "first file");
  writeFile(folder_ / "b.txt", "second file");
  showBrowser(false);
  tester_.tap(tester_.text("b.txt"));
  settle();
  // The second of the folder's two files.
  EXPECT_TRUE(showsSoon("2/2"));
  EXPECT_TRUE(shows("b.txt"));
  EXPECT_FALSE(shows("a.txt"));
  // The page reads the file on a worker: the test ends once it has.
  EXPECT_TRUE(waitFor([&] { return !tester_.exists(tester_.kind("progress")); }));
}

TEST_F(FolderBrowserScreenTest, SizesShowInTheDialog) {
  writeFile(folder_ / "f/a", "12345");
  writeFile(folder_ / "f/b", "");
  writeFile(folder_ / "f/sub/c", "123");
  fs::create_directories(folder_ / "f/empty");
  showBrowser(false);
  menu("f", "Show size");
  settle();
  // 5 + 0 + 3 bytes make 8. The three items are the files a, b and sub/c; the folders sub and
  // empty are not counted.
  EXPECT_TRUE(shows("Size: 8 B\nItems: 3"));
}

TEST_F(FolderBrowserScreenTest, DeleteMovesIntoTheTrashWithMarksAndRestores) {
  writeFile(folder_ / "a.txt", "a");
  writeFile(folder_ / "b.txt", "b");
  // "d7" is the device id, which shows up again in the name of the index file read below.
  finish(controller()->setAccount("anna@example.com", "", "d7", "Laptop", ""));
  runServer();
  // The scan puts both files into the index before they are deleted, so there is an entry to carry
  // the mark.
  finish(controller()->index()->scan());
  showBrowser(false);

  menu("a.txt", "Delete");
  EXPECT_TRUE(shows("Delete “a.txt”?"));
  // The first "Delete" was the menu's item; this one confirms the dialog.
  tester_.tap(tester_.text("Delete"));
  settle();
  EXPECT_FALSE(fs::exists(folder_ / "a.txt"));
  std::vector<fs::path> trashed;
  for (const auto& e : fs::directory_iterator(folder_ / "Корзина")) trashed.push_back(e.path());
  // Exactly one file in the trash, and its content shows it was moved and not recreated.
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(readWholeFile(trashed[0]), "a");
  auto index = controller()->index();
  // The index is keyed by the path relative to the root, and a deleted file keeps its entry with
  // the mark set.
  ASSERT_TRUE((*index)["a.txt"]);
  EXPECT_TRUE((*index)["a.txt"]->deleted);
  // The index is saved on its own schedule; flush() makes sure the file is written before it is
  // read.
  finish(index->flush());
  std::string saved;
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    if (e.path().filename() == "fs_index_d7.json") saved = readWholeFile(e.path());
  }
  EXPECT_NE(saved.find("a.txt"), std::string::npos) << "the mark is in the index file";

  // In the trash: its tile, its own menu, and restore.
  ASSERT_TRUE(showsSoon("Корзина"));
  tester_.tap(tester_.text("Корзина"));
  settle();
  // Taken from the disk, because the name in the trash need not equal the original one.
  const std::string trashedName = trashed[0].filename().string();
  EXPECT_TRUE(shows(trashedName));
  menu(trashedName, "Restore");
  settle();
  EXPECT_TRUE(shows("Restored"));
  EXPECT_EQ(readWholeFile(folder_ / "a.txt"), "a");

  // Into the trash again, then out of it for good.
  tester_.container().read(appBackHandlerProvider)->handler();
  settle();
  menu("a.txt", "Delete");
  tester_.tap(tester_.text("Delete"));
  ASSERT_TRUE(showsSoon("Корзина"));
  tester_.tap(tester_.text("Корзина"));
  settle();
  std::string again;
  for (const auto& e : fs::directory_iterator(folder_ / "Корзина")) {
    again = e.path().filename().string();
  }
  ASSERT_TRUE(showsSoon(again));
  menu(again, "Delete permanently");
  tester_.tap(tester_.text("Delete permanently"));
  settle();
  EXPECT_TRUE(fs::is_empty(folder_ / "Корзина"));
  EXPECT_TRUE(showsSoon(again, false));

  // With a retention of 0 days the delete is for good, and still marked.
  finish(controller()->setTrashRetentionDays(0));
  tester_.container().read(appBackHandlerProvider)->handler();
  settle();
  menu("b.txt", "Delete");
  tester_.tap(tester_.text("Delete"));
  settle();
  EXPECT_FALSE(fs::exists(folder_ / "b.txt"));
  EXPECT_TRUE(fs::is_empty(folder_ / "Корзина"));
  ASSERT_TRUE((*index)["b.txt"]);
  EXPECT_TRUE((*index)["b.txt"]->deleted);
}

TEST_F(FolderBrowserScreenTest, DroppedFilesAreAddedUnderFreeNamesAndFoldersSkipped) {
  writeFile(dir_.path() / "elsewhere/one.txt", "1");
  writeFile(dir_.path() / "elsewhere/two.txt", "2");
  fs::create_directories(dir_.path() / "elsewhere/folder");
  writeFile(folder_ / "one.txt", "mine");
  showBrowser(false);
  auto uri = [&](const std::string& name) {
    // The drop carries file URIs, not plain paths.
    return "file://" + (dir_.path() / "elsewhere" / name).string();
  };
  tester_.send(tester_.single(tester_.kind("dropRegion")), ui::EventKind::drop,
               ui::List{uri("one.txt"), uri("two.txt"), uri("folder")});
  settle();
  // Only the two files count; the dropped folder is neither copied nor reported as added.
  EXPECT_TRUE(shows("Added: 2"));
  EXPECT_EQ(readWholeFile(folder_ / "one.txt"), "mine");
  // The name was taken, so the incoming file gets a number and the existing "one.txt" keeps its
  // content.
  EXPECT_EQ(readWholeFile(folder_ / "one (2).txt"), "1");
  EXPECT_EQ(readWholeFile(folder_ / "two.txt"), "2");
  EXPECT_FALSE(fs::exists(folder_ / "folder"));
}

TEST_F(FolderBrowserScreenTest, FilesPickedInTheChooserAreAdded) {
  writeFile(dir_.path() / "picked/one.txt", "1");
  writeFile(dir_.path() / "picked/two.txt", "2");
  showBrowser(false);
  // The actions are used in order: the first tap on the add button gets two existing files, the
  // second a path that does not exist. A third call would fail the test.
  EXPECT_CALL(tester_.platform().method(platform::kFileChooserChannel, "openFiles"), Call)
      .WillOnce(::testing::Return(ui::Value(ui::List{(dir_.path() / "picked/one.txt").string(),
                                                     (dir_.path() / "picked/two.txt").string()})))
      .WillOnce(::testing::Return(ui::Value(ui::List{(dir_.path() / "picked/gone").string()})));
  tester_.tap(tester_.key("fb-add"));
  settle();
  EXPECT_TRUE(shows("Added: 2"));
  EXPECT_EQ(readWholeFile(folder_ / "two.txt"), "2");
  tester_.tap(tester_.key("fb-add"));
  settle();
  EXPECT_TRUE(shows("Operation failed"));
}

TEST_F(FolderBrowserScreenTest, DesktopLinkGoesToTheUsersDesktopFolderOnce) {
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home / "Schreibtisch");
  // The desktop's folder name comes from this file and not from a fixed "Desktop", so a localized
  // name works.
  writeFile(home / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  writeFile(folder_ / "x.txt");
  showBrowser(false);
  // The second round finds the link already there and must still report success.
  for (int i = 0; i < 2; ++i) {
    tester_.tap(tester_.key("fb-desktop"));
    settle();
    EXPECT_TRUE(shows("Shortcut created on desktop"));
  }
  // The link is named after the served folder and points to it.
  EXPECT_EQ(fs::read_symlink(home / "Schreibtisch" / folder_.filename()), folder_);
}

}  // namespace
}  // namespace app
