#include "app/features/webdav/webdav_connection.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "app/features/webdav/remote_names.h"

namespace app {
namespace {

TEST(WebDavConnectionTest, AddressesSplitIntoCredentialsAndTheCleanAddress) {
  struct Case {
    std::string text;
    UrlCredentials parts;
  };
  const Case cases[] = {
      {"https://anna:p%40ss%3Aw@dav.example/files/",
       {"anna", "p@ss:w", "https://dav.example/files/"}},
      {"  https://anna@dav.example/x  ", {"anna", "", "https://dav.example/x"}},
      {"http://a%20b:@host:8080/", {"a b", "", "http://host:8080/"}},
      {"https://dav.example/a@b", {"", "", "https://dav.example/a@b"}},
      {"dav.example/files", {"", "", "dav.example/files"}},
      {" anna:pw@dav.example ", {"", "", "anna:pw@dav.example"}},
      {"https://u:p@w@host/", {"u", "p@w", "https://host/"}},
      {"", {"", "", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WebDavConnection::parseUrl(c.text), c.parts) << c.text;
  }
}

TEST(WebDavConnectionTest, AuthUrlsCarryTheEncodedCredentials) {
  struct Case {
    WebDavConnection connection;
    std::string authUrl;
  };
  const Case cases[] = {
      {{.url = "https://dav.example/f/"}, "https://dav.example/f/"},
      {{.url = "https://dav.example/f/", .username = "anna"}, "https://anna:@dav.example/f/"},
      {{.url = "https://dav.example/", .username = "a@b", .password = "p:w /"},
       "https://a%40b:p%3Aw%20%2F@dav.example/"},
      {{.url = "HTTP://dav.example/", .password = "x"}, "http://:x@dav.example/"},
      {{.url = "dav.example", .username = "anna"}, "dav.example"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.connection.authUrl(), c.authUrl) << c.connection.url;
  }
}

TEST(WebDavConnectionTest, BothJsonFormsReadMissingValuesAsEmpty) {
  auto local = boost::json::parse(R"({"id":"1","url":"https://h/","username":null})");
  EXPECT_EQ(WebDavConnection::fromJson(local.as_object()),
            (WebDavConnection{.id = "1", .url = "https://h/"}));
  WebDavConnection full{"7", "Home", "https://h/", "anna", "pw"};
  EXPECT_EQ(WebDavConnection::fromJson(full.toJson()), full);
  EXPECT_EQ(WebDavConnection::fromAccountJson(full.toAccountJson()), full);
  EXPECT_EQ(full.toAccountJson().at("conn_id"), "7");
}

TEST(RemoteNamesTest, SizesAreWrittenInTheirLargestUnit) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {5LL << 40, "5120.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatRemoteSize(bytes), text) << bytes;
}

TEST(RemoteNamesTest, LocalNamesNeverLeaveTheirFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b\\c.txt", "a_b_c.txt"},
      {"  report.pdf ", "report.pdf"},
      {"   ", "file"},
      {" .. ", "file"},
      {".", "file"},
      {"..a", "..a"},
      {"/", "_"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(safeLocalName(name), safe) << name;
}

}  // namespace
}  // namespace app
