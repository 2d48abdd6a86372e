// What the client sends and how it reads each kind of answer, against a loopback server that
// answers as told.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/fileserver/fs_e2e_crypto.h"
#include "app/core/webdav/webdav_client.h"
#include "tests/support/loopback_http_server.h"
#include "ui/loop/future.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using test_support::CannedReply;
using test_support::LoopbackHttpServer;
using test_support::PeerBehaviour;
using test_support::ReceivedRequest;
using ::testing::HasSubstr;

// A missing file reads as an empty string here, so tests that care about presence ask the file
// system.
std::string readBody(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WebDavRequestsTest : public ::testing::Test {
 protected:
  // Each test gets a folder of its own, named by process id and test. It is emptied first because
  // process ids come round again and a crashed run may have left files.
  WebDavRequestsTest() {
    dir = std::filesystem::temp_directory_path() /
          ("dav-requests-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~WebDavRequestsTest() override { std::filesystem::remove_all(dir); }

  // Starts a task without turning the loop, for tests that act while the request is under way or
  // that read the future more than once.
  template <class T>
  ui::Future<T> begin(ui::Task<T> task) {
    return ui::start(std::move(task));
  }
  template <class T>
  T await(ui::Task<T> task) {
    // Runs the task to its end and rethrows its exception, so an unexpected failure ends the test
    // at the call.
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    return future.await_resume();
  }
  void await(ui::Task<void> task) {
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    future.await_resume();
  }
  // "WebDav: <message> [status]" or "<exception type>: <what>".
  template <class T>
  static std::string outcome(const ui::Future<T>& future) {
    // Turns each ending into text, so one table can hold successes and failures alike.
    // std::exception is caught last, so that more specific types keep their own prefix. The future
    // must be completed, and it is only read: some tests fetch its value again afterwards.
    try {
      future.await_resume();
      return "ok";
    } catch (const WebDavException& e) {
      auto status = e.statusCode();
      return "WebDav: " + e.message() + (status ? " [" + std::to_string(*status) + "]" : "");
    } catch (const platform::http::HttpSocketException& e) {
      return std::string("socket: ") + e.what();
    } catch (const platform::http::HttpTimeoutException& e) {
      return std::string("timeout: ") + e.what();
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
  }
  template <class T>
  std::string outcomeOf(ui::Task<T> task) {
    // Unlike await(), this does not throw for a failed task; the failure becomes the text to
    // compare.
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    return outcome(future);
  }

  // Virtual time lets a test step over a timeout of 30 seconds without waiting for it.
  ui::Loop loop{ui::LoopClock::virtualTime};
  LoopbackHttpServer server{std::nullopt};
  std::filesystem::path dir;
};

TEST_F(WebDavRequestsTest, EveryRequestCarriesCredentialsMarkerAndSlotAsConfigured) {
  server.setHandler([](const ReceivedRequest&) { return CannedReply{201, {}, ""}; });
  // Credentials are left out only when user and password are both empty; either one alone still
  // yields a header, made from "u:" or ":p". The last case puts Cyrillic into the name and a colon
  // into the password, and turns on the sync marker and the slot address.
  struct Case {
    std::string user, password;
    WebDavClientOptions options;
    std::optional<std::string> authorization, sync, slot;
  } cases[] = {
      {"", "", {}, std::nullopt, std::nullopt, std::nullopt},
      {"u", "", {}, "Basic dTo=", std::nullopt, std::nullopt},
      {"", "p", {}, "Basic OnA=", std::nullopt, std::nullopt},
      {"Юля",
       "pa:ss",
       {.isSyncClient = true, .slotAddr = "tok/d7"},
       "Basic 0K7Qu9GPOnBhOnNz",
       "1",
       "tok/d7"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.user + ":" + c.password);
    WebDavDavClient client(c.user, c.password, c.options);
    await(client.mkcol(server.baseUrl() + "/f/"));
    // The call has completed, so the newest recorded request is its own.
    auto sent = server.requests().back();
    EXPECT_EQ(sent.method, "MKCOL");
    EXPECT_EQ(sent.header("Authorization"), c.authorization);
    EXPECT_EQ(sent.header("X-Skelvan-Sync"), c.sync);
    EXPECT_EQ(sent.header("X-Skelvan-Slot-Addr"), c.slot);
    auto auth = client.authHeaders();
    // authHeaders() holds the credentials alone. In the last case three headers go out with the
    // request, but the map has just one entry.
    EXPECT_EQ(auth.size(), c.authorization ? 1u : 0u);
    if (c.authorization) EXPECT_EQ(auth["Authorization"], *c.authorization);
  }
}

TEST_F(WebDavRequestsTest, ListingAsksForTheHashPropertyOnlyWhenWanted) {
  server.setHandler([](const ReceivedRequest&) {
    // A multistatus without responses is valid XML, so the listing is empty instead of an error.
    return CannedReply{207, {}, "<d:multistatus xmlns:d=\"DAV:\"/>"};
  });
  for (bool hash : {false, true}) {
    WebDavDavClient client("u", "p", {.requestHash = hash});
    EXPECT_TRUE(await(client.list(server.baseUrl() + "/")).empty());
    auto sent = server.requests().back();
    EXPECT_EQ(sent.method, "PROPFIND");
    // Depth 1 asks for the folder and its direct children, not the whole tree.
    EXPECT_EQ(sent.header("Depth"), "1");
    EXPECT_EQ(sent.header("Content-Type"), "text/xml; charset=utf-8");
    // The namespace and the property come and go together; a request without the hash must not
    // mention either.
    EXPECT_EQ(sent.body.find("urn:skelvan") != std::string::npos, hash);
    EXPECT_EQ(sent.body.find("<n:contenthash/>") != std::string::npos, hash);
  }
}

TEST_F(WebDavRequestsTest, EachOperationReadsFailureStatusesItsOwnWay) {
  int status = 0;
  // The handler reads status by reference, so the loop below changes the answer by assigning it
  // before each call. Failures carry the body "why", which must not leak into a message.
  server.setHandler([&status](const ReceivedRequest&) {
    return CannedReply{status, {}, status >= 300 ? "why" : ""};
  });
  std::ofstream(dir / "up.bin") << "data";
  WebDavDavClient client("u", "p");
  std::string url = server.baseUrl() + "/x";
  // Maps the name in the table to a call; a name not tested for falls through to the delete.
  auto run = [&](const std::string& op) -> std::string {
    if (op == "list") return outcomeOf(client.list(url + "/"));
    if (op == "download") return outcomeOf(client.download(url, dir / "down.bin"));
    if (op == "upload") return outcomeOf(client.upload(url, dir / "up.bin"));
    if (op == "mkcol") return outcomeOf(client.mkcol(url + "/"));
    if (op == "move") return outcomeOf(client.move(url, url + "2"));
    return outcomeOf(client.remove(url));
  };
  // The same status means different things to different operations. 404 fails a download but
  // satisfies a delete, whose goal is already met; 301 fails a listing but passes for mkcol, as
  // does 405, the usual answer for an existing folder. A number in square brackets means the
  // exception also carries the status, which listings, moves and deletes do and downloads and
  // mkcol do not.
  struct Case {
    std::string op;
    int status;
    std::string outcome;
  } cases[] = {
      {"list", 401, "WebDav: Требуются логин и пароль [401]"},
      {"list", 500, "WebDav: Ошибка сервера (500) [500]"},
      {"list", 301, "WebDav: Ошибка сервера (301) [301]"},
      {"download", 404, "WebDav: Ошибка загрузки (404)"},
      {"download", 401, "WebDav: Ошибка загрузки (401)"},
      {"upload", 403, "WebDav: Только просмотр"},
      {"upload", 507, "WebDav: Ошибка загрузки (507)"},
      {"upload", 204, "ok"},
      {"mkcol", 405, "ok"},
      {"mkcol", 301, "ok"},
      {"mkcol", 409, "WebDav: MKCOL (409)"},
      {"move", 412, "WebDav: MOVE (412) [412]"},
      {"move", 201, "ok"},
      {"delete", 404, "ok"},
      {"delete", 423, "WebDav: DELETE (423) [423]"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.op + " " + std::to_string(c.status));
    status = c.status;
    EXPECT_EQ(run(c.op), c.outcome);
  }
  // The refused downloads may leave neither the file nor its partial copy.
  EXPECT_FALSE(std::filesystem::exists(dir / "down.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "down.bin.part"));
  // Kept in a local variable, so that both iterators of the search belong to the same container.
  auto moves = server.requests();
  auto move = std::find_if(moves.begin(), moves.end(), [](auto& r) { return r.method == "MOVE"; });
  ASSERT_NE(move, moves.end());
  // The destination goes out as a full URL, and Overwrite "F" tells the server to refuse when the
  // target exists.
  EXPECT_EQ(move->header("Destination"), url + "2");
  EXPECT_EQ(move->header("Overwrite"), "F");
}

TEST_F(WebDavRequestsTest, IndexVersionReportsTheResponderOnlyForAPlainAnswer) {
  CannedReply reply;
  server.setHandler([&reply](const ReceivedRequest&) { return reply; });
  WebDavDavClient client("u", "p", {.isSyncClient = true});
  struct Case {
    std::string name;
    CannedReply reply;
    std::string outcome;
    std::optional<std::int64_t> version;
    std::optional<std::string> slot;
    std::vector<std::string> endpoints;
  } cases[] = {
      {"version",
       {200,
        {{"X-Skelvan-Slot", " tok/d2 "}, {"X-Skelvan-Direct", "192.168.1.5:8080,8.8.8.8:1"}},
        "{\"version\": 41.9}"},
       "ok",
       41,
       "tok/d2",
       {"192.168.1.5:8080"}},
      {"no slot header", {200, {}, "{\"version\":7}"}, "ok", 7, "", {}},
      {"not JSON", {200, {}, "<html>"}, "ok", std::nullopt, "", {}},
      {"no number", {200, {}, "{\"version\":\"7\"}"}, "ok", std::nullopt, "", {}},
      {"beyond 64 bits", {200, {}, "{\"version\":1e300}"}, "ok", std::nullopt, "", {}},
      {"far below", {200, {}, "{\"version\":-1e300}"}, "ok", std::nullopt, "", {}},
      {"one past the top",
       {200, {}, "{\"version\":9223372036854775808}"},
       "ok",
       std::nullopt,
       "",
       {}},
      {"the top", {200, {}, "{\"version\":9223372036854775807}"}, "ok", INT64_MAX, "", {}},
      {"not found",
       {404, {{"X-Skelvan-Slot", "tok/d2"}}, ""},
       "ok",
       std::nullopt,
       std::nullopt,
       {}},
      {"created",
       {201, {{"X-Skelvan-Slot", "tok/d2"}}, "{\"version\":7}"},
       "ok",
       std::nullopt,
       std::nullopt,
       {}},
      {"login",
       {401, {}, ""},
       "WebDav: Требуются логин и пароль [401]",
       std::nullopt,
       std::nullopt,
       {}},
      {"opted out",
       {403, {}, ""},
       "WebDav: Синхронизация отклонена [403]",
       std::nullopt,
       std::nullopt,
       {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply = c.reply;
    // Fresh for each case: nullopt at the end means the callback never ran, while an empty string
    // means it ran for an answer without the slot header.
    std::optional<std::string> slot;
    std::vector<std::string> endpoints;
    // The callbacks write to locals of this loop turn, so the task has to finish before the turn
    // ends; the assertion below leaves the test otherwise. The endpoints callback comes first, the
    // slot callback second.
    auto future = begin(client.fetchIndexVersion(
        server.baseUrl() + "/tok/d2/?k=1", [&](const auto& e) { endpoints = e; },
        [&](const auto& s) { slot = s; }));
    ASSERT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    EXPECT_EQ(outcome(future), c.outcome);
    // Reading the value of a failed task would throw, so the version is compared for successes
    // only.
    if (c.outcome == "ok") EXPECT_EQ(future.await_resume(), c.version);
    EXPECT_EQ(slot, c.slot);
    EXPECT_EQ(endpoints, c.endpoints);
    // The URL already has a query, so the new parameters join with "&" and k=1 stays in front.
    EXPECT_EQ(server.requests().back().target, "/tok/d2/?k=1&syncindex=1&ver=1");
  }
}

TEST_F(WebDavRequestsTest, IndexIsReadOnlyFromAWellFormedAnswer) {
  CannedReply reply;
  server.setHandler([&reply](const ReceivedRequest&) { return reply; });
  WebDavDavClient client("u", "p", {.isSyncClient = true});
  // A small valid index in form 2, each file being an array. The second row ends in 1 where the
  // first ends in 0, and the checks below expect that row to be a folder. "enc" is the number 1
  // and is read as true.
  std::string wire =
      "{\"v\":2,\"device\":\"d2\",\"version\":9,\"files\":[[\"a.txt\",3,1000,\"\","
      "{\"d2\":5},0,0,0],[\"dir\",0,0,\"\",{},0,0,1]],\"enc\":1}";
  // "index" and "told" differ on purpose. A 200 whose body cannot be used, whether a newer form,
  // not JSON, or true where a number belongs, still reports the responder but yields no index. A
  // 404 does neither and is no error, while 502 and 403 end in an exception.
  struct Case {
    std::string name;
    CannedReply reply;
    std::string outcome;
    bool index;
    bool told;  // the callbacks were called
  } cases[] = {
      {"index", {200, {{"X-Skelvan-Slot", "tok/d2"}}, wire}, "ok", true, true},
      {"no index here", {404, {}, ""}, "ok", false, false},
      {"newer form", {200, {}, "{\"v\":3,\"files\":[]}"}, "ok", false, true},
      {"not JSON", {200, {}, "<html>"}, "ok", false, true},
      {"boolean flag",
       {200, {}, "{\"v\":2,\"files\":[[\"a\",1,1,\"\",{},true,0,0]]}"},
       "ok",
       false,
       true},
      {"broken", {502, {}, ""}, "WebDav: Ошибка сервера (502) [502]", false, false},
      {"opted out", {403, {}, ""}, "WebDav: Синхронизация отклонена [403]", false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply = c.reply;
    bool told = false;
    // Only the endpoints callback records that it ran; the slot callback is there to fill its
    // place.
    auto future = begin(client.fetchIndex(
        server.baseUrl() + "/", [&](const auto&) { told = true; }, [&](const auto&) {}));
    ASSERT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    EXPECT_EQ(outcome(future), c.outcome);
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(server.requests().back().target, "/?syncindex=1&iv=2");
    // A failed task has no value to read, and asking for it would throw.
    if (c.outcome != "ok") continue;
    auto index = future.await_resume();
    ASSERT_EQ(index.has_value(), c.index);
    if (!index) continue;
    EXPECT_EQ(index->version, 9);
    EXPECT_TRUE(index->enc);
    ASSERT_EQ(index->files.size(), 2u);
    EXPECT_EQ(index->files.at("a.txt").size, 3);
    EXPECT_TRUE(index->files.at("dir").isDir);
  }
}

TEST_F(WebDavRequestsTest, UnreachablePeerIsNoConnectionOnlyForListingsAndIndexQueries) {
  // A port that refuses connections, so the failure comes before there is any HTTP answer.
  std::string url = "http://127.0.0.1:" + std::to_string(test_support::refusingLoopbackPort());
  WebDavDavClient client("u", "p");
  EXPECT_THAT(outcomeOf(client.list(url + "/")), HasSubstr("WebDav: Нет соединения: "));
  // There was no answer, so the exception carries no status and the text has no brackets.
  EXPECT_THAT(outcomeOf(client.list(url + "/")), ::testing::Not(HasSubstr("[")));
  EXPECT_THAT(outcomeOf(client.fetchIndexVersion(url + "/", {}, {})),
              HasSubstr("WebDav: Нет соединения: "));
  // These operations let the socket exception through as it is. A caller that handles only
  // WebDavException would miss it.
  EXPECT_THAT(outcomeOf(client.mkcol(url + "/")), HasSubstr("socket: "));
  EXPECT_THAT(outcomeOf(client.download(url + "/f", dir / "f")), HasSubstr("socket: "));
}

TEST_F(WebDavRequestsTest, SilentPeerTimesOutAfterThirtySecondsOfLoopTime) {
  server.setBehaviour(PeerBehaviour::silent);
  WebDavDavClient client("u", "p");
  auto listing = begin(client.list(server.baseUrl() + "/"));
  auto file = begin(client.download(server.baseUrl() + "/f", dir / "f"));
  // Both connections must be up before time moves, or the pump could pass before the requests are
  // waiting for a reply.
  ASSERT_TRUE(loop.runUntil([&] { return server.connectionsAccepted() == 2; }));
  // 29999 ms leaves both requests open, and one more millisecond makes the full 30 s: the limit is
  // tested from both sides.
  loop.pump(29999ms);
  EXPECT_FALSE(listing.isCompleted());
  EXPECT_FALSE(file.isCompleted());
  loop.pump(1ms);
  // The deadline has passed, but the tasks may need further turns of the loop to unwind, so
  // completion is awaited and not assumed.
  ASSERT_TRUE(loop.runUntil([&] { return listing.isCompleted() && file.isCompleted(); }));
  // The listing does not reword a timeout as "no connection": the timeout exception comes out with
  // its own type.
  EXPECT_EQ(outcome(listing), "timeout: no reply within 30 s");
  EXPECT_EQ(outcome(file), "timeout: no reply within 30 s");
  EXPECT_FALSE(std::filesystem::exists(dir / "f.part"));
}

TEST_F(WebDavRequestsTest, CloseCutsRequestsInFlight) {
  // The server holds its answers from the start, so the listing cannot finish by itself before
  // close() is called.
  server.hold();
  WebDavDavClient client("u", "p");
  auto listing = begin(client.list(server.baseUrl() + "/"));
  // Waiting until the request has arrived makes sure that close() cuts one already sent, not one
  // still waiting to connect.
  ASSERT_TRUE(loop.runUntil([&] { return server.requests().size() == 1; }));
  client.close();
  ASSERT_TRUE(loop.runUntil([&] { return listing.isCompleted(); }));
  EXPECT_THAT(outcome(listing), HasSubstr("closed by its client"));
  // Lets the held server go on, now that the client's side is over.
  server.release();
}

TEST_F(WebDavRequestsTest, EncryptedContentTravelsSealedBothWays) {
  // The same secret as the client's password below. The content sealed here opens in the client
  // only because both derive the key from it.
  auto crypto = *await(FsE2eCrypto::fromSecret("p"));
  std::string sealed = await(crypto.encryptBytes("secret content"));
  // Captured by reference, so the test can switch the header off between requests while the body
  // stays sealed.
  bool announce = true;
  server.setHandler([&](const ReceivedRequest& request) {
    if (request.method == "PUT") return CannedReply{201, {}, ""};
    return CannedReply{
        200,
        announce ? test_support::HeaderList{{"X-Skelvan-Enc", "1"}} : test_support::HeaderList{},
        sealed};
  });
  WebDavDavClient client("u", "p");
  client.setE2e(true);

  // 14 is the length of "secret content" in plain text. The sealed body on the wire is longer, so
  // the size check has to count what comes out of decryption.
  await(client.download(server.baseUrl() + "/f.txt?k=v&enc=0", dir / "plain.txt",
                        {.expectedHash = std::nullopt, .expectedSize = 14}));
  EXPECT_EQ(readBody(dir / "plain.txt"), "secret content");
  // The old enc=0 is replaced, not doubled, and the new parameter goes to the end of the query.
  EXPECT_EQ(server.requests().back().target, "/f.txt?k=v&enc=1");

  // What counts is the answer's header, not the client's setting: decrypting an unmarked body
  // would ruin it.
  announce = false;  // a server that did not encrypt: stored as it came
  await(client.download(server.baseUrl() + "/f.txt", dir / "raw.bin"));
  EXPECT_EQ(readBody(dir / "raw.bin"), sealed);

  std::ofstream(dir / "up.txt") << "to be sealed";
  await(client.upload(server.baseUrl() + "/up.txt", dir / "up.txt"));
  auto put = server.requests().back();
  EXPECT_EQ(put.target, "/up.txt?enc=1");
  EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
  // Sealing adds just the nonce: 12 bytes of text plus nonceLength.
  EXPECT_EQ(put.body.size(), std::string("to be sealed").size() + FsE2eCrypto::nonceLength);
  auto decryptor = crypto.decryptor();
  EXPECT_EQ(decryptor.update(put.body) + decryptor.finish(), "to be sealed");

  // With an empty password there is nothing to make a key from, so setE2e(true) has no effect
  // here: the file goes out as it is and the URL gains no enc parameter.
  WebDavDavClient noPassword("u", "");
  noPassword.setE2e(true);
  await(noPassword.upload(server.baseUrl() + "/up.txt", dir / "up.txt"));
  EXPECT_EQ(server.requests().back().target, "/up.txt");
  EXPECT_EQ(server.requests().back().body, "to be sealed");
}

TEST_F(WebDavRequestsTest, DownloadTakesOnlyABodyWhoseLengthIsProven) {
  // The body always has 4 bytes; only the way its end is marked changes from case to case.
  server.setHandler([](const ReceivedRequest&) { return CannedReply{200, {}, "abcd"}; });
  WebDavDavClient client("u", "p");
  // A body that ends with the connection looks the same whether whole or cut, so without an
  // expected size it is refused. With one the count decides: 4 of 4 passes, while 4 against 10 or
  // 3 fails. A length announced by the server is proof enough on its own.
  struct Case {
    std::string name;
    PeerBehaviour behaviour;
    std::optional<std::int64_t> expectedSize;
    std::string outcome;
  } cases[] = {
      {"cut at the close, size unknown", PeerBehaviour::untilClose, std::nullopt,
       "WebDav: Сервер не назвал длину файла: URL"},
      {"cut at the close, shorter than expected", PeerBehaviour::untilClose, 10,
       "WebDav: Файл доехал не полностью (4 ≠ 10): URL"},
      {"announced length differs", PeerBehaviour::answer, 10,
       "WebDav: Файл доехал не полностью (4 ≠ 10): URL"},
      {"longer than expected", PeerBehaviour::untilClose, 3,
       "WebDav: Файл доехал не полностью (4 ≠ 3): URL"},
      {"whole at the close", PeerBehaviour::untilClose, 4, "ok"},
      {"announced length", PeerBehaviour::answer, std::nullopt, "ok"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setBehaviour(c.behaviour);
    // Removes the file of the case before, so that the check for existence speaks of this download
    // alone.
    std::filesystem::remove(dir / "f.txt");
    std::string url = server.baseUrl() + "/f.txt";
    auto expected = c.outcome;
    // The port is known only at run time, so the table writes "URL" and the real address is put in
    // here.
    if (auto at = expected.find("URL"); at != std::string::npos) expected.replace(at, 3, url);
    EXPECT_EQ(outcomeOf(client.download(url, dir / "f.txt", {.expectedSize = c.expectedSize})),
              expected);
    EXPECT_EQ(std::filesystem::exists(dir / "f.txt"), c.outcome == "ok");
    EXPECT_FALSE(std::filesystem::exists(dir / "f.txt.part"));
  }
}

TEST_F(WebDavRequestsTest, UploadCarriesItsConditionsAndReadsARefusal) {
  int status = 201;
  server.setHandler([&status](const ReceivedRequest&) { return CannedReply{status, {}, ""}; });
  std::ofstream(dir / "up.txt") << "mine";
  WebDavDavClient client("u", "p");
  // The same moment as the header expected below, counted in seconds since 1970.
  auto listed = std::chrono::system_clock::time_point(std::chrono::seconds(784111777));

  // The two options travel separately: the time becomes a header for the server to check, and
  // keepReplaced becomes a query parameter.
  await(client.upload(server.baseUrl() + "/up.txt", dir / "up.txt", {},
                      {.unmodifiedSince = listed, .keepReplaced = true}));
  auto put = server.requests().back();
  EXPECT_EQ(put.target, "/up.txt?conflict=1");
  EXPECT_EQ(put.header("If-Unmodified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_FALSE(put.header("If-None-Match"));

  // If-None-Match "*" asks the server to store the file only where nothing exists yet. Options of
  // the earlier call must not linger on the client.
  await(client.upload(server.baseUrl() + "/up.txt", dir / "up.txt", {}, {.onlyNew = true}));
  put = server.requests().back();
  EXPECT_EQ(put.target, "/up.txt");
  EXPECT_EQ(put.header("If-None-Match"), "*");
  EXPECT_FALSE(put.header("If-Unmodified-Since"));

  // An upload refused with 412 carries its status, unlike 403 and 507 in the table further up, so
  // a caller can tell an unmet condition from other failures without reading the message.
  status = 412;
  EXPECT_EQ(outcomeOf(client.upload(server.baseUrl() + "/up.txt", dir / "up.txt")),
            "WebDav: Ошибка загрузки (412) [412]");
}

}  // namespace
}  // namespace app
