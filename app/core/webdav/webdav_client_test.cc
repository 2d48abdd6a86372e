/*
 * Feeds fixed texts to the parsing and formatting functions behind the WebDAV client and compares
 * what comes back, with no server and no loop involved. The first tests cover lists of direct
 * endpoints, URL text and HTTP dates. The listing tests build their XML with response() and
 * multistatus() and give it to parseMultistatus together with the folder's URL, which supplies the
 * host of the resulting hrefs. The last test pins the request body to the letter. The tests share
 * no state and can run in any order.
 */
#include "app/core/webdav/webdav_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/webdav/webdav_client_multistatus.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "tests/support/loopback_http_server.h"
#include "ui/loop/future.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using test_support::CannedReply;
using test_support::LoopbackHttpServer;
using test_support::ReceivedRequest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(DirectEndpointsTest, KeepsPrivateAddressesWithValidPortsOnce) {
  struct Case {
    std::optional<std::string> header;
    std::vector<std::string> endpoints;
  } cases[] = {
      {std::nullopt, {}},
      {"  ", {}},
      {"t:192.168.1.5:8080, 10.0.0.7:0, nas.local:80, 192.168.01.5:80, t:192.168.1.5:8080",
       {"t:192.168.1.5:8080"}},
      {"t:192.168.1.5:8080,192.168.1.5:8080", {"t:192.168.1.5:8080", "192.168.1.5:8080"}},
      {" t: 10.1.2.3 :443 ", {}},
      {"t: 10.1.2.3:443", {"t:10.1.2.3:443"}},
      {"10.0.0.1:65535,10.0.0.1:65536,:80,10.0.0.1:,10.0.0.1", {"10.0.0.1:65535"}},
      {"8.8.8.8:53,[fe80::1]:80,172.32.0.1:80,172.31.0.1:80", {"172.31.0.1:80"}},
      {"10.0.0.1:1,10.0.0.2:2,10.0.0.3:3,10.0.0.4:4,10.0.0.5:5,10.0.0.6:6,10.0.0.7:7,"
       "10.0.0.8:8,10.0.0.9:9,10.0.0.10:10,10.0.0.11:11,10.0.0.12:12",
       {"10.0.0.1:1", "10.0.0.2:2", "10.0.0.3:3", "10.0.0.4:4", "10.0.0.5:5", "10.0.0.6:6",
        "10.0.0.7:7", "10.0.0.8:8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    EXPECT_EQ(parseDirectEndpoints(c.header), c.endpoints);
  }
}

TEST(DirectEndpointsTest, ReachableHostsArePrivateOrLoopbackDottedQuads) {
  for (std::string host : {"10.0.0.0", "127.0.0.1", "169.254.3.4", "172.16.0.1", "172.31.255.255",
                           "192.168.0.1", "10.0.0.255"}) {
    EXPECT_TRUE(isDirectReachableHost(host)) << host;
  }
  // Only four plain decimal numbers count. Names such as localhost are not resolved, and a leading
  // zero is refused because some readers take it for octal.
  for (std::string host : {"172.15.0.1", "172.32.0.1", "192.169.0.1", "169.253.0.1", "8.8.8.8",
                           "010.0.0.1", "10.0.0", "10.0.0.1.2", "10.0.0.256", "10..0.1",
                           "10.0.0.1.", "localhost", "::1", "", "10.0.0.-1", "10.0.0.+1"}) {
    EXPECT_FALSE(isDirectReachableHost(host)) << host;
  }
}

TEST(UriTextTest, QueriesComponentsAndDates) {
  EXPECT_EQ(encodeUriComponent("a b/ц?&=+%.txt"), "a%20b%2F%D1%86%3F%26%3D%2B%25.txt");
  EXPECT_EQ(encodeUriComponent("-_.!~*'()"), "-_.!~*'()");
  EXPECT_EQ(decodePercent("a%20b%2f"), "a b/");
  // One broken escape leaves the whole text untouched: even the valid %20 in it is not decoded.
  EXPECT_EQ(decodePercent("a%20b%zz%"), "a%20b%zz%");
  EXPECT_EQ(appendQuery("http://h/d/", "syncindex=1&ver=1"), "http://h/d/?syncindex=1&ver=1");
  EXPECT_EQ(appendQuery("http://h/d/?k=abc", "syncindex=1&iv=2"),
            "http://h/d/?k=abc&syncindex=1&iv=2");
  EXPECT_EQ(withQueryParameter("http://h/f.txt", "enc", "1"), "http://h/f.txt?enc=1");
  // The old value is taken out wherever it stands and the new one is appended, so enc moves behind
  // k.
  EXPECT_EQ(withQueryParameter("http://h/f.txt?enc=0&k=v", "enc", "1"), "http://h/f.txt?k=v&enc=1");

  using std::chrono::system_clock;
  // One moment in the three date forms of HTTP; the two-digit year 94 has to become 1994.
  auto sunday = system_clock::from_time_t(784111777);
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), sunday);
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), sunday);
  EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), sunday);
  // Impossible dates are refused and not rolled over: 31 Feb does not turn into March. A zone
  // other than GMT is refused too, since ignoring it would shift the time.
  for (std::string bad : {"", "  ", "yesterday", "Sun, 31 Feb 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 CET"}) {
    EXPECT_EQ(parseHttpDate(bad), std::nullopt) << bad;
  }
}

TEST(UriTextTest, DatesBeyondWhatTheClockHoldsAreRefused) {
  using std::chrono::system_clock;
  // The clock's span ends at 2262-04-11 23:47:16 and begins at 1677-09-21 00:12:44.
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // The clock counts nanoseconds in 64 signed bits, up to 9223372036854775807. 9223372036 seconds
  // therefore fit and one more does not; without a check the multiplication would overflow and
  // give a wrong date.
  const Case cases[] = {
      {"Fri, 11 Apr 2262 23:47:16 GMT", 9223372036},
      {"Fri, 11 Apr 2262 23:47:17 GMT", std::nullopt},
      {"Tue, 21 Sep 1677 00:12:44 GMT", -9223372036},
      {"Tue, 21 Sep 1677 00:12:43 GMT", std::nullopt},
      {"Fri, 31 Dec 9999 23:59:59 GMT", std::nullopt},
      {"Sat, 01 Jan 0000 00:00:00 GMT", std::nullopt},
      {"Sat, 01 Jan -999 00:00:00 GMT", std::nullopt},
      {"Fri Dec 31 23:59:59 9999", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parseHttpDate(c.text);
    if (!c.seconds) {
      EXPECT_EQ(read, std::nullopt) << c.text;
    } else {
      EXPECT_EQ(read, system_clock::from_time_t(*c.seconds)) << c.text;
    }
  }
}

// Both arguments go in unescaped, so a test can pass markup or entity references; a literal "&" or
// "<" has to be escaped by the caller.
std::string response(std::string href, std::string props) {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props +
         "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

// Declares the prefixes d and n that the pieces from response() use; without this wrapper they are
// not valid XML.
std::string multistatus(const std::vector<std::string>& responses) {
  std::string body =
      "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:n=\"urn:skelvan\">";
  for (const auto& r : responses) body += r;
  return body + "</d:multistatus>";
}

TEST(MultistatusTest, ChildrenOfTheFolderWithTheirProperties) {
  // Upper case on purpose: the entry must hold the hash in lower case and without the blanks
  // around it.
  std::string hash(64, 'A');
  // Eight responses make four entries. The folder itself, the hidden file and the empty href drop
  // out, and the second "a%20b" yields to the first although it names another host, so the size
  // stays 12 and not 99. A blank display name falls back to the name in the href. A size of "x", a
  // hash of 63 digits and an unreadable date leave their field empty but keep the entry.
  auto body = multistatus({
      response("/dav/docs/", "<d:resourcetype><d:collection/></d:resourcetype>"),
      response("/dav/docs/.hidden", "<d:getcontentlength>3</d:getcontentlength>"),
      response("/dav/docs/a%20b",
               "<d:getcontentlength>12</d:getcontentlength>"
               "<d:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT"
               "</d:getlastmodified><n:contenthash> " +
                   hash + " </n:contenthash>"),
      response("http://other.example/dav/docs/a%20b",
               "<d:getcontentlength>99</d:getcontentlength>"),
      response("/dav/docs/%D0%AF%D0%B1%D0%BB%D0%BE%D0%BA%D0%BE",
               "<d:displayname> </d:displayname>"
               "<d:getcontentlength>x</d:getcontentlength>"
               "<n:contenthash>" +
                   std::string(63, 'a') + "</n:contenthash>"),
      response("/dav/docs/zeta/",
               "<d:displayname>Zeta</d:displayname>"
               "<d:resourcetype><d:collection/></d:resourcetype>"),
      response("/dav/docs/%D0%B0%D1%80%D1%85%D0%B8%D0%B2",
               "<d:getlastmodified>not a date</d:getlastmodified>"),
      response("", ""),
  });

  // The folder is given without its final slash, while the answer names it with one; the two must
  // still match.
  auto entries = parseMultistatus(body, "http://127.0.0.1:8080/dav/docs");

  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "Zeta");
  EXPECT_TRUE(entries[0].isDir);
  // Scheme, host and port come from the folder's URL and only the path from the answer.
  EXPECT_EQ(entries[0].href, "http://127.0.0.1:8080/dav/docs/zeta/");
  EXPECT_EQ(entries[1].name, "a b");
  EXPECT_EQ(entries[1].href, "http://127.0.0.1:8080/dav/docs/a%20b");
  EXPECT_EQ(entries[1].size, 12);
  EXPECT_EQ(entries[1].modified, std::chrono::system_clock::from_time_t(784111777));
  EXPECT_EQ(entries[1].contentHash, std::string(64, 'a'));
  EXPECT_FALSE(entries[1].isDir);
  // Cyrillic names sort without regard to case: "архив" before "Яблоко".
  EXPECT_EQ(entries[2].name, "архив");
  EXPECT_EQ(entries[2].modified, std::nullopt);
  EXPECT_EQ(entries[3].name, "Яблоко");
  EXPECT_EQ(entries[3].size, std::nullopt);
  EXPECT_EQ(entries[3].contentHash, std::nullopt);
}

TEST(MultistatusTest, FolderWithoutItsOwnResponseOrNotXml) {
  // Neither response is for the folder itself. The result is an empty list, not an error, just as
  // for a multistatus with no responses.
  auto sameDepth = multistatus({response("/dav/a", ""), response("/dav/b", "")});
  EXPECT_TRUE(parseMultistatus(sameDepth, "http://h/dav/").empty());
  EXPECT_TRUE(parseMultistatus(multistatus({}), "http://h/dav/").empty());
  for (std::string body : {"", "<html><body>Index of /", "not xml at all"}) {
    try {
      parseMultistatus(body, "http://h/dav/");
      // Without this line a body that parses quietly would pass the test.
      ADD_FAILURE() << "parsed: " << body;
    } catch (const WebDavException& e) {
      EXPECT_EQ(e.message(), "Неверный ответ сервера (не WebDAV?)");
      EXPECT_EQ(e.statusCode(), std::nullopt);
    }
  }
}

// Encoded "/" and "." stay inside their segment: a hostile listing cannot shift the folder
// depth or split a name.
TEST(MultistatusTest, EncodedSlashesAndDotsNeverSplitOrClimb) {
  // "%2E%2E" decodes to a name that starts with a dot and is hidden like any other. A plain
  // "sub/.." is resolved as a path, so up.txt counts as a direct child, and a relative href is
  // resolved against the folder.
  auto body = multistatus({response("/in/", ""), response("/in/..%2F..%2Fescape.txt", ""),
                           response("/in/a%2Fb.txt", ""), response("/in/%2E%2E", ""),
                           response("relative%20name", ""), response("/in/sub/../up.txt", "")});

  auto entries = parseMultistatus(body, "http://h:1/in/");

  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name + " " + entry.href);
  // "../../escape.txt" starts with a dot: hidden, never listed.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("a/b.txt http://h:1/in/a%2Fb.txt",
                                                     "relative name http://h:1/in/relative%20name",
                                                     "up.txt http://h:1/in/up.txt"));
}

TEST(MultistatusTest, EntitiesAreNeitherExpandedNorFetched) {
  // The file really exists, so a parser that does load external entities would succeed and be
  // caught by the check below.
  std::string secret = (std::filesystem::temp_directory_path() / "dav-entity-secret").string();
  std::ofstream(secret) << "SECRET";
  std::string body =
      "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file://" + secret +
      "\"><!ENTITY y \"expanded\">]><d:multistatus xmlns:d=\"DAV:\">" + response("/dav/", "") +
      response("/dav/f", "<d:displayname>&x;&y;</d:displayname>") + "</d:multistatus>";

  auto entries = parseMultistatus(body, "http://h/dav/");

  // The entry itself stays in the list; the references in its name simply bring in no text from
  // either entity.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_THAT(entries[0].name, ::testing::Not(HasSubstr("SECRET")));
  EXPECT_THAT(entries[0].name, ::testing::Not(HasSubstr("expanded")));
  std::filesystem::remove(secret);
}

TEST(PropfindBodyTest, AsksForTheHashOnlyWhenWanted) {
  // The comparison is exact, so a change in the order or spacing of the properties fails here as
  // well. Asking for the hash adds both the namespace and the property.
  EXPECT_EQ(propfindBody(false),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop>"
            "<d:displayname/><d:resourcetype/><d:getcontentlength/><d:getlastmodified/>"
            "</d:prop></d:propfind>");
  EXPECT_EQ(propfindBody(true),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" "
            "xmlns:n=\"urn:skelvan\"><d:prop><d:displayname/><d:resourcetype/>"
            "<d:getcontentlength/><d:getlastmodified/><n:contenthash/></d:prop></d:propfind>");
}

}  // namespace
}  // namespace app
