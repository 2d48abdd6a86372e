// The real program with two account slots, each serving a folder, under a virtual display and a
// private session bus with a StatusNotifierWatcher: the tray's folder icon of each slot, read
// over D-Bus as a panel reads it, shows that slot's sync state. A change in the first slot's
// folder starts a pass that hangs on the relay until the test lets it go.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/core/storage/routing_repository.h"
#include "app/features/fileserver/file_server_settings.h"
#include "app/features/fileserver/sync_pass_driver.h"
#include "core_program.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "stored_settings.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_pki.h"
#include "tray_bus.h"
#include "ui/loop/future.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOnline = "Моя папка: открыта через интернет";
constexpr const char* kSyncing = "Моя папка: синхронизация…";

// Every registered item's title, by its id.
std::map<std::string, std::string> trayTitles() {
  std::map<std::string, std::string> titles;
  for (const auto& item : trayItems()) titles[item.id] = item.title;
  return titles;
}

// The indicator id of a slot's folder icon, as the program makes it. The first slot keeps the
// entries the program made before the core's first list, whose id names no slot.
std::string folderItemOf(const std::string& clientId, bool first) {
  std::string id = "orvandelconnect-folder-";
  if (first) return id;
  for (char c : clientId) id += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
  return id;
}

class SyncTrayTest : public ::testing::Test {
 protected:
  SyncTrayTest() : relay_(test_support::localhostCertificate()) {
    dir_ = fs::temp_directory_path() / ("sync-tray-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "ca.pem") << test_support::testCa().certificatePem();
    const char* data = std::getenv("XDG_DATA_HOME");
    support_ = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::create_directories(support_);
    watcher_ = spawnWatcher();
    writeSettings();
  }
  ~SyncTrayTest() override {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
    if (watcher_ > 0) {
      kill(watcher_, SIGTERM);
      waitForExit(watcher_, 5s);
    }
    relay_.release();
    if (!HasFailure()) fs::remove_all(dir_);
  }

  static pid_t spawnWatcher() {
    pid_t pid = fork();
    if (pid == 0) {
      execlp("status-notifier-watcher", "status-notifier-watcher", nullptr);
      _exit(127);
    }
    return pid;
  }

  // Two slots, both serving with remote access and sync on a port of their own choosing, and so
  // starting with the program; only the first is an account's device ("d1", whose other device
  // is "d2"), so only the first can run a pass.
  void writeSettings() {
    StoredSettings settings(support_);
    auto& repo = settings.repo;
    first_ = repo.getOrCreateClientId();
    second_ = settings.finish(repo.addAccountSlot());
    settings.finish(repo.switchActiveSlot(first_));
    settings.finish(settings.store.setBool("skelvan.app.data_notice_seen.v1", true));
    settings.finish(repo.setAppLocale("ru"));
    namespace keys = app::fskeys;
    for (const auto& [slot, name] : {std::pair{first_, "first"}, std::pair{second_, "second"}}) {
      auto key = [&](const char* base) { return settings.key(base, slot); };
      fs::create_directories(dir_ / name);
      settings.finish(settings.store.setString(key(keys::kRoot), (dir_ / name).string()));
      settings.finish(settings.store.setInt(key(keys::kPort), 0));
      settings.finish(settings.store.setBool(key(keys::kRunning), true));
      settings.finish(settings.store.setBool(key(keys::kSyncDevices), true));
      settings.finish(settings.store.setBool(key(keys::kRemoteEnabled), true));
    }
    auto key = [&](const char* base) { return settings.key(base, first_); };
    settings.finish(settings.store.setString(key(keys::kAccountLogin), "alice@example.org"));
    settings.finish(settings.store.setString(key(keys::kDeviceKey), "d1"));
    settings.finish(settings.store.setStringList(key(app::synckeys::kPeerDevices), {"d1", "d2"}));
  }

  void start() {
    pid_t pid = launch({"SKELVAN_TEST_RELAY=127.0.0.1:" + std::to_string(relay_.port()),
                        "SKELVAN_TEST_CA=" + (dir_ / "ca.pem").string(),
                        "SKELVAN_TEST_API=http://127.0.0.1:" +
                            std::to_string(test_support::refusingLoopbackPort())},
                       (dir_ / "output").string());
    ASSERT_GT(pid, 0);
  }

  // Waits until the titles of both slots' folder icons pass the check.
  bool traySays(const std::function<bool(const std::string&, const std::string&)>& check) {
    return waitUntil(
        [&] {
          titles_ = trayTitles();
          return check(titles_[folderItemOf(first_, true)], titles_[folderItemOf(second_, false)]);
        },
        20s);
  }

  std::string shown() {
    std::string text;
    for (const auto& [id, title] : titles_) text += id + ": " + title + "\n";
    return text + readAll(dir_ / "output");
  }

  WindowManager wm_;
  test_support::LoopbackHttpServer relay_;
  fs::path dir_;
  fs::path support_;
  pid_t watcher_ = -1;
  std::string first_, second_;
  std::map<std::string, std::string> titles_;
};

TEST_F(SyncTrayTest, EachSlotsFolderIconShowsItsOwnSyncState) {
  start();
  auto has = [](const std::string& title, const std::string& part) {
    return title.find(part) != std::string::npos;
  };
  ASSERT_TRUE(traySays([&](const std::string& first, const std::string& second) {
    return has(first, kOnline) && has(second, kOnline);
  })) << shown();

  // The pass that the change starts waits for the relay's answer.
  relay_.hold();
  std::ofstream(dir_ / "first" / "new.txt") << "new";
  ASSERT_TRUE(traySays([&](const std::string& first, const std::string& second) {
    return has(first, kSyncing) && has(second, kOnline);
  })) << shown();

  relay_.release();
  ASSERT_TRUE(traySays([&](const std::string& first, const std::string& second) {
    return has(first, kOnline) && has(second, kOnline);
  })) << shown();
}

}  // namespace
}  // namespace gtk_e2e
