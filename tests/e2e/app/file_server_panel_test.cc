// The file server panel in the real program, with the stand-ins of the service and of a relay
// host on loopback and the session's keyring: a folder chosen in GTK's own dialog becomes the
// served folder, saved credentials reach the service as "fs_password" and are the only ones curl
// gets in with, a new port moves the server, and the QR of the address from anywhere carries the
// credentials percent-encoded.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "core_command_client.h"
#include "core_program.h"
#include "tests/support/fake_relay_host.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "tests/support/test_pki.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

// Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
// back. The socket is closed before returning so that the server can bind the number.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  // The port is stored in network byte order.
  return ntohs(address.sin_port);
}

class FileServerPanelTest : public ::testing::Test {
 protected:
  // Everything the program reads at its start is written here, before the test launches it. The
  // members are already constructed, so the service can take its replies.
  FileServerPanelTest() {
    startUnlockedKeyring();
    char pattern[] = "/tmp/fs-panel-e2e-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ / "ca.pem") << test_support::testCa().certificatePem();
    fs::create_directories(dir_ / "served");
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path support = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::create_directories(support);
    // The client id is spliced between two raw strings. It is the one the account reply below is
    // registered for, so the program starts with an account the service knows.
    std::ofstream(support / "settings.json")
        << R"({"skelvan.accounts.legacy_client_id.v1":")" << test_support::kKnownClientId
        << R"(","skelvan.app.data_notice_seen.v1":true})";
    service_.setJsonReply("GET", "/app/fs-relays", 200, "[]");
    // An account without a file password of its own: the panel's stays.
    service_.setJsonReply("GET", std::string("/app/account/") + test_support::kKnownClientId, 200,
                          R"({"email": "anna@example.com", "devices": [
      {"device_id": 11, "name": "laptop", "ip": "10.8.0.2", "is_current": true}]})");
  }
  // The program is stopped in the body, while the service, the relay and the window manager still
  // exist; members are destroyed only afterwards.
  ~FileServerPanelTest() override {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      // waitForExit also reaps the child. SIGKILL follows only when ten seconds of SIGTERM were
      // not enough.
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
    if (!HasFailure()) fs::remove_all(dir_);
  }

  std::vector<std::string> command(const std::string& line) { return commands_->command(line); }
  bool shows(const std::string& text) { return commands_->shows(text, true, 20s); }

  // Replaces the text of the field with that key, as the keyboard would.
  void retype(const std::string& field, const std::string& text) {
    // The core picks the field, but xdotool's keys go to the active window, so both are needed
    // before typing.
    command("focus " + field);
    // A failed assertion here leaves only retype; the test itself goes on.
    ASSERT_TRUE(waitUntil(
        [&] {
          run("xdotool windowactivate " + window_ + " 2>/dev/null");
          return activeWindow() == window_;
        },
        10s));
    // Selecting everything first makes the typed text replace the old value.
    run("xdotool key --clearmodifiers ctrl+a");
    run("xdotool type --delay 20 " + shellWord(text));
    std::this_thread::sleep_for(300ms);
    // Reading the field back catches lost or altered keystrokes before the value is saved.
    EXPECT_EQ(command("field " + field), std::vector<std::string>{"field " + text});
  }

  // Returns only the HTTP status as text: "207" when the folder is listed, "401" when the
  // credentials are refused, "000" when there is no HTTP answer. curl splits the credentials at
  // the first colon, so the password may contain more of them.
  std::string propfind(int port, const std::string& credentials) {
    return run("curl -s -o /dev/null -w '%{http_code}' -X PROPFIND -H 'Depth: 0' -u " +
               shellWord(credentials) + " http://127.0.0.1:" + std::to_string(port) + "/");
  }

  fs::path dir_;
  test_support::FakeBillingService service_;
  test_support::FakeRelayHost relay_;
  WindowManager wm_;
  // Empty until the test fills it; command and shows must not be called before that.
  std::optional<CoreCommandClient> commands_;
  std::string window_;
};

TEST_F(FileServerPanelTest, ChosenFolderSavedCredentialsAndANewPort) {
  commands_.emplace(dir_);
  window_ = launchCommanded(dir_, {"SKELVAN_TEST_API=" + service_.baseUrl(),
                                   "SKELVAN_TEST_CA=" + (dir_ / "ca.pem").string(),
                                   "SKELVAN_TEST_RELAY=" + relay_.address()});
  ASSERT_FALSE(window_.empty());
  command("go /quick-settings");
  ASSERT_TRUE(shows("My folder"));

  // The folder from GTK's dialog, typed into its location field.
  command("tap fs-choose-folder");
  std::string dialog;
  ASSERT_TRUE(waitUntil(
      [&] {
        dialog = run("xdotool search --onlyvisible --name '^Shared folder$' 2>/dev/null");
        return !dialog.empty();
      },
      10s));
  // The search prints one id a line. Only the first is kept, without its newline, which would
  // otherwise cut the next shell command in two.
  dialog = dialog.substr(0, dialog.find('\n'));
  run("xdotool windowactivate --sync " + dialog + " key --clearmodifiers ctrl+l");
  run("xdotool type --delay 10 " + shellWord((dir_ / "served").string()));
  std::this_thread::sleep_for(300ms);
  run("xdotool key --clearmodifiers Return");
  ASSERT_TRUE(shows((dir_ / "served").string()));

  const int port = freePort();
  retype("fs-user", "bob");
  // The @, the colon and the slash each have a meaning in an address, so this password shows
  // whether the QR encodes them.
  retype("fs-password", "n3w@pa:ss/x");
  retype("fs-port", std::to_string(port));
  command("tap fs-save");
  ASSERT_TRUE(shows("Saved"));
  bool sent = false;
  // Looked at only after "Saved" is shown. The body is searched as raw text, so the JSON must have
  // no blank after the colon.
  for (const auto& r : service_.server().requests()) {
    sent = sent || (r.method == "POST" &&
                    r.body.find(R"("fs_password":"n3w@pa:ss/x")") != std::string::npos);
  }
  EXPECT_TRUE(sent) << "the service got the new password";

  // showing asks once without waiting, and the switch is tapped only if it does not already read
  // as on.
  if (!commands_->showing("Access on")) command("tap fs-access");
  ASSERT_TRUE(shows("Port " + std::to_string(port)));
  EXPECT_EQ(propfind(port, "bob:n3w@pa:ss/x"), "207");
  EXPECT_EQ(propfind(port, "bob:wrong"), "401");

  // The server still holds the first port here, so the kernel cannot hand out the same number
  // again.
  const int moved = freePort();
  retype("fs-port", std::to_string(moved));
  command("tap fs-save");
  // The new port has to be shown before either port is tried, or the requests could come ahead of
  // the move.
  ASSERT_TRUE(shows("Port " + std::to_string(moved)));
  EXPECT_EQ(propfind(moved, "bob:n3w@pa:ss/x"), "207");
  EXPECT_EQ(propfind(port, "bob:n3w@pa:ss/x"), "000") << "nothing listens on the old port";

  command("tap fs-remote");
  ASSERT_TRUE(shows("From anywhere in the world"));
  std::string remote;
  for (const auto& line : command("texts")) {
    // Drops the five characters of "text " and keeps the address; the last match wins.
    if (line.rfind("text https://", 0) == 0) remote = line.substr(5);
  }
  ASSERT_FALSE(remote.empty());
  // The button's key contains the address itself, so the one read from the screen is needed to
  // find it.
  command("tap fs-qr:" + remote);
  ASSERT_TRUE(shows("Connection"));
  std::this_thread::sleep_for(1s);
  Rect area = windowGeometry(window_);
  std::string shot = (dir_ / "screen.png").string(), cut = (dir_ / "window.png").string();
  run("import -window root " + shot);
  // Cuts the program's window out of the picture of the whole screen, in the form
  // WIDTHxHEIGHT+X+Y, such as 800x600+10+20.
  run("convert " + shot + " -crop " + std::to_string(area.width) + "x" +
      std::to_string(area.height) + "+" + std::to_string(area.x) + "+" + std::to_string(area.y) +
      " +repage " + cut);
  // Within the password @ becomes %40, the colon %3A and the slash %2F, while the colon after bob
  // stays as the separator. The shown address loses its scheme so that the credentials can go in
  // front of the host, and zbarimg ends its output with a newline.
  EXPECT_EQ(
      run("zbarimg --raw -q " + cut),
      "https://bob:n3w%40pa%3Ass%2Fx@" + remote.substr(std::string("https://").size()) + "\n");
}

}  // namespace
}  // namespace gtk_e2e
