// Pictures of a copied page fetched from a real server on a public-looking address
// (192.0.2.10) of an interface inside a network namespace that the test makes, as root; the
// same server on the namespace's loopback must see nothing. A program of its own: the
// namespaces it enters are the whole process's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/core/util/mht_builder.h"
#include "app/test_support/temp_dir.h"
#include "ui/loop/future.h"

// Handed to posix_spawnp, so the server inherits the test's environment, PATH included.
extern char** environ;

namespace app {
namespace {

namespace fs = std::filesystem;

const char* kServer = R"(
import http.server, sys, os
log = open(os.path.join(sys.argv[1], 'requests'), 'a', buffering=1)
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log.write('%s %s %s\n' % (self.connection.getsockname()[0], self.path,
                                  self.headers.get('Referer')))
        path = self.path
        if path == '/404.png':
            return self.send_error(404)
        if path == '/moved.png':
            self.send_response(302)
            self.send_header('Location', 'http://127.0.0.1/secret.png')
            self.send_header('Content-Length', '0')
            return self.end_headers()
        types = {'/page.png': 'text/html'}
        sizes = {'/exact.png': 8388608, '/over.png': 8388609}
        body = b'\x89PNG' + path.encode() if path not in sizes else b'\xab' * sizes[path]
        self.send_response(200)
        self.send_header('Content-Type', types.get(path, 'image/png'))
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('0.0.0.0', 80), Handler)
open(os.path.join(sys.argv[1], 'ready'), 'w').close()
server.serve_forever()
)";

// True only for exit status 0, so a missing tool and a failing part of an && chain both read as
// false.
bool sh(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// SetUp builds the network, then the host names, then the server, since each step rests on the one
// before it. Both tests run it afresh in the same process: a second unshare gives a new, empty
// network namespace, so the name pic0 is free again.
class PictureServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) GTEST_SKIP() << "no namespaces here";
    // The new mount namespace may still share mount events with the one it was copied from;
    // without this the bind mount over /etc/hosts could show up outside the test.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_TRUE(sh("ip link set lo up"));
    bool dummy = sh("ip link add pic0 type dummy");
    if (!dummy && !sh("ip link add pic0 type veth peer name pic1"))
      GTEST_SKIP() << "neither a dummy nor a veth interface can be made";
    ASSERT_TRUE(sh("ip addr add 192.0.2.10/24 dev pic0 && ip link set pic0 up"));
    // A veth end has no carrier until its peer is up as well.
    if (!dummy) ASSERT_TRUE(sh("ip link set pic1 up"));
    // Names of our own for this process only.
    std::ofstream(dir_ / "hosts") << "127.0.0.1 localhost loop.test\n192.0.2.10 pictures.test\n";
    // The file has to be complete by now: the temporary stream above closed it at the end of its
    // statement.
    ASSERT_EQ(::mount((dir_ / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
    hostsMounted_ = true;

    std::ofstream(dir_ / "server.py") << kServer;
    std::string script = (dir_ / "server.py").string(), folder = dir_.path().string();
    char* argv[] = {const_cast<char*>("python3"), script.data(), folder.data(), nullptr};
    // The child is started after unshare, so it lives in the same namespaces and its port 80 is
    // the namespace's own. The argv pointers lead into script and folder, which must outlive this
    // call.
    ASSERT_EQ(::posix_spawnp(&server_, "python3", nullptr, nullptr, argv, environ), 0);
    // At most 200 waits of 50 ms, thus about 10 seconds.
    for (int i = 0; i < 200 && !fs::exists(dir_ / "ready"); ++i) ::usleep(50000);
    ASSERT_TRUE(fs::exists(dir_ / "ready"));
  }
  // googletest calls this after a skipped or failed SetUp too, so server_ and hostsMounted_ tell
  // which steps were really reached.
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    if (hostsMounted_) ::umount2("/etc/hosts", MNT_DETACH);
  }

  // Reads the server's log in order of arrival; without a log file the list is empty.
  std::vector<std::string> requests() {
    std::ifstream in(dir_ / "requests");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The result is taken from plain code instead of a co_await, so the loop has to run until the
  // future is complete.
  std::vector<MhtPart> fetch(const std::string& html, const std::string& source) {
    auto future = ui::start(fetchImages(html, source));
    EXPECT_TRUE(loop_.runUntil([&] { return future.isCompleted(); }, std::chrono::seconds(60)));
    return future.await_resume();
  }

  testing::TempDir dir_{"netns"};
  ui::Loop loop_{ui::LoopClock::virtualTime};
  pid_t server_ = -1;
  bool hostsMounted_ = false;
};

// The page names 5 addresses and then 40 numbered ones, 45 in all. The first 40 are asked for: the
// 5 and /n/0 to /n/34. Three of them give no picture: /404.png fails, /page.png is served as
// text/html and /over.png is one byte larger than /exact.png. That leaves 37.
TEST_F(PictureServerTest, OnlyWholeFittingPicturesOfTheFirstFortyWithTheReferer) {
  const std::string source = "http://192.0.2.10/page.html";
  std::string html =
      "<img src=\"/404.png\"><img src='page.png'><img src=\"/exact.png\"><img src=\"over.png\">"
      "<img src=\"/same.png\" srcset=\"/same.png 1x, /other.png 2x\">";
  for (int i = 0; i < 40; ++i) html += "<img src=\"/n/" + std::to_string(i) + ".png\">";
  auto pictures = fetch(html, source);

  auto lines = requests();
  ASSERT_EQ(lines.size(), 40u) << "the first 40 of 45 addresses";
  EXPECT_EQ(lines[0], "192.0.2.10 /404.png " + source);
  // The address stands in both src and srcset but is asked for once, and /other.png is not asked
  // for: the next line of the log is already /n/0.png.
  EXPECT_EQ(lines[4], "192.0.2.10 /same.png " + source);
  EXPECT_EQ(lines[39], "192.0.2.10 /n/34.png " + source);
  ASSERT_EQ(pictures.size(), 37u);
  EXPECT_EQ(pictures[0].address, "http://192.0.2.10/exact.png");
  EXPECT_EQ(pictures[0].contentType, "image/png");
  // Exactly 8388608 bytes still fit, so the limit is inclusive.
  EXPECT_EQ(pictures[0].bytes, std::string(8388608, '\xab'));
  EXPECT_EQ(pictures[1].address, "http://192.0.2.10/same.png");
  EXPECT_EQ(pictures[1].bytes, "\x89PNG/same.png");
  // Two pictures precede the numbered ones, so /n/34.png has index 2 + 34 = 36.
  EXPECT_EQ(pictures[36].address, "http://192.0.2.10/n/34.png");
}

TEST_F(PictureServerTest, NamesAndAddressesOfThisMachineAreNeverAsked) {
  std::string html =
      "<img src=\"http://loop.test/a.png\"><img src=\"http://127.0.0.1/b.png\">"
      "<img src=\"http://pictures.test/c.png\"><img src=\"http://pictures.test/moved.png\">";
  auto future = ui::start(buildMht(html, std::nullopt));
  ASSERT_TRUE(loop_.runUntil([&] { return future.isCompleted(); }));
  std::string archive = future.await_resume();
  // The page has no source address here, so no Referer is sent and Python logs None. Following the
  // 302 would add a line for /secret.png.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"192.0.2.10 /c.png None", "192.0.2.10 /moved.png None"}))
      << "no redirect followed";
  EXPECT_NE(archive.find("Content-Location: http://pictures.test/c.png\n"), std::string::npos);
  EXPECT_NE(archive.find(html), std::string::npos);
}

}  // namespace
}  // namespace app
