// Mounting with the desktop's real tools under the test's private session bus: gvfs mounts the
// project's WebDAV server with the password the keyring holds for it; stand-ins on PATH that
// record their arguments show the fall-back and the addresses that run nothing.

#include "app/features/webdav/webdav_mount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/webdav/webdav_test_support.h"
#include "app/test_support/outside_programs.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::commandOutput;
using testing::writeScript;

// A file that does not exist reads as empty text, which is how the table test below expresses
// "this program was not run".
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

class WebDavMountTest : public webdav::testing::WebDavFixture {
 protected:
  static void SetUpTestSuite() {
    // First on the bus: the keyring must be started unlocked before anything asks for it.
    commandOutput("echo -n pw | gnome-keyring-daemon --unlock --components=secrets");
  }

  WebDavMountTest() {
    fs::create_directories(bin_);
    if (const char* path = std::getenv("PATH")) systemPath_ = path;
    startServer();
    writeFile("hello.txt", "hello, drive");
  }
  ~WebDavMountTest() override { ::setenv("PATH", systemPath_.c_str(), 1); }

  // The stand-ins first on PATH; `real` keeps the system's programs after them.
  void usePath(bool real) {
    std::string path = bin_.string();
    if (real) path += ":" + systemPath_;
    ::setenv("PATH", path.c_str(), 1);
  }
  void standIn(const std::string& name, const std::string& behaviour) {
    writeScript(bin_ / name,
                "echo \"$@\" > '" + (base_ / (name + ".args")).string() + "'\n" + behaviour);
  }
  std::string argsOf(const std::string& name) { return readText(base_ / (name + ".args")); }
  bool ran(const std::string& name) { return fs::exists(base_ / (name + ".args")); }

  WebDavMountResult mount(WebDavConnection connection, bool pumpLimit = false) {
    auto result = ui::start(WebDavMount::mount(std::move(connection)));
    // Waiting for gio's record first makes sure that the program is really running when the loop
    // is pumped through the limit.
    if (pumpLimit) {
      EXPECT_TRUE(loop_.runUntil([&] { return ran("gio"); }));
      loop_.pump(WebDavMount::kProgramLimit);
    }
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(loop_.runUntil([&] { return result.isCompleted(); }, std::chrono::seconds(30)));
    return result.await_resume();
  }

  WebDavConnection own() const { return {"1", "Own", url("/"), kUser, kPassword}; }

  fs::path bin_ = base_ / "bin";
  std::string systemPath_;
};

TEST_F(WebDavMountTest, GvfsMountsTheServerWithTheKeyringsPasswordAndReadsItBack) {
  // The port is known only once the server runs, and it is part of both the keyring entry and the
  // expected address.
  const std::string port = std::to_string(server_->boundPort());
  const std::string stored = commandOutput(
      "printf %s '" + std::string(kPassword) +
      "' | secret-tool store --label=dav xdg:schema org.gnome.keyring.NetworkPassword "
      "user skelvan server 127.0.0.1 object 'Skelvan Files' protocol http authtype basic port " +
      port + " 2>&1");
  // The command joins its error output to its normal output, so empty text means that the entry
  // was stored without complaint.
  ASSERT_EQ(stored, "");
  ASSERT_EQ(WebDavMount::mountTarget(own()), "dav://skelvan@127.0.0.1:" + port + "/");
  auto result = mount(own());
  EXPECT_EQ(result, (WebDavMountResult{true, ""}));
  auto info = runTool("gio info dav://skelvan@127.0.0.1:" + port + "/hello.txt");
  // "hello, drive" is 12 bytes long.
  EXPECT_NE(info.output.find("size:  12"), std::string::npos) << info.output;
  // The mount belongs to the session, not to this process, so it has to be undone here.
  runTool("gio mount -u dav://skelvan@127.0.0.1:" + port + "/");
}

TEST_F(WebDavMountTest, AServerAskingAPasswordFailsAtOnceAndFallsBackToTheOpener) {
  // No keyring entry for this server: gvfs asks, reads nothing, and gives up.
  usePath(true);
  // Only the opener is replaced; gio is the system's own, so the failure comes from a real mount
  // attempt.
  standIn("xdg-open", "exit 0");
  auto result = mount(own());
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(argsOf("xdg-open"),
            "dav://skelvan@127.0.0.1:" + std::to_string(server_->boundPort()) + "/\n");
}

TEST_F(WebDavMountTest, AFailingGioFallsBackToXdgOpen) {
  struct Case {
    const char* what;
    WebDavConnection connection;
    std::string gio;
    std::string opener;
    std::string gioArgs;
    std::string openerArgs;
    WebDavMountResult result;
  };
  // The name holds a blank and an '@' that need encoding, while the path is encoded already: its
  // "%20" must come through unchanged and not as "%2520".
  const WebDavConnection https{"1", "", "https://dav.example/a%20b/", "a b@c", "secret"};
  const Case cases[] = {
      {"gio fails, the opener takes it",
       https,
       "exit 2",
       "exit 0",
       "mount -- davs://a%20b%40c@dav.example/a%20b/\n",
       "davs://a%20b%40c@dav.example/a%20b/\n",
       {true, ""}},
      {"both fail: the opener's error output",
       {.url = "http://h/"},
       "exit 2",
       "echo out; echo ' no handler ' >&2; exit 4",
       "mount -- dav://h/\n",
       "dav://h/\n",
       {false, "no handler"}},
      {"then its output is not the reason",
       {.url = "http://h/"},
       "exit 2",
       "echo out; exit 4",
       "mount -- dav://h/\n",
       "dav://h/\n",
       {false, "error"}},
      {"gio that mounts needs no opener",
       {.url = "http://u@h/", .username = "x"},
       "exit 0",
       "exit 0",
       "mount -- dav://u@h/\n",
       "",
       {true, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(base_ / "gio.args");
    fs::remove(base_ / "xdg-open.args");
    usePath(false);
    standIn("gio", c.gio);
    standIn("xdg-open", c.opener);
    EXPECT_EQ(mount(c.connection), c.result);
    EXPECT_EQ(argsOf("gio"), c.gioArgs);
    EXPECT_EQ(argsOf("xdg-open"), c.openerArgs);
  }
}

TEST_F(WebDavMountTest, AddressesThatAreNotWebAddressesRunNothing) {
  usePath(false);
  standIn("gio", "exit 0");
  standIn("xdg-open", "exit 0");
  for (const char* address : {"-x", "--help", "file:///etc/passwd", "ftp://h/", "/home/a",
                              "javascript:alert(1)", "HTTPS://h/"}) {
    auto result = mount({.url = address});
    EXPECT_FALSE(result.ok) << address;
    EXPECT_FALSE(result.error.empty()) << address;
  }
  EXPECT_FALSE(ran("gio"));
  EXPECT_FALSE(ran("xdg-open"));
}

TEST_F(WebDavMountTest, AGioThatNeverEndsIsStoppedAtTheLimit) {
  usePath(false);
  standIn("gio", "exec /bin/sleep 1000");
  standIn("xdg-open", "exit 0");
  auto result = mount({.url = "http://h/"}, true);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(argsOf("xdg-open"), "dav://h/\n");
}

}  // namespace
}  // namespace app
