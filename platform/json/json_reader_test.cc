/*
 * Reads one shared object through the typed reader and checks values, missing keys and exact error
 * texts. The object holds a key for each situation, such as a fraction to truncate, a number too
 * large for an integer and a list of mixed classes. Failing reads go through a helper that turns
 * the exception into its message, so that expectations can stand in a table.
 */
#include "platform/json/json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace platform {
namespace {

// Kept at namespace scope because the readers hold a reference to it and do not copy it.
const boost::json::object kObject = boost::json::parse(R"({
  "name": "n", "port": 443, "real": 443.9, "negative": -7.9, "huge": 1e30, "text": "443",
  "flag": true, "nothing": null, "list": ["a", "b"], "mixed": ["a", 1], "mode": "include",
  "map": {}
})")
                                        .as_object();

// The order matters: the reads return positions, so "include" has to come out as 1.
constexpr std::array<std::string_view, 2> kModes = {"exclude", "include"};

// Catches JsonReadError alone; an exception of another type escapes and fails the test that called
// it.
template <class F>
std::string errorOf(F&& read) {
  try {
    read();
  } catch (const JsonReadError& e) {
    return e.what();
  }
  // A read that unexpectedly succeeds gives this text, which matches none of the expected
  // messages.
  return "no error";
}

TEST(JsonObjectReader, ReadsValuesOfTheirClass) {
  JsonObjectReader r(kObject);
  EXPECT_EQ(r.string("name"), "n");
  EXPECT_EQ(r.integer("port"), 443);
  // 443.9 and -7.9 together show truncation towards zero: rounding would give 444 and -8, and
  // rounding down would give -8 for the second.
  EXPECT_EQ(r.integer("real"), 443);
  EXPECT_EQ(r.integer("negative"), -7);
  EXPECT_EQ(r.real("port"), 443.0);
  EXPECT_EQ(r.optionalBoolean("flag"), true);
  EXPECT_EQ(r.optionalStringList("list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.oneOf("mode", kModes), 1u);
}

TEST(JsonObjectReader, OptionalReadsTakeAbsentAndNullAsNothing) {
  JsonObjectReader r(kObject);
  // One key holds null and the other is not in the object; both must come back as nullopt rather
  // than as an error.
  for (const char* key : {"nothing", "absent"}) {
    EXPECT_EQ(r.optionalString(key), std::nullopt);
    EXPECT_EQ(r.optionalInteger(key), std::nullopt);
    EXPECT_EQ(r.optionalBoolean(key), std::nullopt);
    EXPECT_EQ(r.optionalStringList(key), std::nullopt);
    EXPECT_EQ(r.optionalOneOf(key, kModes), std::nullopt);
  }
}

TEST(JsonObjectReader, ErrorsNameTheKeyAndBothClasses) {
  JsonObjectReader r(kObject);
  // The reads run while the table is being filled, so each error is already plain text when the
  // loop compares it.
  const struct {
    std::string error;
    const char* expected;
  } cases[] = {
      {errorOf([&] { r.integer("text"); }), "key 'text': expected int, got string"},
      {errorOf([&] { r.integer("absent"); }), "key 'absent': expected int, got nothing"},
      {errorOf([&] { r.string("nothing"); }), "key 'nothing': expected string, got null"},
      {errorOf([&] { r.string("port"); }), "key 'port': expected string, got int"},
      {errorOf([&] { r.real("flag"); }), "key 'flag': expected double, got bool"},
      {errorOf([&] { r.optionalString("map"); }), "key 'map': expected string, got map"},
      {errorOf([&] { r.optionalInteger("huge"); }),
       "key 'huge': expected int, got number out of range"},
      {errorOf([&] { r.optionalBoolean("real"); }), "key 'real': expected bool, got double"},
      {errorOf([&] { r.optionalStringList("name"); }),
       "key 'name': expected list of string, got string"},
      {errorOf([&] { r.optionalStringList("mixed"); }),
       "key 'mixed': expected list of string, got list with int"},
      {errorOf([&] { r.oneOf("name", kModes); }),
       "key 'name': `n` is not one of the supported values: exclude, include"},
      {errorOf([&] { r.optionalOneOf("port", kModes); }),
       "key 'port': `int` is not one of the supported values: exclude, include"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected);
}

TEST(JsonObjectReader, ErrorKeepsTheKey) {
  try {
    JsonObjectReader(kObject).integer("name");
    // Reached when the read does not throw; it records the failure and leaves the test.
    FAIL();
  } catch (const JsonReadError& e) {
    // The key is available by itself, without the "key '...'" wording of what().
    EXPECT_EQ(e.key(), "name");
  }
}

}  // namespace
}  // namespace platform
