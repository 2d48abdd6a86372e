/*
 * Pins down how channel values behave: which kind a C++ argument becomes, what the typed accessors
 * refuse, when two values are equal, and how a map treats repeated keys. The values are built
 * through the converting constructors, so overload choice is tested along with the rest, and
 * failures print them through operator<<. Equality carries most of the checks: map lookup, the
 * merging of keys and the hash all have to agree with it. No test leaves state behind for another.
 */
#include "ui/channels/value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace ui {
namespace {

using ::testing::HasSubstr;

// Collects the keys in iteration order, so that a test can check the places of entries apart from
// their values.
std::vector<Value> keysOf(const Map& map) {
  std::vector<Value> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// The narrower and unsigned integers all end as kInt and the float as kDouble, because the
// constrained templates widen them to int64 and double.
TEST(ValueTest, ConstructionPicksTheKind) {
  struct Case {
    Value value;
    Value::Kind kind;
  };
  const Case cases[] = {
      {Value(), Value::Kind::kNull},
      {nullptr, Value::Kind::kNull},
      {true, Value::Kind::kBool},
      {2673, Value::Kind::kInt},
      {std::int64_t{1} << 40, Value::Kind::kInt},
      {std::uint8_t{7}, Value::Kind::kInt},
      {std::size_t{12}, Value::Kind::kInt},
      {2673.0, Value::Kind::kDouble},
      {1.5f, Value::Kind::kDouble},
      {"text", Value::Kind::kString},
      {std::string("text"), Value::Kind::kString},
      {Bytes{1, 2}, Value::Kind::kBytes},
      {List{1, "two"}, Value::Kind::kList},
      {Map{{"config", "text"}, {"port", 1080}}, Value::Kind::kMap},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.kind(), c.kind) << c.value;
  }
}

// Int 1 and double 1.0 are two keys. The lookup of 1.0 has to pass over the int entry, which comes
// first.
TEST(ValueTest, IntAndDoubleStayDistinct) {
  EXPECT_NE(Value(2673), Value(2673.0));
  EXPECT_EQ(Value(2673).asInt(), 2673);
  EXPECT_EQ(Value(2673.0).asDouble(), 2673.0);
  Map keyed{{1, "int"}, {1.0, "double"}};
  EXPECT_EQ(keyed.size(), 2u);
  EXPECT_EQ(*keyed.find(1.0), Value("double"));
}

TEST(ValueTest, AccessorOfAnotherKindThrowsNamingBothKinds) {
  EXPECT_THAT([] { (void)Value(2673).asDouble(); },
              ::testing::ThrowsMessage<ValueKindError>(
                  HasSubstr("expected a double value, found int 2673")));
  // No accessor converts: the text "true" is not a bool, null is not an empty string, and an empty
  // list is not an empty map. Looking up a key in a list throws too, rather than answering null as
  // for a missing key.
  EXPECT_THROW((void)Value("true").asBool(), ValueKindError);
  EXPECT_THROW((void)Value().asString(), ValueKindError);
  EXPECT_THROW((void)Value(List{}).asMap(), ValueKindError);
  EXPECT_THROW((void)Value(Map{}).asList(), ValueKindError);
  EXPECT_THROW((void)Value(Bytes{}).asString(), ValueKindError);
  EXPECT_THROW((void)Value(List{}).find("key"), ValueKindError);
}

// The check refuses only what is greater than the int64 maximum, so 2^63 - 1 itself still passes,
// while 2^64 - 1 throws instead of wrapping to -1.
TEST(ValueTest, UnsignedBeyondInt64IsRefused) {
  EXPECT_THROW(Value(std::numeric_limits<std::uint64_t>::max()), std::out_of_range);
  EXPECT_EQ(Value(std::uint64_t{std::numeric_limits<std::int64_t>::max()}).asInt(),
            std::numeric_limits<std::int64_t>::max());
}

TEST(ValueTest, MapKeepsInsertionOrder) {
  Map map{{"zeta", 1}, {"alpha", 2}, {"mid", 3}};
  map.set("beta", 4);
  map.set("zeta", 5);  // an existing key keeps its place
  EXPECT_EQ(keysOf(map), (std::vector<Value>{"zeta", "alpha", "mid", "beta"}));
  EXPECT_EQ(*map.find("zeta"), Value(5));
}

TEST(ValueTest, RepeatedKeysKeepFirstPlaceAndLastValue) {
  // Small maps and large ones take different paths.
  for (int size : {3, 40}) {
    std::vector<Map::Entry> entries;
    for (int i = 0; i < size; ++i) entries.emplace_back("k" + std::to_string(i), i);
    // The repeats come in the reverse order of the first entries. With three keys, a merge that
    // kept the last place would give k2, k1, k0 instead of k0, k1, k2.
    entries.emplace_back("k1", "last");
    entries.emplace_back("k0", "again");
    Map map(entries);
    ASSERT_EQ(map.size(), static_cast<std::size_t>(size)) << size;
    EXPECT_EQ(map.begin()->first, Value("k0"));
    EXPECT_EQ(map.begin()->second, Value("again"));
    EXPECT_EQ((map.begin() + 1)->second, Value("last"));
    EXPECT_EQ((map.begin() + 2)->second, Value(2));
  }
}

// Whole-number doubles share their low bits, and ints and doubles of one number hash near each
// other: a large map of them must still merge exactly the equal keys.
TEST(ValueTest, LargeMapsOfNumberKeysMergeOnlyEqualKeys) {
  std::vector<Map::Entry> entries;
  for (int i = 0; i < 100; ++i) {
    entries.emplace_back(static_cast<double>(i), "double");
    entries.emplace_back(i, "int");
  }
  // -0.0 == 0.0, so this entry merges into the very first one and replaces its value, although the
  // two zeros differ in their bits.
  entries.emplace_back(-0.0, "negative zero");
  entries.emplace_back(1, "int again");
  const Map map(entries);
  // 100 doubles and 100 ints stay apart; the two repeats add no entry.
  ASSERT_EQ(map.size(), 200u);
  EXPECT_EQ(map.begin()->first, Value(0.0));
  EXPECT_EQ(map.begin()->second, Value("negative zero"));
  EXPECT_EQ(*map.find(1), Value("int again"));
  EXPECT_EQ(*map.find(1.0), Value("double"));
  EXPECT_EQ(*map.find(99), Value("int"));
}

TEST(ValueTest, HashAgreesWithEqualityAndSeesInsideContainers) {
  const std::pair<Value, Value> equal[] = {
      {List{0.0}, List{-0.0}},
      {Map{{List{1, "a"}, Bytes{1, 2}}}, Map{{List{1, "a"}, Bytes{1, 2}}}},
      {List{Map{{"k", nullptr}}}, List{Map{{"k", nullptr}}}},
  };
  for (const auto& [a, b] : equal) EXPECT_EQ(hashValue(a), hashValue(b)) << a;
  // Equality alone would allow these to collide. Each pair differs in one respect the hash must
  // take in: order, a nested element, a key, a mapped value or the kind.
  const std::pair<Value, Value> different[] = {
      {List{1, 2}, List{2, 1}},
      {List{1, 2}, List{1, 3}},
      {List{List{1}}, List{List{2}}},
      {Map{{"a", 1}}, Map{{"a", 2}}},
      {Map{{"a", 1}}, Map{{"b", 1}}},
      {List{1}, List{1.0}},
      {List{"ab"}, List{Bytes{'a', 'b'}}},
      {Map{{"a", 1}, {"b", 2}}, Map{{"b", 2}, {"a", 1}}},
  };
  for (const auto& [a, b] : different) EXPECT_NE(hashValue(a), hashValue(b)) << a << " " << b;

  // Many keys of one shape must spread, or a map of them is built in quadratic time.
  std::set<std::size_t> hashes;
  for (int i = 0; i < 20000; ++i) hashes.insert(hashValue(List{i, "x"}));
  // Leaves room for at most 99 chance collisions among the 20000 lists.
  EXPECT_GT(hashes.size(), 19900u);
}

// A NaN equals nothing, itself included: such keys never merge, while the others still do.
TEST(ValueTest, KeysHoldingNanNeverMerge) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int size : {4, 2000}) {
    std::vector<Map::Entry> entries;
    for (int i = 0; i < size; ++i) {
      // Even entries have a bare NaN as key, odd ones a list holding it: a container with a NaN
      // inside is unequal to itself as well.
      entries.emplace_back(i % 2 == 0 ? Value(nan) : Value(List{nan}), i);
    }
    entries.emplace_back(List{1, 2}, "first");
    entries.emplace_back(List{1, 2}, "last");
    const Map map(entries);
    // With size 4, the four NaN keys stay separate and the two {1, 2} lists become one entry,
    // which makes 5.
    ASSERT_EQ(map.size(), static_cast<std::size_t>(size) + 1) << size;
    EXPECT_EQ(std::prev(map.end())->second, Value("last"));
    // Half of the entries have this key, yet a lookup by equality cannot reach them.
    EXPECT_EQ(map.find(nan), nullptr);
  }
}

// A key mapped to null gives a pointer to a null value, a missing key gives a null pointer.
// Callers have to test the pointer before the value.
TEST(ValueTest, NullValueIsNotAMissingKey) {
  Value args = Map{{"ownerSlot", nullptr}};
  const Value* owner = args.find("ownerSlot");
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(owner->isNull());
  EXPECT_EQ(args.find("engine"), nullptr);
  EXPECT_NE(args, Value(Map{}));
}

TEST(ValueTest, EqualityIsDeepAndOrderSensitive) {
  Value a = Map{{"list", List{1, 2.5, "x", Bytes{9}}}, {"inner", Map{{"b", true}}}};
  Value b = Map{{"list", List{1, 2.5, "x", Bytes{9}}}, {"inner", Map{{"b", true}}}};
  EXPECT_EQ(a, b);
  // The non-const asMap and find reach into the stored value, so this edits b in place two maps
  // deep and leaves a as it was.
  b.asMap().find("inner")->asMap().set("b", false);
  EXPECT_NE(a, b);
  EXPECT_NE(Value(Map{{"a", 1}, {"b", 2}}), Value(Map{{"b", 2}, {"a", 1}}));
  EXPECT_NE(Value(List{1}), Value(Bytes{1}));
}

TEST(ValueTest, ByteStringsShareOneBufferAndStillCompareByContent) {
  auto buffer = std::make_shared<const Bytes>(Bytes(1 << 20, 7));
  Value a(buffer);
  Value copy = a;
  // Compares the shared pointers, not the bytes, so it holds only if copying the value copied the
  // pointer and not the megabyte behind it.
  EXPECT_EQ(copy.sharedBytes(), buffer) << "copies share the buffer";
  EXPECT_EQ(copy, a);
  EXPECT_EQ(a, Value(Bytes(1 << 20, 7))) << "another buffer with the same bytes";
  EXPECT_NE(a, Value(Bytes(1 << 20, 8)));
  // The constructor swaps a null pointer for an empty buffer; asBytes dereferences the pointer
  // without a test and relies on that.
  EXPECT_EQ(Value(SharedBytes()), Value(Bytes{}));
  EXPECT_TRUE(Value(SharedBytes()).asBytes().empty());
}

TEST(ValueTest, DebugStringIsReadable) {
  struct Case {
    Value value;
    std::string text;
  };
  // 2673 and 2673.0 must print differently, as they are different values. 1e300 already has an
  // exponent and gets no point. Bytes show their full count but only the first 16 of them, so the
  // 20 zeros end in "...".
  const Case cases[] = {
      {Value(), "null"},
      {false, "false"},
      {2673, "2673"},
      {2673.0, "2673.0"},
      {-0.25, "-0.25"},
      {1e300, "1e+300"},
      {"say \"hi\"\n", R"("say \"hi\"\n")"},
      {Bytes{0x01, 0xab}, "bytes[2: 01 ab]"},
      {Bytes(20, 0), "bytes[20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ...]"},
      {List{1, "a", nullptr}, R"([1, "a", null])"},
      {Map{{"versionCode", 2673}, {"versionName", "2.2.77"}},
       R"({"versionCode": 2673, "versionName": "2.2.77"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.debugString(), c.text);
}

}  // namespace
}  // namespace ui
