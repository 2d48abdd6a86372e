// The real program and core under a virtual display and a private session bus with a
// StatusNotifierWatcher, its tray read and clicked over D-Bus as a panel does: the menus and
// titles in the language chosen in the app, menu items that reach the slot's file server and the
// daemon, floating screenshot and voice buttons, and a locked app that shows its window instead.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/core/storage/routing_repository.h"
#include "app/core/storage/server_repository.h"
#include "app/features/app_lock/app_lock_controller.h"
#include "app/features/fileserver/file_server_settings.h"
#include "app/test_support/sound_server.h"
#include "connect/e2e_server.h"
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

// A loopback port that nothing listens on now.
int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

struct Language {
  std::string code;
  std::string shareOff, quit, vpnOff, folderLocal;
};

// The active slot's file server starts with the program.
const Language kEnglish{"en", "Stop sharing on the network", "Quit", "VPN off",
                        "My folder: shared on the local network"};
const Language kGerman{"de", "Freigabe im Netzwerk beenden", "Beenden", "VPN aus",
                       "Mein Ordner: im lokalen Netz freigegeben"};

struct Start {
  bool screenshotButton = false;
  bool voiceButton = false;
  bool locked = false;
};

class TrayMenuTest : public ::testing::Test {
 protected:
  TrayMenuTest() {
    char pattern[] = "/tmp/tray-menu-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ / "ca.pem") << test_support::testCa().certificatePem();
    const char* data = std::getenv("XDG_DATA_HOME");
    support_ = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::remove_all(support_);
    fs::create_directories(support_);
    watcher_ = spawn({"status-notifier-watcher"});
  }
  ~TrayMenuTest() override {
    stopProgram();
    EXPECT_EQ(glibComplaints(readAll(output())), "") << "GLib or GTK complained";
    for (pid_t pid : {daemon_, watcher_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
    if (!HasFailure()) fs::remove_all(dir_);
  }

  static pid_t spawn(std::vector<std::string> argv, const std::string& output = "/dev/null") {
    pid_t pid = fork();
    if (pid == 0) {
      freopen(output.c_str(), "a", stdout);
      dup2(fileno(stdout), 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    return pid;
  }

  void stopProgram() {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
  }

  // The active slot serves "served" on a port of its own with a known login; one server is
  // chosen.
  void writeSettings(const Language& language, const Start& setup) {
    StoredSettings settings(support_);
    auto& repo = settings.repo;
    auto& store = settings.store;
    const std::string slot = repo.getOrCreateClientId();
    auto key = [&](const char* base) { return settings.key(base, slot); };
    settings.finish(store.setBool("skelvan.app.data_notice_seen.v1", true));
    settings.finish(repo.setAppLocale(language.code));
    fs::create_directories(served());
    settings.finish(store.setString(key(app::fskeys::kRoot), served().string()));
    settings.finish(store.setInt(key(app::fskeys::kPort), port_));
    settings.finish(store.setString(key(app::fskeys::kUser), "alice"));
    // Left in the clear as an older version did: the program moves it to its secret store.
    settings.finish(store.setString(key(app::fskeys::kPass), "secret"));
    app::ServerRepository servers(store);
    const app::Server server = e2e::testServer();
    settings.finish(servers.add(server));
    settings.finish(repo.setDefaultServerId(server.id()));
    settings.finish(repo.setScreenshotButton(setup.screenshotButton));
    settings.finish(repo.setVoiceButton(setup.voiceButton));
    settings.finish(repo.setLaunchMinimized(setup.locked));
    settings.finish(store.setBool(app::kPinExistsKey, setup.locked));
  }

  fs::path served() const { return dir_ / "served"; }

  // As scripts/run starts it, on a private root.
  void startDaemon() {
    state_ = dir_ / "state";
    for (const char* d : {"/opt/orvandelconnect", "/var/lib/orvandelconnect", "/run/skelvan",
                          "/etc/orvandelconnect"}) {
      fs::create_directories(state_.string() + d);
    }
    std::vector<std::string> argv;
    if (geteuid() == 0) {
      run("chown -R 65534:65534 '" + dir_.string() + "'");
      argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    argv.insert(argv.end(), {"env", "SKELVAN_HELPER_ROOT=" + state_.string(), HELPER_PROGRAM});
    daemon_ = spawn(argv, (dir_ / "daemon.out").string());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(state_ / "run/skelvan/helper.sock"); }, 10s))
        << readAll(dir_ / "daemon.out");
  }

  void start(const Language& language, const Start& setup = {}) {
    writeSettings(language, setup);
    std::vector<std::string> env{
        "SKELVAN_TEST_RELAY=127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort()),
        "SKELVAN_TEST_CA=" + (dir_ / "ca.pem").string(),
        "SKELVAN_TEST_API=http://127.0.0.1:" +
            std::to_string(test_support::refusingLoopbackPort())};
    if (!state_.empty()) env.push_back("SKELVAN_HELPER_ROOT=" + state_.string());
    if (setup.locked) env.push_back("SKELVAN_TEST_PIN=2468");
    ASSERT_GT(launch(env, output()), 0);
  }
  std::string output() const { return (dir_ / "output").string(); }

  // What a panel sees of the tray, and what the program said.
  std::string shown() {
    std::string text;
    for (const auto& item : trayItems())
      text += item.id + " '" + item.title + "'\n" + menuLayout(item) + "\n";
    return text + readAll(output());
  }

  // The item whose id begins with `prefix` once its menu has an entry labelled `label`.
  std::optional<TrayItem> itemWith(const std::string& prefix, const std::string& label) {
    std::optional<TrayItem> found;
    waitUntil(
        [&] {
          found = trayItem(prefix);
          return found && menuEntry(menuLayout(*found), label);
        },
        30s);
    if (found && !menuEntry(menuLayout(*found), label)) found.reset();
    return found;
  }
  void click(const std::string& prefix, const std::string& label) {
    auto item = itemWith(prefix, label);
    ASSERT_TRUE(item) << label << "\n" << shown();
    clickMenuEntry(*item, *menuEntry(menuLayout(*item), label));
  }

  // The program's one floating button, once it shows.
  std::optional<Rect> floatingButton() {
    std::vector<Rect> buttons;
    waitUntil(
        [&] {
          buttons.clear();
          for (pid_t pid : instances()) {
            std::istringstream ids(
                run("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
            for (std::string id; std::getline(ids, id);) {
              Rect r = windowGeometry(id);
              if (r.width == 52 && r.height == 52) buttons.push_back(r);
            }
          }
          return buttons.size() == 1;
        },
        30s);
    if (buttons.size() != 1) return std::nullopt;
    return buttons.front();
  }
  // The files of that extension, not empty, in the notes folder.
  std::size_t notes(const std::string& extension) {
    std::size_t found = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(served() / "#notes", error)) {
      found += entry.path().extension() == extension && entry.file_size() > 0;
    }
    return found;
  }

  // The answer's status line to a PROPFIND of the served folder's root.
  std::string propfind() {
    return run(
        "curl -s -o /dev/null -w '%{http_code}' -X PROPFIND -H 'Depth: 1' -u alice:secret "
        "http://127.0.0.1:" +
        std::to_string(port_) + "/ 2>/dev/null");
  }

  WindowManager wm_;
  fs::path dir_;
  fs::path support_;
  fs::path state_;
  pid_t watcher_ = -1;
  pid_t daemon_ = -1;
  int port_ = freePort();
};

TEST_F(TrayMenuTest, MenusAndTitlesAreInTheAppsLanguage) {
  for (const Language* language : {&kEnglish, &kGerman}) {
    SCOPED_TRACE(language->code);
    start(*language);
    auto folder = itemWith("orvandelconnect-folder-", language->shareOff);
    ASSERT_TRUE(folder) << shown();
    const std::string layout = menuLayout(*folder);
    EXPECT_TRUE(menuEntry(layout, language->quit)) << layout;
    // The title follows the texts the app sends, which may come after the first menu.
    EXPECT_TRUE(waitUntil([&] {
      folder = itemWith("orvandelconnect-folder-", language->shareOff);
      return folder && folder->title.find(language->folderLocal) != std::string::npos;
    })) << (folder ? folder->title : "no folder item");
    std::optional<TrayItem> vpn;
    EXPECT_TRUE(waitUntil([&] {
      vpn = trayItem("orvandelconnect-vpn-");
      return vpn && vpn->title.find(language->vpnOff) != std::string::npos;
    })) << (vpn ? vpn->title : "no VPN item");
    stopProgram();
  }
}

TEST_F(TrayMenuTest, MenuItemsReachTheSlotsFileServerAndTheDaemon) {
  startDaemon();
  start(kEnglish);
  EXPECT_TRUE(waitUntil([&] { return propfind() == "207"; }, 20s)) << readAll(output());
  click("orvandelconnect-folder-", kEnglish.shareOff);
  EXPECT_TRUE(waitUntil([&] { return propfind() == "000"; }, 20s)) << shown();
  click("orvandelconnect-folder-", "Share on the network");
  EXPECT_TRUE(waitUntil([&] { return propfind() == "207"; }, 20s)) << shown();

  click("orvandelconnect-vpn-", "Connect");
  const fs::path log = state_ / "var/lib/orvandelconnect/run/helper.log";
  EXPECT_TRUE(waitUntil(
      [&] { return readAll(log).find("Start: begin, engine=singbox") != std::string::npos; }, 20s))
      << readAll(log) << readAll(dir_ / "daemon.out") << readAll(output());
}

TEST_F(TrayMenuTest, TheFloatingScreenshotButtonSavesIntoTheNotes) {
  start(kEnglish, {.screenshotButton = true});
  auto button = floatingButton();
  ASSERT_TRUE(button) << readAll(output());
  gtk_e2e::click(button->centerX(), button->centerY());
  EXPECT_TRUE(waitUntil([&] { return notes(".jpg") == 1; }, 20s)) << readAll(output());
}

// The first press starts a voice note, the second saves it.
TEST_F(TrayMenuTest, TheFloatingVoiceButtonRecordsANoteIntoTheNotes) {
  app::testing::SoundServer sound(dir_ / "pa");
  ASSERT_TRUE(waitUntil([&] { return sound.ready(); }, 10s));
  sound.use();
  sound.playTone(440);
  start(kEnglish, {.voiceButton = true});
  auto button = floatingButton();
  ASSERT_TRUE(button) << readAll(output());
  gtk_e2e::click(button->centerX(), button->centerY());
  // A note of about a second.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(notes(".m4a"), 0u);
  // Away first: a move to where the pointer already is never ends.
  run("xdotool mousemove 0 0");
  gtk_e2e::click(button->centerX(), button->centerY());
  EXPECT_TRUE(waitUntil([&] { return notes(".m4a") == 1; }, 20s)) << readAll(output());
}

TEST_F(TrayMenuTest, ALockedAppShowsItsWindowInsteadOfOpeningTheFolder) {
  start(kEnglish, {.locked = true});
  EXPECT_TRUE(waitUntil([&] { return propfind() == "207"; }, 20s)) << readAll(output());
  EXPECT_EQ(visibleWindows(), 0);
  click("orvandelconnect-folder-", "Share over the internet");
  EXPECT_TRUE(waitUntil([] { return visibleWindows() == 1; }, 20s)) << readAll(output());
  // The refusal was the whole answer: the menu still offers to open the folder.
  auto folder = trayItem("orvandelconnect-folder-");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(menuEntry(menuLayout(*folder), "Share over the internet")) << menuLayout(*folder);
}

}  // namespace
}  // namespace gtk_e2e
