// The WebDAV connections screen in the real program under a virtual display: the own file
// server's entry first, a connection
// typed with its credentials in the address, the password kept in the keyring (gnome-keyring
// on the test's private bus) and nowhere in the settings, the account copy on the service's
// stand-in, then the remote folder of an nginx server browsed and a file pasted into it from
// the X clipboard.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "account_core_fixture.h"
#include "app/features/webdav/outside_dav_servers.h"

namespace gtk_e2e {
namespace {

using namespace std::chrono_literals;

class WebDavClientTest : public AccountCoreTest {
 protected:
  WebDavClientTest() {
    service_.setJsonReply("GET", path(), 200, "[]");
    service_.setJsonReply("PUT", path(), 200, "{}");
    served_ = dir_ / "served";
    fs::create_directories(served_);
    std::ofstream(served_ / "hello.txt") << "hello";
  }

  static std::string path() { return std::string("/app/account/") + kSlot + "/webdav-connections"; }
  std::string lastPut() {
    std::string body;
    for (const auto& r : service_.server().requests()) {
      if (r.method == "PUT") body = r.body;
    }
    return body;
  }

  fs::path served_;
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
    return keyring("webdav_passwords_v1").find("s3cret") != std::string::npos;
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
