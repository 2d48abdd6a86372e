/*
 * Checks the repository against a real settings file in a temporary folder. Each test drives the
 * repository's tasks to their end on the fixture's loop, then compares the returned list, the list
 * read back or the raw stored text. Calling reopen between a write and a read shows that the data
 * came from the file and not from memory.
 */
#include "app/core/storage/server_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/storage/storage_test_support.h"
#include "platform/json/json_reader.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Spelled out again, so that changing the repository's key, which would orphan lists already
// stored, makes these tests fail.
constexpr const char* kKey = "skelvan.servers.v1";

Server vless(std::string id, std::string name = "v") {
  VlessServer s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.address = "203.0.113.5";
  s.port = 443;
  s.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
  s.security = "reality";
  s.publicKey = "pk";
  return s;
}

Server wireGuard(std::string id) {
  WireGuardServer s;
  s.id = std::move(id);
  s.name = "wg";
  s.address = "198.51.100.7";
  s.port = 51820;
  s.privateKey = "priv";
  s.peerPublicKey = "pub";
  s.mtu = 1280;
  return s;
}

// The name stays at its default, so the reopen test also carries a record whose name was never
// set.
Server hysteria(std::string id) {
  Hysteria2Server s;
  s.id = std::move(id);
  s.address = "h.example";
  s.port = 8443;
  s.password = "pw";
  s.insecure = true;
  s.upMbps = 50;
  return s;
}

class ServerRepositoryTest : public testing::StoreFixture {
 protected:
  ServerRepositoryTest() { reopen(); }

  // The repository holds a reference to the store, and openStore destroys the old store, so a new
  // repository has to be built after each opening.
  void reopen() {
    openStore();
    servers_ = std::make_unique<ServerRepository>(store());
  }
  ServerRepository& servers() { return *servers_; }

  std::unique_ptr<ServerRepository> servers_;
};

TEST_F(ServerRepositoryTest, NothingStoredIsAnEmptyList) {
  EXPECT_THAT(servers().getAll(), IsEmpty());
  // An empty text is a separate case from the missing key tested above; both must read as no
  // servers.
  finish(store().setString(kKey, ""));
  EXPECT_THAT(servers().getAll(), IsEmpty());
  EXPECT_THAT(finish(servers().remove("x")), IsEmpty());
  // Removing an unknown id still writes, so the empty text has become an empty array.
  EXPECT_EQ(store().getString(kKey), "[]");
}

TEST_F(ServerRepositoryTest, EveryKindSurvivesAReopen) {
  const std::vector<Server> list{vless("1"), wireGuard("2"), hysteria("3")};
  finish(servers().save(list));
  reopen();
  EXPECT_EQ(servers().getAll(), list);
}

TEST_F(ServerRepositoryTest, RecordsAreMatchedByIdAndKeepTheirPlace) {
  finish(servers().save({vless("a"), wireGuard("b")}));
  EXPECT_THAT(finish(servers().add(vless("a", "renamed"))),
              ElementsAre(vless("a", "renamed"), wireGuard("b")));
  EXPECT_THAT(finish(servers().add(hysteria("c"))),
              ElementsAre(vless("a", "renamed"), wireGuard("b"), hysteria("c")));
  // Only the id decides a match: record b changes from WireGuard to VLESS and keeps its place.
  EXPECT_THAT(finish(servers().update(vless("b", "now vless"))),
              ElementsAre(vless("a", "renamed"), vless("b", "now vless"), hysteria("c")));
  EXPECT_THAT(finish(servers().update(vless("zz"))),
              ElementsAre(vless("a", "renamed"), vless("b", "now vless"), hysteria("c")));
  EXPECT_THAT(finish(servers().remove("b")), ElementsAre(vless("a", "renamed"), hysteria("c")));
  EXPECT_EQ(servers().getAll(), (std::vector<Server>{vless("a", "renamed"), hysteria("c")}));
}

// All three operations are started before the loop is run by the test. The list goes from empty to
// [a], then [a, b], then [b]; if each had read the same old list, the last write would have
// dropped b.
TEST_F(ServerRepositoryTest, OverlappingChangesAreAllKept) {
  auto first = ui::start(servers().add(vless("a")));
  auto second = ui::start(servers().add(vless("b")));
  auto third = ui::start(servers().remove("a"));
  ASSERT_TRUE(loop_.runUntil([&] { return third.isCompleted(); }));
  // The second result is the list as it stood after its own change, so it still has a, though the
  // third operation has since removed it.
  EXPECT_THAT(second.await_resume(), ElementsAre(vless("a"), vless("b")));
  EXPECT_THAT(servers().getAll(), ElementsAre(vless("b")));
  reopen();
  EXPECT_THAT(servers().getAll(), ElementsAre(vless("b")));
}

TEST_F(ServerRepositoryTest, AnUnreadableListFailsEveryOperationAndIsLeftAlone) {
  // The texts fail at successive depths: broken JSON in readJsonStrict, then an object instead of
  // a list and a number instead of a record in getAll, then an unknown kind and a numeric id in
  // Server::fromJson.
  for (const char* text : {"{", R"({"a":1})", "[1]", R"([{"runtimeType":"nope"}])",
                           R"([{"runtimeType":"vless","id":1}])"}) {
    SCOPED_TRACE(text);
    finish(store().setString(kKey, text));
    EXPECT_ANY_THROW(servers().getAll());
    EXPECT_ANY_THROW(finish(servers().add(vless("a"))));
    EXPECT_ANY_THROW(finish(servers().update(vless("a"))));
    EXPECT_ANY_THROW(finish(servers().remove("a")));
    // A failed read must stop the operation before save, otherwise the user's damaged text would
    // be overwritten by a short new list.
    EXPECT_EQ(store().getString(kKey), text);
  }
}

TEST_F(ServerRepositoryTest, AFailedWriteReachesTheCaller) {
  // With its folder gone the store cannot write the file, and the error has to come out of the
  // awaited task.
  std::filesystem::remove_all(dir());
  EXPECT_THROW(finish(servers().add(vless("a"))), std::system_error);
  EXPECT_THROW(finish(servers().remove("a")), std::system_error);
}

}  // namespace
}  // namespace app
