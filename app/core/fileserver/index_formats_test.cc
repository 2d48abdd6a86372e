/*
 * Pins down the JSON forms of an index: single entries read and written, the direct writer against
 * the library's, and whole documents through `FolderIndex::parseWire`. The cases are tables of
 * literal JSON, and a failure prints the JSON or path concerned. Together they separate input that
 * is skipped, input that reads as a default and input that spoils everything around it.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <climits>

#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/index_entry.h"

namespace app {
namespace {

boost::json::value json(const std::string& text) { return boost::json::parse(text); }

TEST(IndexEntryTest, PositionalArrayReadingRules) {
  struct Case {
    const char* json;
    std::optional<IndexEntry> expected;  // nothing: no entry
  };
  IndexEntry tombstone{"a.txt", 12, 1700, "", VersionVector(), true, 1800, false};
  IndexEntry dir{"d", 0, 0, "", VersionVector({{"A", 3}}), false, 0, true};
  IndexEntry live{"x", 4, 5, "h", VersionVector(), false, 6, false};
  // The first row has no `isDir` and a null hash. In the second, 12.9 is cut to 12 and a counter
  // that is a text leaves the version empty. The fourth has an array for a version, which also
  // reads as empty, and 2 for `isDir`, which is not 1 and so means a file. The last four give no
  // entry, for an empty path, six elements, a path that is a number, and an object.
  const Case cases[] = {
      {R"(["a.txt",12,1700,null,{},1,1800])", tombstone},
      {R"(["a.txt",12.9,1700,"",{"X":"s"},1,1800,0])", tombstone},
      {R"(["d",null,null,null,{"A":3},0,null,1])", dir},
      {R"(["x",4,5,"h",[1],2,6,2])", live},
      {R"(["x",4,5,"h",{},null,6,0])", live},
      {R"(["",1,2,"",{},0,0,0])", std::nullopt},
      {R"(["x",1,2,"",{},0])", std::nullopt},
      {R"([7,1,2,"",{},0,0])", std::nullopt},
      {R"({"path":"x"})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IndexEntry::fromJson(json(c.json)), c.expected) << c.json;
  }
  // A wrong type where a number or text must be spoils the whole document. So does a number past 64
  // bits.
  for (const char* bad :
       {R"(["x",1,2,"",{},true,0])", R"(["x",1,2,3,{},0,0])", R"(["x","1",2,"",{},0,0])",
        R"(["x",1,2,"",{},0,0,false])", R"(["x",1e300,2,"",{},0,0])", R"(["x",1,-1e300,"",{},0,0])",
        R"(["x",1,2,"",{},0,18446744073709551615])", R"(["x",1,2,"",{},9.3e18,0])"}) {
    EXPECT_THROW(IndexEntry::fromJson(json(bad)), IndexFormatError) << bad;
  }
  EXPECT_EQ(boost::json::serialize(dir.toJson()), R"(["d",0,0,"",{"A":3},0,0,1])");
  EXPECT_EQ(boost::json::serialize(tombstone.toJson()), R"(["a.txt",12,1700,"",{},1,1800,0])");
}

// Peers and older files read what the JSON writer made of an entry; the direct writer makes
// the very same text.
TEST(IndexEntryTest, DirectWriterGivesTheJsonWritersText) {
  std::string everyByte;
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  // The extreme integers need the most digits, and three counters test the commas and the order of
  // the keys, one of which needs an escape.
  const IndexEntry entries[] = {
      {"a.txt", 12, 1700, "", VersionVector(), true, 1800, false},
      {"d", 0, 0, "", VersionVector({{"A", 3}}), false, 0, true},
      {"папка/\"кавычки\" и \\ слеш.txt", -1, INT64_MIN, "ab12",
       VersionVector({{"d1", INT64_MAX}, {"d\"2", 0}, {"d3", -5}}), false, 0, false},
      {everyByte, 1, 2, everyByte, VersionVector({{everyByte, 1}}), true, 3, true},
  };
  for (const auto& entry : entries) {
    // The bracket already in place shows that `appendJson` adds to the text and does not replace
    // it.
    std::string text = "[";
    entry.appendJson(text);
    EXPECT_EQ(text, "[" + boost::json::serialize(entry.toJson())) << entry.path;
  }
}

TEST(IndexEntryTest, CopyWithKeepsPathHashAndKind) {
  IndexEntry file{"p", 1, 2, "h", VersionVector({{"A", 1}}), false, 0, false};
  // A size of 0 is a change like any other, while `mtimeMs` is not given and stays 2.
  auto next =
      file.copyWith({.size = 0, .version = VersionVector(), .deleted = true, .deletedAtMs = 9});
  EXPECT_EQ(next, (IndexEntry{"p", 0, 2, "h", VersionVector(), true, 9, false}));
}

TEST(WireFormTest, ParseRules) {
  struct Case {
    const char* json;
    bool parses;
    std::size_t files = 0;
    std::int64_t version = 0;
    bool enc = false;
  };
  // In the second row the repeated "a" and the entry without a path leave one file. A `v` of 1,
  // 1.0 or 2 is accepted and 0 or 3 is not. `enc` is on for 1 and true, but not for the text "1".
  // One spoiled entry or an oversized version makes the whole document give nothing, here without
  // an exception.
  const Case cases[] = {
      {R"({"v":2,"device":"d1","version":7,"files":[["a",1,2,"",{},0,0,0]]})", true, 1, 7},
      {R"({"v":1,"files":[["a",1,2,"",{},0,0],["a",3,4,"",{},0,0],["",1,1,"",{},0,0]]})", true, 1},
      {R"({"v":1.0,"version":null,"files":[]})", true},
      {R"({"v":2,"version":5.8,"files":[],"enc":1})", true, 0, 5, true},
      {R"({"v":2,"files":[],"enc":true})", true, 0, 0, true},
      {R"({"v":2,"files":[],"enc":"1"})", true},
      {R"({"v":2,"files":[],"enc":0})", true},
      {R"({"v":3,"files":[]})", false},
      {R"({"v":0,"files":[]})", false},
      {R"({"v":null,"files":[]})", false},
      {R"({"v":"2","files":[]})", false},
      {R"({"files":[]})", false},
      {R"({"v":2})", false},
      {R"({"v":2,"files":{}})", false},
      {R"({"v":2,"device":5,"files":[]})", false},
      {R"({"v":2,"files":[["a",1,2,"",{},true,0]]})", false},
      {R"({"v":2,"version":1e300,"files":[]})", false},
      {R"({"v":2,"files":[["a",1,2,"",{"d":1},0,-1e300]]})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) {
    auto remote = FolderIndex::parseWire(json(c.json));
    // Stops the test on a mismatch, since the fields checked below exist only after a successful
    // parse.
    ASSERT_EQ(remote.has_value(), c.parses) << c.json;
    if (!remote) continue;
    EXPECT_EQ(remote->files.size(), c.files) << c.json;
    EXPECT_EQ(remote->version, c.version) << c.json;
    EXPECT_EQ(remote->enc, c.enc) << c.json;
  }
  auto dup =
      FolderIndex::parseWire(json(R"({"v":1,"files":[["a",1,2,"",{},0,0],["a",3,4,"",{},0,0]]})"));
  EXPECT_EQ(dup->files.at("a").size, 3) << "a later duplicate replaces an earlier one";
}

}  // namespace
}  // namespace app
