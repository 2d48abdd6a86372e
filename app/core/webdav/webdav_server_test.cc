/*
 * Runs a real server against a folder on disk and speaks HTTP to it, then compares the status, the
 * headers and what is left on disk. Server, client and test share one loop, so a request only
 * moves on while a test runs that loop, through send, finish, runUntil or pump. Many tests walk a
 * table of cases against one server and one folder, and in some the rows build on each other, so
 * their order counts. RawClient stands in where a request must be cut off or interleaved.
 */
#include "app/core/webdav/webdav_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "app/core/fileserver/content_hash.h"
#include "app/core/fileserver/file_trash.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/fs_e2e_crypto.h"
#include "app/core/webdav/dav_auth.h"
#include "app/core/webdav/dav_xml.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "app/core/webdav/webdav_test_support.h"
#include "platform/http/http_server.h"

namespace app::webdav {
namespace {

using namespace std::chrono_literals;
using platform::http::Headers;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

class WebDavServerTest : public testing::WebDavFixture {
 protected:
  // A server is up before the test body starts; tests that need files in place earlier stop it and
  // start it again.
  void SetUp() override { startServer(); }

  // Sorted, since a directory is read in no fixed order, and hidden names are included, so a
  // forgotten upload file shows up in the comparison.
  std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A client on a plain socket, for requests cut off or interleaved on purpose.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  ~RawClient() { close(); }
  // The loop does not run while this call blocks the thread, so the bytes must fit the socket
  // buffers. MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
  // would end the test program.
  void send(const std::string& bytes) {
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("send failed");
    }
  }
  // Takes what has arrived and does not wait. The bytes are consumed, so the next call returns
  // only what came after them.
  std::string received() {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) text.append(chunk, n);
    return text;
  }
  // May be called twice: the descriptor is set to -1, so the destructor does nothing after an
  // explicit close.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The length is declared apart from the body, so that a test can promise more bytes than it sends.
std::string putHead(const std::string& path, std::size_t length) {
  return "PUT " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: " +
         testing::basicAuth(testing::WebDavFixture::kUser, testing::WebDavFixture::kPassword) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

TEST_F(WebDavServerTest, AuthenticationComesFirstAndRevealsNothing) {
  server_->setSlotAddress("alice/d7");
  struct Case {
    const char* name;
    Headers headers;
    bool authorized;
    int status;
    const char* slotHeader;
  };
  // Without valid credentials a wrong slot address gets the same bare 401 as a request that names
  // none; with them it gets 404 and the slot's own address. substr(6) cuts off "Basic " so that
  // only the case of the scheme differs.
  std::vector<Case> cases = {
      {"no credentials", {}, false, 401, nullptr},
      {"another slot, no credentials", {{"X-Skelvan-Slot-Addr", "bob/d1"}}, false, 401, nullptr},
      {"scheme in lower case",
       {{"Authorization", "basic " + testing::basicAuth(kUser, kPassword).substr(6)}},
       false,
       401,
       nullptr},
      {"wrong password",
       {{"Authorization", testing::basicAuth(kUser, "nope")}},
       false,
       401,
       nullptr},
      {"wrong user",
       {{"Authorization", testing::basicAuth("other", kPassword)}},
       false,
       401,
       nullptr},
      {"not Base64", {{"Authorization", "Basic %%%"}}, false, 401, nullptr},
      {"password with a colon", {}, true, 200, nullptr},
      {"another slot, credentials", {{"X-Skelvan-Slot-Addr", " bob/d1 "}}, true, 404, "alice/d7"},
      {"own slot", {{"X-Skelvan-Slot-Addr", "alice/d7"}}, true, 200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = send("OPTIONS", "/", c.headers, {}, c.authorized);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("X-Skelvan-Slot"),
              c.slotHeader ? std::optional<std::string>(c.slotHeader) : std::nullopt);
    if (c.status == 401) {
      EXPECT_EQ(response.header("www-authenticate"), "Basic realm=\"Skelvan Files\"");
    }
  }
  // An empty own address switches the comparison off, so the foreign one passes.
  server_->setSlotAddress("");
  EXPECT_EQ(send("OPTIONS", "/", {{"X-Skelvan-Slot-Addr", "bob/d1"}}).status, 200);
}

TEST_F(WebDavServerTest, RepeatedWrongPasswordsFromOnePeerAreAnsweredEverMoreSlowly) {
  // Started but not awaited, so the test can look at the answer while the server holds it back.
  auto attempt = [&](const std::string& password) {
    return ui::start(
        client_.send({"GET", url("/"), {{"Authorization", testing::basicAuth(kUser, password)}}}));
  };
  // These free guesses use up the allowance; the one after them is the first to be held back.
  for (int i = 0; i < FailureThrottle::kFreeFailures; ++i) {
    EXPECT_EQ(finish([&]() -> ui::Task<int> { co_return (co_await attempt("guess")).status; }()),
              401);
  }
  // Until the server holds the answer back on a timer of the loop's clock.
  auto held = [&] {
    auto before = loop_.pendingTimers();
    return loop_.runUntil([&] { return loop_.pendingTimers() > before; });
  };
  // The next guess waits a second, the one after it two.
  auto slow = attempt("guess");
  ASSERT_TRUE(held());
  EXPECT_FALSE(slow.isCompleted());
  // One millisecond short of the second. The 100 ms of the next call give the sockets real time
  // and must leave the loop's clock alone, so the answer stays out until pump adds the last
  // millisecond.
  loop_.pump(999ms);
  loop_.runUntil([&] { return slow.isCompleted(); }, 100ms);
  EXPECT_FALSE(slow.isCompleted());
  loop_.pump(1ms);
  ASSERT_TRUE(loop_.runUntil([&] { return slow.isCompleted(); }));
  EXPECT_EQ(slow.await_resume().status, 401);

  auto slower = attempt("guess");
  ASSERT_TRUE(held());
  // Half of the two seconds: enough for the previous wait, not for this one.
  loop_.pump(1s);
  loop_.runUntil([&] { return slower.isCompleted(); }, 100ms);
  EXPECT_FALSE(slower.isCompleted());
  loop_.pump(1s);
  ASSERT_TRUE(loop_.runUntil([&] { return slower.isCompleted(); }));

  // The right password is not slowed, and forgives the peer.
  EXPECT_EQ(send("OPTIONS", "/").status, 200);
  auto fresh = attempt("guess");
  ASSERT_TRUE(loop_.runUntil([&] { return fresh.isCompleted(); }));
}

TEST_F(WebDavServerTest, ReadOnlyRefusesEveryWritingMethod) {
  writeFile("a.txt", "abc");
  struct Case {
    const char* method;
    int writable;
    int readOnly;
  };
  // COPY is refused as unknown when writable but as a write when read-only, since the read-only
  // check comes before the method is chosen. LOCK and UNLOCK do not count as writes and are
  // answered alike in both.
  for (auto c : std::vector<Case>{{"COPY", 405, 403},
                                  {"PROPPATCH", 207, 403},
                                  {"MKCOL", 201, 403},
                                  {"LOCK", 200, 200},
                                  {"UNLOCK", 204, 204},
                                  {"BREW", 405, 405},
                                  {"GET", 200, 200}}) {
    SCOPED_TRACE(c.method);
    server_->setReadOnly(false);
    // MKCOL needs a name that is still free; the others use the existing file.
    std::string path = std::string("/") + (c.method == std::string("MKCOL") ? "new" : "a.txt");
    EXPECT_EQ(send(c.method, path).status, c.writable);
    fs::remove_all(fs::path(root_) / "new");
    server_->setReadOnly(true);
    EXPECT_EQ(send(c.method, path).status, c.readOnly);
    server_->setReadOnly(false);
    EXPECT_EQ(send(c.method, path, {{"X-Skelvan-Readonly", "1"}}).status, c.readOnly);
  }
  server_->setReadOnly(true);
  // Kept out of the table, because their writable run would change or remove the a.txt that the
  // rows share.
  for (auto method : {"PUT", "DELETE", "MOVE"}) {
    EXPECT_EQ(send(method, "/a.txt", {{"Destination", "/b.txt"}}, "x").status, 403) << method;
  }
  EXPECT_EQ(readRoot("a.txt"), "abc");
}

TEST_F(WebDavServerTest, GetServesWholeFilesAndSingleRanges) {
  std::string hundred;
  // The letters repeat after 26, so a range shifted by a few bytes gives another text: offsets 95
  // to 99 are rstuv.
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
  writeFile("f.txt", hundred);
  writeFile("empty.bin", "");
  struct Case {
    const char* path;
    const char* range;
    int status;
    const char* contentRange;
    std::string body;
  };
  // A unit other than bytes is ignored, an end past the file is clipped to 99, and two ranges in
  // one header come back as a single range over the whole file. A start at or past the size has no
  // byte to send, which holds for byte 0 of an empty file too.
  std::vector<Case> cases = {
      {"/f.txt", nullptr, 200, nullptr, hundred},
      {"/f.txt", "items=0-5", 200, nullptr, hundred},
      {"/f.txt", "bytes=10-", 206, "bytes 10-99/100", hundred.substr(10)},
      {"/f.txt", "bytes=-5", 206, "bytes 95-99/100", hundred.substr(95)},
      {"/f.txt", "bytes=95-500", 206, "bytes 95-99/100", hundred.substr(95)},
      {"/f.txt", "bytes=0-1,5-9", 206, "bytes 0-99/100", hundred},
      {"/f.txt", "bytes=100-", 416, "bytes */100", ""},
      {"/f.txt", "bytes=50-10", 416, "bytes */100", ""},
      {"/empty.bin", "bytes=0-", 416, "bytes */0", ""},
      {"/missing", nullptr, 404, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + (c.range ? c.range : ""));
    Headers headers;
    if (c.range) headers.emplace_back("Range", c.range);
    auto response = send("GET", c.path, headers);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.header("content-range"),
              c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt);
  }
  auto head = send("HEAD", "/f.txt");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "100");
  EXPECT_EQ(head.header("Content-Type"), "text/plain");
  EXPECT_EQ(head.header("accept-ranges"), "bytes");
}

TEST_F(WebDavServerTest, PathsResolveUnderTheRootOnly) {
  writeFile("b", "bee");
  writeFile("a b/c.txt", "sea");
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  // Surplus ".." steps stop at the root, and empty or "." segments drop out. An encoded slash is
  // refused rather than decoded, since it would make two segments out of one.
  for (auto c : std::vector<Case>{{"/a/../../b", 200, "bee"},
                                  {"/./b", 200, "bee"},
                                  {"//a%20b//c.txt", 200, "sea"},
                                  {"/..%2Fetc/passwd", 400, ""},
                                  {"/a%2Fb", 400, ""}}) {
    SCOPED_TRACE(c.path);
    auto response = send("GET", c.path);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
  }
}

TEST_F(WebDavServerTest, PutCreatesParentsAndReplacesWhole) {
  EXPECT_EQ(send("PUT", "/a/b/c.txt", {}, "first").status, 201);
  EXPECT_EQ(readRoot("a/b/c.txt"), "first");
  // Shorter than the first text: writing over it in place would leave 2ndst.
  EXPECT_EQ(send("PUT", "/a/b/c.txt", {}, "2nd").status, 204);
  EXPECT_EQ(readRoot("a/b/c.txt"), "2nd");
  EXPECT_EQ(send("PUT", "/a/b/empty", {}, "").status, 201);
  EXPECT_EQ(fs::file_size(fs::path(root_) / "a/b/empty"), 0u);
  // No upload file is left beside the targets.
  EXPECT_EQ(namesIn(fs::path(root_) / "a/b"), (std::vector<std::string>{"c.txt", "empty"}));
  EXPECT_EQ(send("PUT", "/", {}, "x").status, 403);
}

TEST_F(WebDavServerTest, PutCutOffHalfwayLeavesTheOldFile) {
  writeFile("doc.txt", "old content");
  {
    RawClient client(server_->boundPort());
    client.send(putHead("/doc.txt", 100000) + std::string(50000, 'n'));
    // The condition is never true, so the loop simply runs for 200 ms and the server takes in the
    // half that came; the second such run lets it notice the closed connection.
    loop_.runUntil([] { return false; }, 200ms);
    client.close();
  }
  loop_.runUntil([&] { return false; }, 200ms);
  EXPECT_EQ(readRoot("doc.txt"), "old content");
  EXPECT_EQ(namesIn(root_), (std::vector<std::string>{"doc.txt"}));
}

TEST_F(WebDavServerTest, ConcurrentPutsOfOnePathLeaveOneWholeVersion) {
  // Both uploads are under way at once and b ends first, so a, the last to finish, decides the
  // content. The sizes differ, so remains of the other version would show in the length as well as
  // in the digits.
  std::string first(200000, '1');
  std::string second(150000, '2');
  RawClient a(server_->boundPort());
  RawClient b(server_->boundPort());
  a.send(putHead("/same.bin", first.size()) + first.substr(0, 100000));
  b.send(putHead("/same.bin", second.size()) + second.substr(0, 100000));
  loop_.runUntil([] { return false; }, 200ms);
  b.send(second.substr(100000));
  loop_.runUntil([&] { return b.received().find("201") != std::string::npos; }, 2s);
  a.send(first.substr(100000));
  loop_.runUntil([&] { return a.received().find(" 20") != std::string::npos; }, 2s);
  EXPECT_EQ(readRoot("same.bin"), first);
  EXPECT_EQ(namesIn(root_), (std::vector<std::string>{"same.bin"}));
}

TEST_F(WebDavServerTest, MkcolAndDelete) {
  writeFile("x/file", "1");
  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  // Rows share the folder and run in order. #notes is taken at the root and refused below it, a
  // name in use gives 405 for a file as for a folder, and a missing parent gives 409. DELETE of /x
  // takes the file in it along.
  for (auto c : std::vector<Case>{{"MKCOL", "/x/%23notes", 403},
                                  {"MKCOL", "/%23notes", 201},
                                  {"MKCOL", "/x", 405},
                                  {"MKCOL", "/x/file", 405},
                                  {"MKCOL", "/none/deeper", 409},
                                  {"MKCOL", "/y", 201},
                                  {"MKCOL", "/with-body", 415},
                                  {"DELETE", "/missing", 404},
                                  {"DELETE", "/", 403},
                                  {"DELETE", "/x", 204},
                                  {"DELETE", "/y", 204}}) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    std::string body = c.status == 415 ? "<x/>" : "";
    EXPECT_EQ(send(c.method, c.path, {}, body).status, c.status);
  }
  EXPECT_EQ(namesIn(root_), (std::vector<std::string>{"#notes"}));
}

TEST_F(WebDavServerTest, MoveRenamesAndHonoursOverwrite) {
  struct Case {
    const char* name;
    const char* source;
    Headers headers;
    int status;
    std::vector<std::string> after;
  };
  // Each row starts from what the one before left. The first five change nothing; then a becomes
  // c, c replaces b, and b becomes d, so d ends up with the text A. The host in a Destination is
  // not held against the request, and the forwarded prefix is taken off its path before it is
  // resolved.
  std::vector<Case> cases = {
      {"no destination", "/a", {}, 400, {"a", "b"}},
      {"missing source", "/none", {{"Destination", "/b"}}, 404, {"a", "b"}},
      {"no overwrite", "/a", {{"Destination", "/b"}, {"Overwrite", "F"}}, 412, {"a", "b"}},
      {"onto itself", "/a", {{"Destination", "/a"}}, 403, {"a", "b"}},
      {"the root", "/", {{"Destination", "/z"}}, 403, {"a", "b"}},
      {"other host", "/a", {{"Destination", "http://elsewhere:9/c"}}, 201, {"b", "c"}},
      {"over a file", "/c", {{"Destination", "/b"}}, 204, {"b"}},
      {"under the prefix",
       "/b",
       {{"Destination", "/fs/tok/d"}, {"X-Forwarded-Prefix", "/fs/tok/"}},
       201,
       {"d"}},
      {"missing parent", "/d", {{"Destination", "/no/such"}}, 409, {"d"}},
      {"encoded separator", "/d", {{"Destination", "/..%2Fd"}}, 400, {"d"}},
  };
  writeFile("a", "A");
  writeFile("b", "B");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send("MOVE", c.source, c.headers).status, c.status);
    EXPECT_EQ(namesIn(root_), c.after);
  }
  EXPECT_EQ(readRoot("d"), "A");
  fs::create_directories(fs::path(root_) / "dir/sub");
  EXPECT_EQ(send("MOVE", "/dir", {{"Destination", "/dir/sub/dir"}}).status, 403);
}

TEST_F(WebDavServerTest, PropfindWritesTheListing) {
  writeFile("a b/x.txt", "12345");
  writeFile(".stignore", "*.tmp");
  fs::create_directories(fs::path(root_) / "Корзина");
  // A fixed time, so the listing below can be compared byte for byte; these seconds are the Sunday
  // of 1994 in its text.
  fs::last_write_time(fs::path(root_) / "a b/x.txt",
                      fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(784111777s)));
  auto file = send("PROPFIND", "/a%20b/x.txt", {{"Depth", "0"}});
  EXPECT_EQ(file.status, 207);
  EXPECT_EQ(file.header("Content-Type"), "application/xml; charset=utf-8");
  EXPECT_EQ(file.body,
            R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" )"
            R"(xmlns:n="urn:skelvan"><D:response><D:href>/a%20b/x.txt</D:href><D:propstat>)"
            R"(<D:prop><D:displayname>x.txt</D:displayname><D:getlastmodified>Sun, 06 Nov 1994 )"
            R"(08:49:37 GMT</D:getlastmodified><D:resourcetype/><D:getcontentlength>5)"
            R"(</D:getcontentlength><D:getcontenttype>text/plain</D:getcontenttype></D:prop>)"
            R"(<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>)");

  // Depth infinity lists one level only: the folder a b appears but not the x.txt in it. The
  // forwarded prefix stands before each path checked here, with no doubled slash.
  auto root = send("PROPFIND", "/", {{"Depth", "infinity"}, {"X-Forwarded-Prefix", "/fs/tok/"}});
  EXPECT_THAT(root.body,
              HasSubstr("<D:href>/fs/tok/</D:href><D:propstat><D:prop><D:displayname>/<"));
  EXPECT_THAT(root.body, HasSubstr("<D:href>/fs/tok/a%20b/</D:href>"));
  EXPECT_THAT(root.body, HasSubstr("<D:href>/fs/tok/%D0%9A%D0%BE%D1%80%D0%B7%D0%B8%D0%BD%D0%B0/<"));
  EXPECT_THAT(root.body, HasSubstr("<D:resourcetype><D:collection/></D:resourcetype>"));
  EXPECT_THAT(root.body, Not(HasSubstr("stignore")));
  EXPECT_THAT(root.body, Not(HasSubstr("x.txt")));

  EXPECT_EQ(send("PROPFIND", "/nothing").status, 404);
  EXPECT_EQ(send("PROPFIND", "/", {}, "<D:propfind xmlns:D='DAV:'><D:prop>").status, 400);
  // Well formed but for one point: a prefix may not be bound to an empty namespace. The same
  // request without that binding gets 207 below.
  EXPECT_EQ(send("PROPFIND", "/", {},
                 "<D:propfind xmlns:D='DAV:' xmlns:bar=''><D:allprop/>"
                 "</D:propfind>")
                .status,
            400);
  EXPECT_EQ(
      send("PROPFIND", "/", {}, "<D:propfind xmlns:D='DAV:'><D:allprop/></D:propfind>").status,
      207);
}

TEST_F(WebDavServerTest, LinksOutOfTheRootAreNeverFollowed) {
  auto outside = base_ / "outside";
  // outside is a sibling of the served folder, and what lies in it stands for the rest of the
  // disk.
  std::ofstream(outside / "secret.txt") << "secret";
  fs::create_directory_symlink(outside, fs::path(root_) / "out");
  fs::create_symlink(outside / "secret.txt", fs::path(root_) / "leak.txt");
  writeFile("in/ok.txt", "fine");
  // A link whose target stays under the root is followed like a plain file.
  fs::create_symlink(fs::path(root_) / "in/ok.txt", fs::path(root_) / "alias.txt");
  struct Case {
    const char* method;
    const char* path;
    Headers headers;
    int status;
  };
  // A link counts wherever it stands on the way: as the file itself, as a folder above a file,
  // above folders still to be made, and in the source or the destination of a MOVE.
  std::vector<Case> cases = {
      {"GET", "/leak.txt", {}, 403},
      {"GET", "/out/secret.txt", {}, 403},
      {"PROPFIND", "/out", {}, 403},
      {"PUT", "/out/new.txt", {}, 403},
      {"PUT", "/out/deeper/new.txt", {}, 403},
      {"MKCOL", "/out/made", {}, 403},
      {"MOVE", "/in/ok.txt", {{"Destination", "/out/ok.txt"}}, 403},
      {"MOVE", "/out/secret.txt", {{"Destination", "/got.txt"}}, 403},
      {"DELETE", "/out/secret.txt", {}, 403},
      {"GET", "/alias.txt", {}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    std::string body = c.method == std::string("PUT") ? "data" : "";
    EXPECT_EQ(send(c.method, c.path, c.headers, body).status, c.status);
  }
  EXPECT_EQ(namesIn(outside), (std::vector<std::string>{"secret.txt"}));
  EXPECT_EQ(readFile(outside / "secret.txt"), "secret");
  auto listing = send("PROPFIND", "/", {{"Depth", "1"}});
  // Links that lead out are dropped from the listing, while the one that stays inside is kept.
  EXPECT_THAT(listing.body, Not(HasSubstr("leak.txt")));
  EXPECT_THAT(listing.body, Not(HasSubstr("/out/")));
  EXPECT_THAT(listing.body, HasSubstr("alias.txt"));
}

TEST_F(WebDavServerTest, LockAndProppatchAnswerWithoutKeepingAnything) {
  auto lock = send("LOCK", "/a%20b.txt");
  EXPECT_EQ(lock.status, 200);
  auto token = lock.header("Lock-Token").value_or("");
  EXPECT_THAT(token, ::testing::MatchesRegex("<opaquelocktoken:skelvan-[0-9]+>"));
  // A second LOCK of the path gives the same token and another path a different one, so nothing
  // has to be remembered in between.
  EXPECT_EQ(send("LOCK", "/a%20b.txt").header("Lock-Token"), token);
  EXPECT_NE(send("LOCK", "/other").header("Lock-Token"), token);
  // substr drops the angle brackets, which the header has and the XML has not.
  EXPECT_THAT(lock.body, HasSubstr("<D:locktoken><D:href>" + token.substr(1, token.size() - 2) +
                                   "</D:href></D:locktoken>"));
  auto patch = send("PROPPATCH", "/dir/a&b", {}, "<x/>");
  EXPECT_EQ(patch.status, 207);
  EXPECT_THAT(patch.body, HasSubstr("<D:href>/dir/a%26b</D:href><D:propstat><D:prop/>"));
  auto options = send("OPTIONS", "/whatever");
  EXPECT_EQ(options.header("DAV"), "1, 2");
  EXPECT_EQ(options.header("MS-Author-Via"), "DAV");
}

TEST_F(WebDavServerTest, BindingMovesOnFromPortsInUse) {
  // Hold a port, then ask a server for it: it takes the next free one.
  platform::http::HttpServer holder(
      "127.0.0.1", 0, [](platform::http::ServerExchange& e) { return e.respond(200, {}, {}); });
  // Filled by position: a field added in the middle of WebDavServerConfig shifts the values after
  // it.
  WebDavServer next(
      {root_, kUser, kPassword, holder.port(), "ru", false, {}, "", "127.0.0.1", hashes_.get()});
  finish(next.start());
  EXPECT_GT(next.boundPort(), holder.port());
  // 32 ports counted from the base, so the last is 31 above it.
  EXPECT_LE(next.boundPort(), holder.port() + 31);
  finish(next.stop());
  EXPECT_EQ(next.boundPort(), holder.port());
}

TEST_F(WebDavServerTest, DeletesAndOverwritesGoThroughTheTrashAndTheIndex) {
  // No scan is asked for here, so the entries checked below have to come from the DELETE.
  auto index = std::make_shared<FolderIndex>(
      "d1", root_, FolderIndex::Options{base_ / "support", hashes_.get(), {}, {}, {}});
  auto trash = std::make_shared<FileTrash>(root_, 3);
  server_->setIndex(index);
  server_->setTrash(trash);
  writeFile("dir/a.txt", "A");
  writeFile("dir/sub/b.txt", "B");
  writeFile("keep.txt", "old");
  writeFile("moved.txt", "new");

  EXPECT_EQ(send("DELETE", "/dir").status, 204);
  EXPECT_FALSE(fs::exists(fs::path(root_) / "dir"));
  for (auto path : {"dir", "dir/a.txt", "dir/sub", "dir/sub/b.txt"}) {
    SCOPED_TRACE(path);
    auto entry = (*index)[path];
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->deleted);
  }
  EXPECT_EQ(send("PUT", "/keep.txt?conflict=1", {}, "newer").status, 204);
  EXPECT_EQ(send("MOVE", "/moved.txt", {{"Destination", "/keep.txt"}}).status, 204);
  EXPECT_EQ(readRoot("keep.txt"), "new");

  std::vector<std::string> trashed;
  // Compared by content, so the names and folders the trash uses stay its own affair. The two
  // texts that gave way to new, old and newer, are there beside those of the deleted folder.
  for (auto& entry : fs::recursive_directory_iterator(trash->trashFolder())) {
    if (entry.is_regular_file()) trashed.push_back(readFile(entry.path()));
  }
  std::sort(trashed.begin(), trashed.end());
  EXPECT_EQ(trashed, (std::vector<std::string>{"A", "B", "newer", "old"}));
}

// A client that decided from a listing never writes over a change made here since.
TEST_F(WebDavServerTest, PutRefusesToReplaceAFileChangedSinceTheClientsListing) {
  writeFile("f.txt", "here");
  // HTTP dates hold whole seconds while the file's time can have a fraction, so the unchanged row
  // also demands that the fraction does not count as a change. A listed time one second back must
  // bring 412.
  auto mtime = std::chrono::file_clock::to_sys(fs::last_write_time(fs::path(root_) / "f.txt"));
  struct Case {
    std::string name;
    std::string path;
    Headers headers;
    int status;
  } cases[] = {
      {"changed after the listed time",
       "/f.txt",
       {{"If-Unmodified-Since", formatHttpDate(mtime - 1s)}},
       412},
      {"present where none was listed", "/f.txt", {{"If-None-Match", "*"}}, 412},
      {"unchanged since the listed time",
       "/f.txt",
       {{"If-Unmodified-Since", formatHttpDate(mtime)}},
       204},
      {"absent where none was listed", "/new.txt", {{"If-None-Match", "*"}}, 201},
  };
  // The two refusals come first and leave here in place for the third row to replace. The body is
  // the row's name, so the content shows which upload was stored.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send("PUT", c.path, c.headers, c.name).status, c.status);
    EXPECT_EQ(readRoot(c.path.substr(1)), c.status == 412 ? "here" : c.name);
  }
}

TEST_F(WebDavServerTest, SyncIndexAnswersAtTheRootOfAnUnsharedServerOnly) {
  EXPECT_EQ(send("GET", "/?syncindex=1").status, 404);
  auto index = std::make_shared<FolderIndex>(
      "d1", root_, FolderIndex::Options{base_ / "support", hashes_.get(), {}, {}, {}});
  writeFile("a.txt", "A");
  fs::create_directories(fs::path(root_) / "folder");
  finish(index->scan());
  server_->setIndex(index);
  server_->setSlotAddress("tok/d1");
  server_->setDirectEndpoints({"192.168.1.5:8080", "t:10.8.0.2:8080"});

  // With ver=1 only the version comes back, so a client can ask whether anything changed without
  // fetching the list.
  auto version = send("GET", "/?syncindex=1&ver=1");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.body, "{\"version\":" + std::to_string(index->version()) + "}");
  EXPECT_EQ(version.header("cache-control"), "no-store");
  EXPECT_EQ(version.header("X-Skelvan-Slot"), "tok/d1");
  EXPECT_EQ(version.header("X-Skelvan-Direct"), "192.168.1.5:8080,t:10.8.0.2:8080");

  auto files = send("GET", "/?syncindex=1");
  // The first format leaves folders out; iv=2 asks for the second, which names them.
  EXPECT_THAT(files.body, HasSubstr("\"v\":1"));
  EXPECT_THAT(files.body, Not(HasSubstr("\"folder\"")));
  EXPECT_THAT(files.body, HasSubstr(",\"enc\":1}"));
  auto all = send("GET", "/?syncindex=1&iv=2");
  EXPECT_THAT(all.body, HasSubstr("\"v\":2"));
  EXPECT_THAT(all.body, HasSubstr("\"folder\""));

  // A subfolder is not the root, and neither is a folder reached through a share's base.
  EXPECT_EQ(send("GET", "/folder/?syncindex=1").status, 404);
  EXPECT_EQ(send("GET", "/?syncindex=1", {{"X-Skelvan-Base", "folder"}}).status, 404);
}

TEST_F(WebDavServerTest, EncryptedUploadsAreDecryptedAndHashesListedWhenAsked) {
  // The test derives its key from the password the server was given, so each side can read what
  // the other encrypts.
  auto cipher = finish(FsE2eCrypto::fromSecret(kPassword));
  ASSERT_TRUE(cipher);
  std::string plain(100000, 'p');
  EXPECT_EQ(send("PUT", "/secret.bin?enc=1", {}, finish(cipher->encryptBytes(plain))).status, 201);
  // Stored in plain: the encryption covers the way to the server only.
  EXPECT_EQ(readRoot("secret.bin"), plain);

  auto listing = send("PROPFIND", "/", {{"Depth", "1"}},
                      "<propfind xmlns='DAV:'><prop><contenthash xmlns='urn:skelvan'/></prop>"
                      "</propfind>");
  auto digest = finish(hashes_->hashOf(root_ + "/secret.bin"));
  ASSERT_TRUE(digest);
  EXPECT_THAT(listing.body, HasSubstr("<n:contenthash>" + *digest + "</n:contenthash>"));
  EXPECT_THAT(send("PROPFIND", "/", {{"Depth", "1"}}).body, Not(HasSubstr("contenthash")));
}

TEST_F(WebDavServerTest, EncryptedDownloadsAreIndependentStreamsOfTheirRange) {
  auto cipher = finish(FsE2eCrypto::fromSecret(kPassword));
  ASSERT_TRUE(cipher);
  std::string plain;
  // Steps of 7 pass through all 256 byte values, zero included, before they repeat, so the body
  // cannot be mistaken for text and a shifted range shows.
  for (int i = 0; i < 1000; ++i) plain += static_cast<char>(i * 7);
  writeFile("data.bin", plain);
  auto decrypt = [&](const std::string& body) {
    auto decryptor = cipher->decryptor();
    return decryptor.update(body) + decryptor.finish();
  };
  auto whole = send("GET", "/data.bin?enc=1");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("X-Skelvan-Enc"), "1");
  // 1000 bytes of content behind 16 of nonce; the range of 100 below comes to 116 for the same
  // reason.
  EXPECT_EQ(whole.body.size(), 1016u);
  EXPECT_EQ(decrypt(whole.body), plain);
  auto part = send("GET", "/data.bin?enc=1", {{"Range", "bytes=0-99"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("content-range"), "bytes 0-99/1000");
  EXPECT_EQ(part.body.size(), 116u);
  EXPECT_EQ(decrypt(part.body), plain.substr(0, 100));
  // Two downloads begin with different nonces, so the same content does not encrypt alike twice.
  EXPECT_NE(whole.body.substr(0, 16), send("GET", "/data.bin?enc=1").body.substr(0, 16));
  EXPECT_EQ(send("GET", "/data.bin?enc=1", {{"Range", "bytes=1000-"}}).status, 416);
}

TEST_F(WebDavServerTest, WithoutAPasswordEncryptedUploadsAreRefused) {
  stopServer();
  WebDavServerConfig config;
  config.username = "nobody";
  startServer(config);
  auto response = finish(client_.send(
      {"PUT", url("/x.bin?enc=1"), {{"Authorization", testing::basicAuth("nobody", "")}}, "data"}));
  EXPECT_EQ(response.status, 400);
  EXPECT_FALSE(fs::exists(fs::path(root_) / "x.bin"));
  // Downloads asked for encrypted come plain, and say so by leaving the mark out.
  writeFile("plain.txt", "visible");
  auto download = finish(client_.send(
      {"GET", url("/plain.txt?enc=1"), {{"Authorization", testing::basicAuth("nobody", "")}}}));
  EXPECT_EQ(download.body, "visible");
  EXPECT_EQ(download.header("X-Skelvan-Enc"), std::nullopt);
}

TEST_F(WebDavServerTest, NulInAPathIsRefusedBeforeAnythingTouchesTheDisk) {
  writeFile("a.txt", "A");
  std::ofstream(base_ / "outside" / "parent.txt") << "parent";
  auto parentNames = namesIn(base_);
  // The kernel reads "..\0" as "..": the served folder's parent.
  struct Case {
    const char* name;
    // Days of retention; empty means that the server has no trash set, and 0 is a trash without
    // retention.
    std::optional<int> trashDays;
    const char* method;
    const char* path;
    Headers headers;
  };
  // The NUL comes in by the path, the share's base and the Destination header, so each of these
  // ways has to refuse it. The 400 must come whichever trash setting is in force.
  std::vector<Case> cases = {
      {"listing the parent", 3, "PROPFIND", "/..%00", {{"Depth", "1"}}},
      {"listing a share's parent", 3, "PROPFIND", "/", {{"X-Skelvan-Base", "..%00"}}},
      {"reading a name cut short", 3, "GET", "/a.txt%00.jpg", {}},
      {"deleting without retention", 0, "DELETE", "/..%00", {}},
      {"deleting through the trash", 3, "DELETE", "/..%00", {}},
      {"deleting without a trash", std::nullopt, "DELETE", "/..%00", {}},
      {"moving onto the parent", 0, "MOVE", "/a.txt", {{"Destination", "/..%00"}}},
      {"moving the parent", 0, "MOVE", "/..%00", {{"Destination", "/b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->setTrash(c.trashDays ? std::make_shared<FileTrash>(root_, *c.trashDays) : nullptr);
    auto response = send(c.method, c.path, c.headers);
    EXPECT_EQ(response.status, 400);
    EXPECT_THAT(response.body, Not(HasSubstr("outside")));
    EXPECT_EQ(namesIn(base_), parentNames);
    EXPECT_EQ(readFile(base_ / "outside" / "parent.txt"), "parent");
    // a.txt is still there, so the row that moves it onto the parent had no effect, and each row
    // finds the folder as the first did.
    EXPECT_EQ(namesIn(root_), (std::vector<std::string>{"a.txt"}));
  }
}

TEST_F(WebDavServerTest, XmlBodiesAreBoundedBeforeTheyAreParsed) {
  // Each attribute adds five bytes and the digits of its number, so 100000 of them make 988890
  // bytes, above what the assertion asks.
  auto attributes = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=''";
    return text;
  };
  auto propfind = [](const std::string& inside, const std::string& before = "") {
    return before + "<D:propfind xmlns:D='DAV:'" + inside + "><D:allprop/></D:propfind>";
  };
  // Each attribute is checked against all before it: this body took 81 s to parse.
  std::string hostile = propfind(attributes(100000));
  ASSERT_GT(hostile.size(), 950'000u);
  std::string overLimit = propfind("", std::string(kXmlBodyLimit, ' '));
  // xmlns:D is one of the element's attributes.
  std::string atCap = propfind(attributes(kAttributesPerElement - 1));
  std::string overCap = propfind(attributes(kAttributesPerElement));
  // A quote in a comment does not hide the attributes after it.
  std::string hidden = propfind(attributes(4000), "<!-- ' -->");
  // Makes sure that the 400 expected for this body comes from its attributes and not from its
  // size, which would give 413.
  ASSERT_LT(hidden.size(), kXmlBodyLimit);
  struct Case {
    const char* name;
    const char* method;
    std::string body;
    int status;
  };
  // Size is checked before content, so the hostile body gets 413 from each of the three methods,
  // while a small one that breaks a rule gets 400. A document type is refused even with a single
  // harmless entity.
  std::vector<Case> cases = {
      {"hostile PROPFIND", "PROPFIND", hostile, 413},
      {"hostile PROPPATCH", "PROPPATCH", hostile, 413},
      {"hostile LOCK", "LOCK", hostile, 413},
      {"over the limit", "PROPFIND", overLimit, 413},
      {"attributes up to the cap", "PROPFIND", atCap, 207},
      {"one attribute over the cap", "PROPFIND", overCap, 400},
      {"attributes behind a quoted comment", "PROPFIND", hidden, 400},
      {"a document type", "PROPFIND", "<!DOCTYPE x [<!ENTITY e 'e'>]><x>&e;</x>", 400},
      {"a small PROPPATCH", "PROPPATCH", atCap, 207},
      {"a small LOCK", "LOCK", atCap, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send(c.method, "/", {{"Depth", "0"}}, c.body).status, c.status);
  }
}

TEST_F(WebDavServerTest, HeadersAreAnsweredAsHttpAsksWithoutLosingData) {
  writeFile("f.txt", "0123456789");
  writeFile("g.txt", "G");
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    Headers headers;
    std::string body;
    int status;
    std::optional<std::string> contentRange;
    std::string answer;
  };
  // Of ten bytes the last 3 are 7 to 9; a suffix of 30 is cut to the whole file and one of 0 names
  // no byte. The partial PUT must fail, or its two bytes would replace all ten. The long name has
  // 256 bytes where Linux file systems commonly stop at 255, and the encrypted body has 10 where
  // the nonce alone takes 16.
  std::vector<Case> cases = {
      {"suffix range", "GET", "/f.txt", {{"Range", "bytes=-3"}}, "", 206, "bytes 7-9/10", "789"},
      {"suffix beyond the start",
       "GET",
       "/f.txt",
       {{"Range", "bytes=-30"}},
       "",
       206,
       "bytes 0-9/10",
       "0123456789"},
      {"empty suffix", "GET", "/f.txt", {{"Range", "bytes=-0"}}, "", 416, "bytes */10", ""},
      {"start past 64 bits",
       "GET",
       "/f.txt",
       {{"Range", "bytes=99999999999999999999-"}},
       "",
       416,
       "bytes */10",
       ""},
      {"partial PUT", "PUT", "/f.txt", {{"Content-Range", "bytes 0-1/10"}}, "ab", 400, {}, ""},
      {"overwrite forbidden in lower case",
       "MOVE",
       "/f.txt",
       {{"Destination", "/g.txt"}, {"Overwrite", "f"}},
       "",
       412,
       {},
       ""},
      {"destination parent missing",
       "MOVE",
       "/f.txt",
       {{"Destination", "/none/f.txt"}},
       "",
       409,
       {},
       ""},
      {"name longer than a file system takes",
       "PUT",
       "/" + std::string(256, 'n'),
       {},
       "data",
       400,
       {},
       ""},
      {"encrypted body shorter than its nonce",
       "PUT",
       "/short.bin?enc=1",
       {},
       "0123456789",
       400,
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = send(c.method, c.path, c.headers, c.body);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("content-range"), c.contentRange);
    EXPECT_EQ(response.body, c.answer);
  }
  EXPECT_EQ(readRoot("f.txt"), "0123456789");
  EXPECT_EQ(readRoot("g.txt"), "G");
  // Neither short.bin nor an upload file is left from the refused requests.
  EXPECT_EQ(namesIn(root_), (std::vector<std::string>{"f.txt", "g.txt"}));
}

TEST_F(WebDavServerTest, NamedPipesAreNeitherOpenedNorListed) {
  ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0600), 0);
  writeFile("plain.txt", "p");
  // Should the server block opening the pipe, a writer releases it after a while, so that
  // the test fails instead of hanging.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  // Opening a pipe for reading blocks until a writer comes. After 20 s this thread opens it for
  // writing and closes it, which ends such a block; without a reader O_NONBLOCK makes the open
  // fail at once, so the thread does not get stuck itself.
  std::thread rescue([&] {
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, 20s, [&] { return done; })) {
      int fd = ::open((root_ + "/pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  });
  EXPECT_EQ(send("GET", "/pipe").status, 403);
  EXPECT_EQ(send("HEAD", "/pipe").status, 403);
  EXPECT_EQ(send("PROPFIND", "/pipe", {{"Depth", "0"}}).status, 403);
  auto listing = send("PROPFIND", "/", {{"Depth", "1"}});
  EXPECT_THAT(listing.body, HasSubstr("plain.txt"));
  EXPECT_THAT(listing.body, Not(HasSubstr("pipe")));
  {
    // Set under the lock, so the waiting thread cannot miss it between its check and its sleep.
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_one();
  rescue.join();
}

TEST_F(WebDavServerTest, NamesBeyondALinkOutCannotBeProbed) {
  std::ofstream(base_ / "outside" / "shadow") << "there";
  fs::create_directory_symlink(base_ / "outside", fs::path(root_) / "link");
  for (auto method : {"PROPFIND", "GET", "HEAD", "DELETE", "MKCOL", "MOVE"}) {
    SCOPED_TRACE(method);
    Headers headers{{"Destination", "/moved"}};
    // A name that exists and one that does not get the same answer, so the status gives away
    // nothing about the folder behind the link.
    EXPECT_EQ(send(method, "/link/shadow", headers).status, 403);
    EXPECT_EQ(send(method, "/link/missing", headers).status, 403);
  }
  EXPECT_EQ(namesIn(base_ / "outside"), (std::vector<std::string>{"shadow"}));
}

TEST_F(WebDavServerTest, StartRemovesUploadFilesThatACrashLeftBehind) {
  // The sweep runs inside start, so the files must lie there before the server comes up again.
  stopServer();
  // A dot, the target's name, 16 lower-case hex digits and .part make an upload file. The names in
  // the other list fall short of that: no leading dot, no digits, capitals, or only four digits.
  std::vector<std::string> leftovers = {".doc.txt.0123456789abcdef.part",
                                        "sub/.b.bin.fedcba9876543210.part"};
  std::vector<std::string> others = {"doc.txt", "doc.txt.part", ".notes.part",
                                     ".x.0123456789ABCDEF.part", "sub/.y.0123.part"};
  for (const auto& name : leftovers) writeFile(name, "cut");
  for (const auto& name : others) writeFile(name, "kept");
  std::ofstream(base_ / "outside" / ".z.0123456789abcdef.part") << "not ours";
  // The file behind it has a matching name and must survive, so the sweep may not follow links.
  fs::create_directory_symlink(base_ / "outside", fs::path(root_) / "out");
  startServer();
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(fs::path(root_) / name)) << name;
  for (const auto& name : others) EXPECT_EQ(readRoot(name), "kept") << name;
  EXPECT_TRUE(fs::exists(base_ / "outside" / ".z.0123456789abcdef.part"));
}

TEST_F(WebDavServerTest, WithoutRoomForTheHashCacheTheServerStillRunsAndHashes) {
  stopServer();
  // Where the support folder would go there is a file: it cannot be made, not even by root.
  std::ofstream(base_ / "blocker") << "x";
  std::optional<std::string> saved;
  // Copied, since setenv may free or overwrite the text that getenv pointed to.
  if (const char* value = std::getenv("XDG_DATA_HOME")) saved = value;
  ::setenv("XDG_DATA_HOME", (base_ / "blocker" / "data").c_str(), 1);
  // No hashes are given, so the constructor turns to the process's own and meets the blocked
  // folder.
  WebDavServerConfig config{root_, kUser, kPassword, 0, "ru", false, {}, "", "127.0.0.1"};
  std::optional<WebDavServer> server;
  EXPECT_NO_THROW(server.emplace(config));
  if (saved) {
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  // Asserted only after the variable is put back, so a failure here does not spill over into later
  // tests.
  ASSERT_TRUE(server);
  finish(server->start());
  writeFile("a.txt", "A");
  auto listing = finish(client_.send(
      {"PROPFIND",
       "http://127.0.0.1:" + std::to_string(server->boundPort()) + "/a.txt",
       {{"Authorization", testing::basicAuth(kUser, kPassword)}, {"Depth", "0"}},
       "<propfind xmlns='DAV:'><prop><contenthash xmlns='urn:skelvan'/></prop></propfind>"}));
  EXPECT_EQ(listing.status, 207);
  EXPECT_THAT(listing.body, HasSubstr("<n:contenthash>" + sha256Hex("A") + "</n:contenthash>"));
  finish(server->stop());
}

}  // namespace
}  // namespace app::webdav
