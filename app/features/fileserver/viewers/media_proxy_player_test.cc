// The program's GStreamer player plays an encrypted video of the project's WebDAV server
// through the media proxy and seeks to its middle: a relay between the proxy and the server
// sees the range requests and far fewer bytes than the file holds.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/webdav/webdav_server.h"
#include "app/features/fileserver/viewers/media_decrypt_proxy.h"
#include "app/test_support/run_program.h"
#include "app/test_support/temp_dir.h"
#include "runner/plugins/media/media_plugin.h"
#include "runner/plugins/plugin_test_bridge.h"
#include "ui/channels/method_channel.h"
#include "ui/platform_views/media_player.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Passes TCP connections on to a port and keeps what went through: the bytes the server sent
// and the request heads the client sent.
class CountingRelay {
 public:
  // Binds to port 0, so the kernel picks a free port, which getsockname then reads back. The
  // accepting thread starts last, when the fields it uses are set.
  explicit CountingRelay(int targetPort) : target_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    accepter_ = std::thread([this] { accept(); });
  }
  // The order matters: stop_ is set first, then shutdown wakes the accept call that blocks the
  // accepting thread. That thread is joined before the pipes because it appends to pipes_; once it
  // has ended, the vector can be walked without a lock.
  ~CountingRelay() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    accepter_.join();
    for (auto& t : pipes_) t.join();
  }
  int port() const { return port_; }
  std::uint64_t served() const { return served_; }
  // Returns a copy made under the lock, since pipe threads may still be appending.
  std::vector<std::string> ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
  }

 private:
  // Gives each accepted client its own connection to the target and its own thread running pipe,
  // which then owns and closes both sockets.
  void accept() {
    while (!stop_) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept ends the loop; this is how the shutdown in the destructor lets the thread
      // finish.
      if (client < 0) return;
      int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // Small buffers, so that what the server sends is what the player asked for, not what
      // the loopback's large buffers would take in ahead.
      int small = 64 * 1024;
      for (int fd : {client, server}) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      }
      sockaddr_in address{.sin_family = AF_INET,
                          .sin_port = htons(std::uint16_t(target_)),
                          .sin_addr = {htonl(INADDR_LOOPBACK)}};
      ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
      pipes_.emplace_back([this, client, server] { pipe(client, server); });
    }
  }
  // Serves both directions from one thread until either side closes, a read fails or a write falls
  // short. The poll timeout of 100 ms bounds how long an idle connection takes to notice stop_.
  void pipe(int client, int server) {
    char buffer[65536];
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!stop_ && ::poll(fds, 2, 100) >= 0) {
      // A hang-up or error also sets revents; the read then yields 0 or less and ends the loop.
      if (fds[0].revents) {
        ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0 || ::write(server, buffer, n) != n) break;
        note(std::string_view(buffer, n));
      }
      if (fds[1].revents) {
        ssize_t n = ::read(server, buffer, sizeof buffer);
        if (n <= 0 || ::write(client, buffer, n) != n) break;
        // Counts what was passed on to the client, response heads included, so it slightly exceeds
        // the file bytes sent.
        served_ += n;
      }
    }
    ::close(client);
    ::close(server);
  }
  // Takes the header's value up to the carriage return. In "Range: bytes=500-" the name, colon and
  // space are 7 characters, so the stored text is "bytes=500-". Data without such a header adds
  // nothing.
  void note(std::string_view head) {
    auto at = head.find("range: ");
    if (at == std::string_view::npos) at = head.find("Range: ");
    if (at == std::string_view::npos) return;
    std::lock_guard lock(mutex_);
    ranges_.emplace_back(head.substr(at + 7, head.find('\r', at) - at - 7));
  }

  int target_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<std::uint64_t> served_ = 0;
  // Guards ranges_, which the pipe threads write and the test thread reads; the counter and the
  // stop flag are atomic instead.
  mutable std::mutex mutex_;
  std::vector<std::string> ranges_;
  std::thread accepter_;
  std::vector<std::thread> pipes_;
};

class ProxyPlayerTest : public ::testing::Test {
 protected:
  ProxyPlayerTest() {
    plugin_ = std::make_unique<runner::MediaPlugin>(bridge_.native());
    // Stands in for the platform side: calls the player makes on the media channel are decoded and
    // handled by the plugin, whose answer goes back through reply.
    bridge_.native().setMessageHandler(
        ui::kMediaChannel, [this](ui::Bytes message, ui::BinaryMessenger::Reply reply) {
          plugin_->handle(ui::decodeMethodCall(message), std::move(reply));
        });
  }
  ~ProxyPlayerTest() override {
    // The player goes first, while plugin and bridge still exist. The condition is never true, so
    // the loop turns for its 200 ms and can deliver what the release set off.
    player_.reset();
    turn([] { return false; }, 200);
  }

  bool turn(const std::function<bool()>& done, int ms = 20000) { return bridge_.turn(done, ms); }
  template <class T>
  T finish(ui::Task<T> task) {
    return bridge_.finish(std::move(task));
  }

  testing::TempDir dir_{"proxy-player"};
  runner::PluginTestBridge bridge_;
  std::unique_ptr<runner::MediaPlugin> plugin_;
  std::unique_ptr<ui::MediaPlayer> player_;
};

TEST_F(ProxyPlayerTest, AnEncryptedRemoteVideoSeeksToItsMiddleByRanges) {
  fs::create_directories(dir_ / "root");
  // Makes a two-minute clip. Noise compresses badly, which keeps the file large: the 6 Mbit/s
  // target over 120 s comes to about 90 MB. A keyframe interval of 25 at 25 frames per second
  // gives at least one keyframe a second, so a seek finds one close by.
  ASSERT_EQ(testing::runProgram({"ffmpeg",
                                 "-hide_banner",
                                 "-loglevel",
                                 "error",
                                 "-y",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc=duration=120:size=320x240:rate=25",
                                 "-vf",
                                 "noise=alls=40:allf=t",
                                 "-c:v",
                                 "libx264",
                                 "-preset",
                                 "ultrafast",
                                 "-b:v",
                                 "6M",
                                 "-g",
                                 "25",
                                 "-pix_fmt",
                                 "yuv420p",
                                 (dir_ / "root/clip.mp4").string()}),
            0);
  auto size = fs::file_size(dir_ / "root/clip.mp4");

  // Declared before the server, which holds a pointer to it, and therefore destroyed after it.
  FileHashCache hashes(dir_ / "support", WorkerPool::shared().offLoop());
  webdav::WebDavServer server({.root = (dir_ / "root").string(),
                               .username = "me",
                               .password = "pass word",
                               .basePort = 0,
                               .bindAddress = "127.0.0.1",
                               .hashes = &hashes});
  finish(server.start());
  // The server was given port 0, so its real port is known only after start has finished.
  CountingRelay relay(server.boundPort());
  MediaDecryptProxy proxy;
  finish(proxy.start({{"Authorization", "Basic bWU6cGFzcyB3b3Jk"}}));
  // The address names the relay's port, not the server's, so the proxy's traffic passes through
  // the counter.
  std::string local =
      proxy.localUrlFor("http://127.0.0.1:" + std::to_string(relay.port()) + "/clip.mp4");

  player_ = std::make_unique<ui::MediaPlayer>(bridge_.core());
  // No headers are given here; the proxy received the Authorization header at its start.
  finish(player_->open(local, {}, true));
  const ui::MediaState& s = player_->state();
  ASSERT_TRUE(s.open);
  EXPECT_NEAR(double(s.duration.count()), 120000, 500);
  // Waits for real progress, so the seek happens during playback and not during start-up.
  ASSERT_TRUE(turn([&] { return s.playing && s.position > 200ms; }));
  finish(player_->seekTo(60s));
  ASSERT_TRUE(turn([&] { return s.position >= 60s && s.position < 70s; }));
  // Dropping the player and turning the loop for 300 ms lets its transfers wind down before the
  // counters are read.
  player_.reset();
  turn([] { return false; }, 300);

  auto ranges = relay.ranges();
  EXPECT_GE(ranges.size(), 2u);
  bool fromTheMiddle = false;
  for (const auto& r : ranges) {
    // For "bytes=45000000-", stoull starts after the equals sign and stops at the dash. In a file
    // of 90000000 bytes that offset lies between 22500000 and 67500000 and so counts as the
    // middle.
    auto first = std::stoull(r.substr(r.find('=') + 1));
    fromTheMiddle |= first > size / 4 && first < size * 3 / 4;
  }
  EXPECT_TRUE(fromTheMiddle) << ::testing::PrintToString(ranges);
  // Playing a little at the start and at the middle must cost less than half the file; reading
  // through to the seek target would not stay below that.
  EXPECT_LT(relay.served(), size / 2) << relay.served() << " of " << size;
  finish(proxy.dispose());
  finish(server.stop());
}

}  // namespace
}  // namespace app
