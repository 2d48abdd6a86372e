// The JSON listing of a folder and the browser page a folder answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "app/core/webdav/dav_browser_page.h"
#include "app/core/webdav/webdav_test_support.h"

namespace app::webdav {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
namespace json = boost::json;

// Starts a server for each test and offers helpers that fetch a JSON listing, pull the names out
// of it and create files with a chosen age.
class ListingTest : public testing::WebDavFixture {
 protected:
  void SetUp() override { startServer(); }

  // The checks on status and headers let the test go on, but a body that is not JSON makes parse
  // throw, which also fails the test.
  json::object listing(const std::string& path) {
    auto reply = send("GET", path);
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.header("cache-control"), "no-store");
    return json::parse(reply.body).as_object();
  }

  // Keeps the order of the reply, so comparing the result checks the sorting as well as the
  // content.
  std::vector<std::string> names(const json::object& page) {
    std::vector<std::string> out;
    for (const auto& entry : page.at("entries").as_array()) {
      out.emplace_back(entry.at("name").as_string());
    }
    return out;
  }

  // mtime is an offset in seconds from now, not a point in time: -100 makes the file 100 seconds
  // old.
  void touch(const std::string& relPath, std::size_t size, std::int64_t mtime) {
    writeFile(relPath, std::string(size, 'x'));
    auto path = fs::path(root_) / relPath;
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(mtime));
  }
};

TEST_F(ListingTest, PagesCountOnlyVisibleEntries) {
  for (int i = 0; i < 300; ++i) writeFile("many/f" + std::to_string(1000 + i), "");
  // If hidden files were counted, the total below would be 301.
  writeFile("many/.hidden", "");
  // 300 visible files less an offset of 250 leave 50. The reply's "limit" is the number of entries
  // returned, not the 100 asked for.
  auto page = listing("/many/?json=1&offset=250&limit=100");
  EXPECT_EQ(page.at("entries").as_array().size(), 50u);
  EXPECT_EQ(page.at("offset").as_int64(), 250);
  EXPECT_EQ(page.at("limit").as_int64(), 50);
  EXPECT_EQ(page.at("total").as_int64(), 300);
  EXPECT_EQ(page.at("path").as_string(), "/many/");

  // An offset past the end is cut to the total and a negative one to 0. A limit of 0 means all
  // that remain, so offset 10 gives 290. Values that are not numbers fall back to the defaults,
  // offset 0 and limit 100.
  struct Case {
    std::string query;
    std::int64_t offset, count;
  } cases[] = {
      {"offset=500", 300, 0},
      {"offset=-5&limit=3", 0, 3},
      {"limit=0&offset=10", 10, 290},
      {"limit=x&offset=y", 0, 100},
      {"", 0, 100},
  };
  for (const auto& c : cases) {
    auto p = listing("/many/?json=1&" + c.query);
    EXPECT_EQ(p.at("offset").as_int64(), c.offset) << c.query;
    EXPECT_EQ(p.at("limit").as_int64(), c.count) << c.query;
    EXPECT_EQ(p.at("entries").as_array().size(), static_cast<std::size_t>(c.count)) << c.query;
  }
}

TEST_F(ListingTest, SortsFoldersFirstAndTheTrashLast) {
  // Names are chosen so that byte order (B, C, a) differs from the expected order without regard
  // to case (a, B, C), and the sizes 1, 2 and 0 give a third order.
  writeFile("B", "1");
  writeFile("a", "22");
  writeFile("C", "");
  fs::create_directories(fs::path(root_) / "Корзина");
  fs::create_directories(fs::path(root_) / "zdir");
  fs::create_directories(fs::path(root_) / "Adir");
  EXPECT_EQ(names(listing("/?json=1")),
            (std::vector<std::string>{"Adir", "zdir", "a", "B", "C", "Корзина"}));
  // Descending order turns round the folders and the files each within their group: folders still
  // come before files, and the trash folder stays behind both.
  EXPECT_EQ(names(listing("/?json=1&dir=desc")),
            (std::vector<std::string>{"zdir", "Adir", "C", "B", "a", "Корзина"}));
  // By size the files run C (0), B (1), a (2), while the folders stay in order of name.
  EXPECT_EQ(names(listing("/?json=1&sort=size")),
            (std::vector<std::string>{"Adir", "zdir", "C", "B", "a", "Корзина"}));

  // Written out of order of age, and with gaps of 50 seconds that outweigh the time the calls
  // themselves take.
  touch("t/old", 1, -100);
  touch("t/new", 1, 0);
  touch("t/mid", 1, -50);
  fs::create_directories(fs::path(root_) / "t" / "sub");
  EXPECT_EQ(names(listing("/t/?json=1&sort=time&dir=desc")),
            (std::vector<std::string>{"sub", "new", "mid", "old"}));
  // Only "desc" was seen to reverse the order; another value, here "up", sorts ascending. The
  // folder leads either way.
  EXPECT_EQ(names(listing("/t/?json=1&sort=time&dir=up")),
            (std::vector<std::string>{"sub", "old", "mid", "new"}));
}

TEST_F(ListingTest, EntriesCarryEncodedHrefsWithoutThePrefix) {
  // The "#" has to appear as %23 in the href, or a browser would take the rest of the name for a
  // fragment.
  writeFile("a b/файл #1.txt", "12345");
  fs::create_directories(fs::path(root_) / "a b" / "sub dir");
  // This link points out of the served folder and must not be listed, which is why the expected
  // total is 3 and not 4.
  fs::create_symlink(base_ / "outside", fs::path(root_) / "a b" / "escape");
  // A link that stays inside the folder is listed under its own name with the size of its target,
  // 5 bytes.
  fs::create_symlink("файл #1.txt", fs::path(root_) / "a b" / "alias");
  // The forwarded prefix must not show up in the hrefs, which start at the served root. Comparing
  // the whole body also fixes the order of the keys.
  auto reply = send("GET", "/a%20b/?json=1", {{"X-Forwarded-Prefix", "/fs/tok/"}});
  EXPECT_EQ(reply.body, R"({"path":"/a b/","entries":[)"
                        R"({"name":"sub dir","dir":true,"size":0,"href":"/a%20b/sub%20dir/"},)"
                        R"({"name":"alias","dir":false,"size":5,"href":"/a%20b/alias"},)"
                        R"({"name":"файл #1.txt","dir":false,"size":5,)"
                        R"("href":"/a%20b/%D1%84%D0%B0%D0%B9%D0%BB%20%231.txt"}],)"
                        R"("offset":0,"limit":3,"total":3})");
}

TEST_F(ListingTest, AFolderWithoutAFormGetsTheBrowserPage) {
  fs::create_directories(fs::path(root_) / "docs");
  // The same kind of address without json=1 answers HTML instead of the listing.
  auto page = send("GET", "/docs/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("cache-control"), "no-store, no-cache, must-revalidate");
  EXPECT_EQ(page.header("pragma"), "no-cache");
  EXPECT_THAT(page.body, HasSubstr("<title>Orvandel Connect — файлы устройства</title>"));
  EXPECT_THAT(page.body, HasSubstr("AUTH=\"Basic "));
  // Neither kind of template marker may be left unfilled in the finished page.
  EXPECT_THAT(page.body, Not(HasSubstr("__SKELVAN_")));
  EXPECT_THAT(page.body, Not(HasSubstr("{{")));
  // HEAD must announce the length that GET delivers while sending no body, so both have to arrive
  // at a page of the same size.
  auto head = send("HEAD", "/docs/");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(head.header("content-length"), std::to_string(page.body.size()));

  // Through a share the page carries no credentials.
  auto shared = send("GET", "/docs/", {{"X-Skelvan-Share", "1"}});
  EXPECT_THAT(shared.body, HasSubstr("AUTH=\"\""));
  // Read-only mode shows in two places: a style rule that hides the controls for changes, and the
  // RO value for the page's script.
  auto readOnly = send("GET", "/", {{"X-Skelvan-Readonly", "1"}});
  EXPECT_THAT(readOnly.body,
              HasSubstr("#uplabel,#mkdir,#del,#mact,#tip,#drop{display:none!important}"));
  EXPECT_THAT(readOnly.body, HasSubstr("RO=\"1\""));
}

TEST(BrowserPageTest, LanguagesAndTheDevicesLink) {
  PageValues values;
  EXPECT_THAT(fillBrowserPage(kBrowserPageTemplate, "en", values), HasSubstr("<html lang=\"en\">"));
  // Anything but a known language, the empty string included, falls back to the Russian page.
  for (const char* language : {"ru", "de", ""}) {
    auto page = fillBrowserPage(kBrowserPageTemplate, language, values);
    EXPECT_THAT(page, HasSubstr("<html lang=\"ru\">")) << language;
    EXPECT_THAT(page, HasSubstr("\"units\":[\"Б\",\"КБ\",\"МБ\",\"ГБ\"]")) << language;
  }
  // The link is the prefix without its last segment, and a trailing slash makes no difference:
  // "/fs/token/dev/" gives "/fs/token/". It stays empty unless the device count is a number above
  // 1, and also when the prefix has a single segment, as "/dev" does.
  struct Case {
    std::string prefix, devices, link;
  } cases[] = {
      {"/fs/token/dev", "3", "/fs/token/"},
      {"/fs/token/dev/", "2", "/fs/token/"},
      {"/fs/token/dev", "1", ""},
      {"", "3", ""},
      {"/dev", "3", ""},
      {"/fs/token/dev", "x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(devicesLinkOf(c.prefix, c.devices), c.link) << c.prefix << " " << c.devices;
  }
}

// Whatever the request carries stays a string inside the page's script.
TEST(BrowserPageTest, RequestValuesCannotLeaveTheirStringLiteral) {
  const std::string hostile[] = {
      "\"><script>alert(1)</script>",
      "</script><script>alert(1)</script>",
      "x\";alert(1);//",
      "x'\\\";alert(1)//\\",
      "line\xE2\x80\xA8sep\xE2\x80\xA9para\nnew\r\t",
      "__SKELVAN_RO__ __SKELVAN_BASE__ {{tagline}}",
      "<!--",
  };
  for (const auto& value : hostile) {
    // The same value fills all three text fields, so one comparison covers each place where it
    // enters the script.
    PageValues values{value, value, value, false};
    auto page = fillBrowserPage(kBrowserPageTemplate, "en", values);
    auto script = page.find("const T=");
    // Has to stop the test here, because substr from npos would throw.
    ASSERT_NE(script, std::string::npos);
    // Takes the text up to the first newline; a raw newline let through from a value would cut it
    // short and fail the match below.
    auto line = page.substr(script, page.find('\n', script) - script);
    auto literal = scriptString(value);
    EXPECT_THAT(line, HasSubstr("AUTH=" + literal + ",BASE=" + literal + ",DEVICES=" + literal +
                                ",RO=\"\";"))
        << value;
    // The literal itself holds nothing that ends it, the script or the line.
    for (const char* bad : {"<", ">", "\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9", "'"}) {
      EXPECT_EQ(literal.find(bad), std::string::npos) << value << " holds " << bad;
    }
    // Reading the literal back must give the original value, so escaping may neither drop nor
    // change a character.
    EXPECT_EQ(json::parse(literal).as_string(), value);
    // First and last position agree only if the page holds no second closing tag, which a value
    // would otherwise have brought in.
    EXPECT_EQ(page.find("</script>"), page.rfind("</script>")) << value;
  }
  // The marker texts of one value are not taken for the markers of another.
  auto page =
      fillBrowserPage(kBrowserPageTemplate, "en", PageValues{"__SKELVAN_BASE__", "/b", "", true});
  // Filling one marker after another across the whole page would turn the AUTH text into "/b"; it
  // has to stay as given.
  EXPECT_THAT(page, HasSubstr("AUTH=\"__SKELVAN_BASE__\",BASE=\"/b\""));
}

}  // namespace
}  // namespace app::webdav
