// The client against real WebDAV servers: nginx, Apache mod_dav, rclone and this system's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/webdav/testing/webdav_peers.h"
#include "app/core/webdav/webdav_client.h"
#include "app/core/webdav/webdav_server.h"
#include "ui/loop/future.h"

namespace app {
namespace {

using ::testing::HasSubstr;
using webdav_testing::DavPeer;
using webdav_testing::DavPeerKind;

// Binary mode keeps the bytes exact, which the comparison of big.bin needs. A missing file reads
// as an empty string, so a check for presence has to ask std::filesystem::exists instead.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The unnamed stream closes at the end of the statement, so the bytes are in the file before the
// next request goes out. It replaces old content, and the parent folder must exist already: a
// failed open passes without a word.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

enum class Peer { nginx, apache, rclone, own };

// A served folder: one of the outside servers as a child process, or the slot's own server on
// the test's loop.
class ServedFolder {
 public:
  // An outside server brings its own root, and the early return leaves own_ and loop_ null, which
  // the destructor and baseUrl() rely on to tell the two kinds apart. The own server runs on the
  // caller's loop, so that loop must outlive this object.
  ServedFolder(Peer kind, ui::Loop& loop, const std::string& user, const std::string& password) {
    if (kind != Peer::own) {
      auto outside = kind == Peer::nginx    ? DavPeerKind::nginx
                     : kind == Peer::apache ? DavPeerKind::apache
                                            : DavPeerKind::rclone;
      external_ = std::make_unique<DavPeer>(outside, user, password);
      root_ = external_->root();
      return;
    }
    // The process id and the test name keep parallel runs apart. For a parameterized test the name
    // holds a slash, as in "FoldersAndFilesMakeTheRoundTrip/own", so dir_ spans two levels and
    // needs create_directories below.
    dir_ = std::filesystem::temp_directory_path() /
           ("dav-own-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    // The served root sits one level below dir_, so the fixture can keep its "local" folder beside
    // it: outside what the server shows, yet removed together with dir_.
    root_ = dir_ / "root";
    std::filesystem::create_directories(root_);
    own_ = std::make_unique<webdav::WebDavServer>(
        webdav::WebDavServerConfig{.root = root_.string(),
                                   .username = user,
                                   .password = password,
                                   .basePort = 0,
                                   .bindAddress = "127.0.0.1"});
    // The server starts on the same loop the test drives, so the loop has to turn until the start
    // is done; await_resume then rethrows a failed start.
    auto started = ui::start(own_->start());
    loop.runUntil([&] { return started.isCompleted(); });
    started.await_resume();
    loop_ = &loop;
  }
  ~ServedFolder() {
    // An outside server is released by its unique_ptr. Going on would use loop_, which is null in
    // that case.
    if (!own_) return;
    // The server is stopped before its folder is deleted, so it never serves from a tree that is
    // vanishing, and the loop must still be alive to carry the stop through.
    auto stopped = ui::start(own_->stop());
    loop_->runUntil([&] { return stopped.isCompleted(); });
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& root() const { return root_; }
  std::string baseUrl() const {
    if (external_) return external_->baseUrl();
    // The configuration fixes no port, so the URL takes the one the running server reports and is
    // valid only after the constructor has finished.
    return "http://127.0.0.1:" + std::to_string(own_->boundPort()) + "/";
  }

 private:
  std::unique_ptr<DavPeer> external_;
  std::unique_ptr<webdav::WebDavServer> own_;
  // Borrowed, and set only for the own server, once its start has succeeded.
  ui::Loop* loop_ = nullptr;
  std::filesystem::path dir_;
  std::filesystem::path root_;
};

class WebDavPeerTest : public ::testing::TestWithParam<Peer> {
 protected:
  template <class T>
  T await(ui::Task<T> task) {
    // Starts the task and turns the loop until it completes, then hands out the result. An
    // exception of the task comes out of await_resume and fails the test, so this suits only calls
    // that should succeed; failure() is for the others.
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }, std::chrono::seconds(60)));
    return future.await_resume();
  }
  void await(ui::Task<void> task) {
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }, std::chrono::seconds(60)));
    future.await_resume();
  }
  // The exception a task ends in.
  template <class T>
  WebDavException failure(ui::Task<T> task) {
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }, std::chrono::seconds(60)));
    // Only WebDavException is caught. Another type, such as a socket error, leaves the helper and
    // fails the test by itself.
    try {
      future.await_resume();
    } catch (const WebDavException& e) {
      return e;
    }
    // A task that succeeded is reported here, and the empty exception lets the caller carry on to
    // its own checks.
    ADD_FAILURE() << "no WebDavException";
    return WebDavException("");
  }

  // The order of these members matters. The peer starts on the loop and local is derived from the
  // peer's root; on destruction the client goes before the server, and the server before the loop
  // that its stop still needs.
  ui::Loop loop{ui::LoopClock::virtualTime};
  // The password has a space and Cyrillic letters, so each server must agree with the client on
  // the UTF-8 bytes inside the Basic credentials.
  ServedFolder peer{GetParam(), loop, "alice", "s3cret пароль"};
  WebDavDavClient client{"alice", "s3cret пароль"};
  std::filesystem::path local = std::filesystem::path(peer.root()).parent_path() / "local";
};

TEST_P(WebDavPeerTest, FoldersAndFilesMakeTheRoundTrip) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, a prime, so a lost or swapped block of a power-of-two
  // size shows up. A shift by 4096, for example, moves the pattern by 4096 % 251 = 80 places. The
  // odd 17 bytes make the last block a partial one.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  std::filesystem::create_directories(local);
  writeFile(local / "big.bin", big);
  writeFile(local / "empty", "");
  writeFile(local / "note.txt", "привет");
  std::string base = peer.baseUrl();

  await(client.mkcol(base + "docs/"));
  await(client.mkcol(base + "docs/"));  // exists: still fine
  // The parent is made first because MKCOL creates one level only.
  await(client.mkcol(base + "docs/%D0%9F%D0%B0%D0%BF%D0%BA%D0%B0/"));
  std::int64_t lastSent = 0;
  await(client.upload(base + "docs/big.bin", local / "big.bin",
                      [&](std::int64_t sent, std::int64_t total) {
                        EXPECT_EQ(total, static_cast<std::int64_t>(big.size()));
                        lastSent = sent;
                      }));
  // The last progress call must report the full length, not merely the last block boundary before
  // it.
  EXPECT_EQ(lastSent, static_cast<std::int64_t>(big.size()));
  await(client.upload(base + "docs/a%20b%20%D1%84.txt", local / "note.txt"));
  await(client.upload(base + "docs/empty", local / "empty"));
  // Written behind the client's back, so docs now has five children while the listing may show
  // four.
  writeFile(peer.root() / "docs" / ".hidden", "x");

  auto entries = await(client.list(base + "docs/"));

  ASSERT_EQ(entries.size(), 4u);
  // The folder leads although its Cyrillic name would sort after the Latin ones; the files follow
  // by name.
  EXPECT_EQ(entries[0].name, "Папка");
  EXPECT_TRUE(entries[0].isDir);
  // The href is absolute and stays percent-encoded, so it can go straight into the next request,
  // as the downloads below do.
  EXPECT_EQ(entries[0].href, base + "docs/%D0%9F%D0%B0%D0%BF%D0%BA%D0%B0/");
  EXPECT_EQ(entries[1].name, "a b ф.txt");
  EXPECT_EQ(entries[1].href, base + "docs/a%20b%20%D1%84.txt");
  // Six Cyrillic letters of two bytes each in UTF-8: the size counts bytes, not characters.
  EXPECT_EQ(entries[1].size, 12);
  EXPECT_EQ(entries[2].name, "big.bin");
  EXPECT_EQ(entries[2].size, static_cast<std::int64_t>(big.size()));
  ASSERT_TRUE(entries[2].modified.has_value());
  // HTTP dates hold whole seconds, so equality is out of reach. Five minutes is still tight enough
  // to expose a date read in a time zone hours away.
  auto age = std::chrono::system_clock::now() - *entries[2].modified;
  EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));
  EXPECT_EQ(entries[3].name, "empty");
  EXPECT_EQ(entries[3].size, 0);
  EXPECT_EQ(readFile(peer.root() / "docs" / "big.bin"), big);

  std::int64_t progress = 0;
  // Neither "in" nor "deep" exists yet, so the download has to create the parents of its
  // destination.
  auto got = await(client.download(entries[2].href, local / "in" / "deep" / "big.bin",
                                   {.expectedHash = std::nullopt,
                                    .expectedSize = static_cast<std::int64_t>(big.size()),
                                    .onProgress = [&](std::int64_t n) { progress = n; }}));
  EXPECT_EQ(got, local / "in" / "deep" / "big.bin");
  EXPECT_EQ(readFile(got), big);
  EXPECT_EQ(progress, static_cast<std::int64_t>(big.size()));
  EXPECT_FALSE(std::filesystem::exists(local / "in" / "deep" / "big.bin.part"));

  // A download replaces what is at the destination.
  auto note = await(client.download(entries[1].href, local / "in" / "deep" / "big.bin"));
  // 12 bytes now stand where over 3 MiB stood, so a leftover tail of the old file would show here.
  EXPECT_EQ(readFile(note), "привет");
}

TEST_P(WebDavPeerTest, ChecksRefuseDamagedDownloadsAndLeaveNothingBehind) {
  std::filesystem::create_directories(local);
  writeFile(peer.root() / "f.txt", "content");
  // The destination already holds a file, which lets each refused download prove that the old
  // content survives.
  writeFile(local / "keep.txt", "mine");
  std::string sha256OfContent = "ed7002b439e9ac845f22357d822bac1444730fbdb6016d3ec9432297b9ec9f73";
  std::string url = peer.baseUrl() + "f.txt";

  struct Case {
    std::string name;
    WebDavDownloadOptions options;
    std::string message;
  } cases[] = {
      {"hash", {.expectedHash = std::string(64, '0')}, "Файл доехал повреждённым: " + url},
      {"size", {.expectedSize = 8}, "Файл доехал не полностью (7 ≠ 8): " + url},
  };
  // "content" has 7 bytes, so an expected size of 8 fails as "7 ≠ 8". The body is collected under
  // the ".part" name, and a refusal must remove that too.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto error = failure(client.download(url, local / "keep.txt", c.options));
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.statusCode(), std::nullopt);
    EXPECT_EQ(readFile(local / "keep.txt"), "mine");
    EXPECT_FALSE(std::filesystem::exists(local / "keep.txt.part"));
  }
  // The same destination with the right hash and size is replaced, so the refusals above came from
  // the checks and not from the existing file.
  auto ok = await(client.download(url, local / "keep.txt",
                                  {.expectedHash = sha256OfContent, .expectedSize = 7}));
  EXPECT_EQ(readFile(ok), "content");

  auto missing = failure(client.download(peer.baseUrl() + "nope.txt", local / "nope.txt"));
  EXPECT_EQ(missing.message(), "Ошибка загрузки (404)");
  // For a download the 404 is told in the message only; statusCode() stays empty, unlike in
  // list().
  EXPECT_EQ(missing.statusCode(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(local / "nope.txt"));
  EXPECT_FALSE(std::filesystem::exists(local / "nope.txt.part"));
}

TEST_P(WebDavPeerTest, MoveNeverOverwritesAndDeleteOfTheMissingSucceeds) {
  writeFile(peer.root() / "a.txt", "a");
  writeFile(peer.root() / "b.txt", "b");
  std::string base = peer.baseUrl();

  // Servers may refuse with different statuses, so the test fixes none: there must be one, and the
  // message must name the same number.
  auto clash = failure(client.move(base + "a.txt", base + "b.txt"));
  ASSERT_TRUE(clash.statusCode().has_value());
  EXPECT_EQ(clash.message(), "MOVE (" + std::to_string(*clash.statusCode()) + ")");
  EXPECT_EQ(readFile(peer.root() / "b.txt"), "b");

  await(client.move(base + "a.txt", base + "c.txt"));
  EXPECT_EQ(readFile(peer.root() / "c.txt"), "a");
  EXPECT_FALSE(std::filesystem::exists(peer.root() / "a.txt"));

  await(client.remove(base + "c.txt"));
  EXPECT_FALSE(std::filesystem::exists(peer.root() / "c.txt"));
  // The second delete finds nothing and still succeeds, so a caller can repeat a delete without
  // checking first.
  await(client.remove(base + "c.txt"));
}

TEST_P(WebDavPeerTest, WrongPasswordAndMissingFolderAreTold) {
  // The user name is right and only the password differs, so the server has to compare the
  // password itself to refuse.
  WebDavDavClient stranger("alice", "wrong");
  auto refused = failure(stranger.list(peer.baseUrl()));
  EXPECT_EQ(refused.message(), "Требуются логин и пароль");
  EXPECT_EQ(refused.statusCode(), 401);

  auto missing = failure(client.list(peer.baseUrl() + "nowhere/"));
  EXPECT_EQ(missing.message(), "Ошибка сервера (404)");
  EXPECT_EQ(missing.statusCode(), 404);
}

INSTANTIATE_TEST_SUITE_P(RealServers, WebDavPeerTest,
                         ::testing::Values(Peer::nginx, Peer::apache, Peer::rclone, Peer::own),
                         [](const auto& info) {
                           // These names end up in the test names, where GoogleTest takes only
                           // letters, digits and underscores and wants each one unique.
                           return info.param == Peer::own      ? std::string("own")
                                  : info.param == Peer::nginx  ? std::string("nginx")
                                  : info.param == Peer::apache ? std::string("apache")
                                                               : std::string("rclone");
                         });

}  // namespace
}  // namespace app
