// The WebDAV connections screen in the real program under a virtual display: the own file
// server's entry first, a connection
// typed with its credentials in the address, the password kept in the keyring (gnome-keyring
// on the test's private bus) and nowhere in the settings, the account copy on the service's
// stand-in, then the remote folder of an nginx server browsed and a file pasted into it from
// the X clipboard.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/features/webdav/outside_dav_servers.h"
#include "core_program.h"
#include "tests/support/fake_service/fake_billing_service.h"
#include "tests/support/test_pki.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSlot = "5e1c0a3d-8b2f-4c6e-9d71-2a4b6c8e0f13";

class WebDavClientTest : public ::testing::Test {
 protected:
  WebDavClientTest() {
    // The keyring comes first: anything else on the bus would start it locked.
    int status = -1;
    run("echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null", &status);
    EXPECT_EQ(status, 0);
    char name[] = "/tmp/webdav-client-test-XXXXXX";
    dir_ = ::mkdtemp(name);
    std::ofstream(dir_ / "ca.pem") << test_support::testCa().certificatePem();
    const char* data = std::getenv("XDG_DATA_HOME");
    support_ = fs::path(data ? data : "") / "com.orvandelconnect.skelvan";
    fs::create_directories(support_);
    std::ofstream(support_ / "settings.json")
        << R"({"skelvan.accounts.legacy_client_id.v1":")" << kSlot
        << R"(","skelvan.app.data_notice_seen.v1":true})";
    service_.setJsonReply("GET", path(), 200, "[]");
    service_.setJsonReply("PUT", path(), 200, "{}");
    served_ = dir_ / "served";
    fs::create_directories(served_);
    std::ofstream(served_ / "hello.txt") << "hello";
  }
  ~WebDavClientTest() override {
    for (pid_t pid : instances()) {
      kill(pid, SIGTERM);
      if (!waitForExit(pid, 10s)) kill(pid, SIGKILL);
    }
    if (!HasFailure()) fs::remove_all(dir_);
  }

  static std::string path() { return std::string("/app/account/") + kSlot + "/webdav-connections"; }

  void start() {
    pid_t pid = launch(
        {"SKELVAN_TEST_API=" + service_.baseUrl(), "SKELVAN_TEST_CA=" + (dir_ / "ca.pem").string(),
         "SKELVAN_TEST_DIR=" + dir_.string()},
        (dir_ / "output").string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return !(window_ = findWindow()).empty(); }, 30s)) << output();
  }
  void command(const std::string& line) {
    std::ofstream(dir_ / "commands", std::ios::app) << line << '\n';
  }
  std::string lastTexts() {
    std::ifstream report(dir_ / "report");
    std::string line, last;
    while (std::getline(report, line)) {
      if (line.rfind("texts", 0) == 0) last = line;
    }
    return last;
  }
  bool showing(const std::string& text) {
    return waitUntil([&] { return lastTexts().find("| " + text) != std::string::npos; }, 20s);
  }
  std::string output() { return readAll(dir_ / "output") + "\n" + lastTexts(); }
  std::string settings() { return readAll(support_ / "settings.json"); }
  std::string lastPut() {
    std::string body;
    for (const auto& r : service_.server().requests()) {
      if (r.method == "PUT") body = r.body;
    }
    return body;
  }

  WindowManager wm_;
  test_support::FakeBillingService service_;
  fs::path dir_;
  fs::path support_;
  fs::path served_;
  std::string window_;
};

TEST_F(WebDavClientTest, ATypedConnectionKeepsItsPasswordInTheKeyringAndBrowsesItsServer) {
  app::testing::NginxDav nginx(served_, dir_ / "nginx");
  start();
  command("rail 3");  // the WebDAV client's destination
  // The slot's own file server stands first, as the other devices reach it.
  ASSERT_TRUE(showing("My devices")) << output();
  command("tap Add connection");
  ASSERT_TRUE(showing("Connection")) << output();
  const std::string address = nginx.url("/");
  const std::string withCredentials = "http://anna:s3cret@" + address.substr(7);
  command("type Address\t" + withCredentials);
  command("type Name\tBox");
  command("tap Save");
  ASSERT_TRUE(showing("Box")) << output();
  // Split from the address as it was typed.
  EXPECT_TRUE(showing("anna@" + address)) << output();

  ASSERT_TRUE(waitUntil([&] {
    return run("secret-tool lookup name webdav_passwords_v1 2>/dev/null").find("s3cret") !=
           std::string::npos;
  })) << output();
  ASSERT_TRUE(waitUntil([&] { return settings().find(address) != std::string::npos; }));
  EXPECT_EQ(settings().find("s3cret"), std::string::npos) << settings();
  // The account's copy carries it, over the service's connection.
  ASSERT_TRUE(waitUntil([&] { return lastPut().find("s3cret") != std::string::npos; }))
      << lastPut();
  EXPECT_NE(lastPut().find("\"conn_id\""), std::string::npos);

  command("tap Box");
  ASSERT_TRUE(showing("hello.txt")) << output();
  // A file copied in a file manager, pasted with Ctrl+V.
  std::ofstream(dir_ / "pasted.txt") << "from the clipboard";
  run("printf %s 'file://" + (dir_ / "pasted.txt").string() +
      "' | xclip -selection clipboard -t text/uri-list >/dev/null 2>&1");
  run("xdotool windowactivate --sync " + window_ + " key --clearmodifiers ctrl+v");
  ASSERT_TRUE(showing("pasted.txt")) << output();
  EXPECT_EQ(readAll(served_ / "pasted.txt"), "from the clipboard");
}

}  // namespace
}  // namespace gtk_e2e
