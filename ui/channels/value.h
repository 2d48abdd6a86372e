#pragma once

// The values that cross the channels between the core and the native side. Ints and doubles
// stay distinct (2673 is not 2673.0), maps keep their insertion order, and a key mapped to
// null is not the same as a missing key.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ui {

class Value;
using List = std::vector<Value>;
using Bytes = std::vector<std::uint8_t>;
// Byte strings are immutable and shared: a copied value shares its buffer, and two values of
// one buffer are equal at once, so large images pass through props and posts without copies.
using SharedBytes = std::shared_ptr<const Bytes>;

// Thrown by the typed accessors when a value is of another kind than the caller expects.
class ValueKindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Insertion-ordered map with unique keys. Lookups are linear: channel maps are small.
class Map {
 public:
  using Entry = std::pair<Value, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  Map() = default;
  // A repeated key keeps the position of its first entry and the value of its last.
  Map(std::initializer_list<Entry> entries);
  explicit Map(std::vector<Entry> entries);

  std::size_t size() const noexcept;
  bool empty() const noexcept;
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;

  // Null when the key is missing.
  const Value* find(const Value& key) const;
  Value* find(const Value& key);
  // Replaces the value of an existing key in place, else appends the entry.
  void set(Value key, Value value);

  // Order matters: maps with the same entries in another order differ.
  friend bool operator==(const Map& a, const Map& b);

 private:
  std::vector<Entry> entries_;
};

class Value {
 public:
  enum class Kind { kNull, kBool, kInt, kDouble, kString, kBytes, kList, kMap };

  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  // Templates, so that pointers and chars do not quietly become bools and ints.
  template <std::same_as<bool> B>
  Value(B b) noexcept : data_(std::in_place_type<bool>, b) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char> && !std::same_as<I, wchar_t> &&
           !std::same_as<I, char8_t> && !std::same_as<I, char16_t> && !std::same_as<I, char32_t>)
      Value(I i)
      : data_(std::in_place_type<std::int64_t>, toInt64(i)) {}
  template <std::floating_point F>
  Value(F d) noexcept : data_(std::in_place_type<double>, d) {}
  Value(const char* s) : data_(std::in_place_type<std::string>, s) {}
  Value(std::string_view s) : data_(std::in_place_type<std::string>, s) {}
  Value(std::string s) noexcept : data_(std::in_place_type<std::string>, std::move(s)) {}
  Value(Bytes b) : data_(std::make_shared<const Bytes>(std::move(b))) {}
  // A null buffer is the empty byte string.
  Value(SharedBytes b);
  Value(List l) noexcept : data_(std::in_place_type<List>, std::move(l)) {}
  Value(Map m) noexcept : data_(std::in_place_type<Map>, std::move(m)) {}

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool isNull() const noexcept { return kind() == Kind::kNull; }
  bool isBool() const noexcept { return kind() == Kind::kBool; }
  bool isInt() const noexcept { return kind() == Kind::kInt; }
  bool isDouble() const noexcept { return kind() == Kind::kDouble; }
  bool isString() const noexcept { return kind() == Kind::kString; }
  bool isBytes() const noexcept { return kind() == Kind::kBytes; }
  bool isList() const noexcept { return kind() == Kind::kList; }
  bool isMap() const noexcept { return kind() == Kind::kMap; }

  // Each throws ValueKindError unless the value is of exactly that kind.
  bool asBool() const;
  std::int64_t asInt() const;
  double asDouble() const;
  const std::string& asString() const;
  const Bytes& asBytes() const;
  const SharedBytes& sharedBytes() const;
  const List& asList() const;
  List& asList();
  const Map& asMap() const;
  Map& asMap();

  // The value under key in a map (null when missing); throws ValueKindError unless a map.
  const Value* find(const Value& key) const;

  // Readable form for logs and test failures: ints bare, doubles always with a point or an
  // exponent, strings quoted, bytes in hex.
  std::string debugString() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  template <class I>
  static std::int64_t toInt64(I i) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
      if (i > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw std::out_of_range("integer too large for a channel value");
      }
    }
    return static_cast<std::int64_t>(i);
  }

  // Kept out of line so that the accessors inline to a test and a load.
  [[noreturn]] void wrongKind(Kind expected) const;

  template <class T>
  const T& held(Kind expected) const {
    if (kind() != expected) wrongKind(expected);
    return *std::get_if<T>(&data_);
  }

  std::variant<std::monostate, bool, std::int64_t, double, std::string, SharedBytes, List, Map>
      data_;
};

const char* kindName(Value::Kind kind) noexcept;

// Agrees with ==: equal values hash alike. Lists and maps hash by their whole content, so keys
// that differ only inside do not collide.
std::size_t hashValue(const Value& value) noexcept;

std::ostream& operator<<(std::ostream& out, const Value& value);
std::ostream& operator<<(std::ostream& out, const Map& map);

inline bool Value::asBool() const { return held<bool>(Kind::kBool); }
inline std::int64_t Value::asInt() const { return held<std::int64_t>(Kind::kInt); }
inline double Value::asDouble() const { return held<double>(Kind::kDouble); }
inline const std::string& Value::asString() const { return held<std::string>(Kind::kString); }
inline const Bytes& Value::asBytes() const { return *sharedBytes(); }
inline const SharedBytes& Value::sharedBytes() const { return held<SharedBytes>(Kind::kBytes); }
inline const List& Value::asList() const { return held<List>(Kind::kList); }
inline List& Value::asList() { return const_cast<List&>(held<List>(Kind::kList)); }
inline const Map& Value::asMap() const { return held<Map>(Kind::kMap); }
inline Map& Value::asMap() { return const_cast<Map&>(held<Map>(Kind::kMap)); }

inline std::size_t Map::size() const noexcept { return entries_.size(); }
inline bool Map::empty() const noexcept { return entries_.empty(); }
inline Map::const_iterator Map::begin() const noexcept { return entries_.begin(); }
inline Map::const_iterator Map::end() const noexcept { return entries_.end(); }

}  // namespace ui
