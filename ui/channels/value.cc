/*
 * Implements lookup, equality, hashing and debug text for Value and its insertion-ordered Map. A
 * Map is built through dedupe(), which leaves one entry per key, and set() keeps to that
 * afterwards. dedupe() finds candidates with hashValue() and confirms them with sameKey(), so
 * values that compare equal must hash alike; a change to one of these has to be matched in the
 * others. The debug text also feeds the message of the kind error and the stream operators.
 */
#include "ui/channels/value.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>

namespace ui {

namespace {

// Mixes a further hash into the running one. The result depends on the order of the calls, which
// suits lists and maps, whose equality depends on order too.
std::size_t combined(std::size_t seed, std::size_t hash) {
  return seed ^ (hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Cheap before ==: most keys are strings, and strings of other lengths differ at once.
bool sameKey(const Value& a, const Value& b) {
  // Kinds are never converted, so the int 1 and the double 1.0 are two different keys.
  if (a.kind() != b.kind()) return false;
  if (a.isString()) {
    const std::string& x = a.asString();
    const std::string& y = b.asString();
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
  }
  return a == b;
}

// Below this many entries a linear scan beats building an index.
constexpr std::size_t kIndexedDedupeFrom = 16;

// A repeated key keeps the place of its first entry and takes the value of its last: a:1, b:2, a:3
// becomes a:3, b:2.
std::vector<Map::Entry> dedupe(std::vector<Map::Entry> entries) {
  const std::size_t n = entries.size();
  // Allocated only once a key repeats, which real maps almost never do.
  std::vector<bool> repeated;
  auto isRepeated = [&](std::size_t i) { return !repeated.empty() && repeated[i]; };
  auto merge = [&](std::size_t first, std::size_t i) {
    // Only the value moves. The first key stays as it was, so 0.0 followed by -0.0 leaves 0.0 as
    // the key.
    entries[first].second = std::move(entries[i].second);
    if (repeated.empty()) repeated.resize(n);
    repeated[i] = true;
  };
  if (n < kIndexedDedupeFrom) {
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        // Passing over merged entries just saves a comparison, as their first occurrence comes
        // earlier in the scan.
        if (!isRepeated(j) && sameKey(entries[j].first, entries[i].first)) {
          merge(j, i);
          break;
        }
      }
    }
  } else {
    // Marks a free slot; no entry can have this index.
    constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
    // Open addressing in one allocation: no node per key. The hash is spread over the top
    // bits first, since doubles and small ints leave the low bits of theirs alike.
    const int bits = std::bit_width(2 * n - 1);
    // The slot count is the smallest power of two not below 2n: 16 entries give a bit width of 5
    // and 32 slots, 17 give 6 and 64. At most half the table fills up, so a probe always comes to
    // a free slot.
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::vector<std::size_t> slots(mask + 1, kEmpty);
    for (std::size_t i = 0; i < n; ++i) {
      const Value& key = entries[i].first;
      // A key holding a NaN equals nothing, not even itself: it is always new.
      if (!(key == key)) continue;
      const std::size_t spread = hashValue(key) * 0x9e3779b97f4a7c15ULL;
      // The top bits choose the first slot: with 5 bits the shift is 59, giving 0 to 31. After a
      // collision the probe moves on one slot at a time, and the mask wraps it from the last slot
      // to the first.
      for (std::size_t s = spread >> (64 - bits);; s = (s + 1) & mask) {
        if (slots[s] == kEmpty) {
          // Slots hold the index of a key's first entry, which is the one later repeats are merged
          // into.
          slots[s] = i;
          break;
        }
        if (sameKey(entries[slots[s]].first, key)) {
          merge(slots[s], i);
          break;
        }
      }
    }
  }
  // Without repeats the vector goes back as it came, with nothing rebuilt.
  if (repeated.empty()) return entries;
  std::vector<Map::Entry> unique;
  unique.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Drops the merged entries, whose values have been moved out, and keeps the others in order.
    if (!repeated[i]) unique.push_back(std::move(entries[i]));
  }
  return unique;
}

// The limit counts bytes and leaves out the dots, so a limit of 80 can give 83.
std::string truncated(std::string text, std::size_t limit) {
  if (text.size() > limit) {
    text.resize(limit);
    text += "...";
  }
  return text;
}

// Cuts the value's text short so that a large list or string does not swamp the error message.
[[noreturn]] void throwKind(Value::Kind expected, const Value& actual) {
  throw ValueKindError(std::string("expected a ") + kindName(expected) + " value, found " +
                       kindName(actual.kind()) + " " + truncated(actual.debugString(), 80));
}

void appendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Plain char may be signed, and without the cast the bytes of non-ASCII UTF-8 text would
        // count as negative and be escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void appendDouble(std::string& out, double d) {
  // The shortest form that reads back as the same double takes at most 24 characters, so the
  // conversion cannot run out of room.
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
  std::string_view text(buffer, end - buffer);
  out += text;
  // Keeps a double distinguishable from an int: 2673.0 is converted to "2673" and gets ".0" back.
  // Text with a point or an exponent, inf and nan are left alone.
  if (text.find_first_of(".enai") == std::string_view::npos) out += ".0";
}

void appendBytes(std::string& out, const Bytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Only this many bytes are printed, but the full size comes first: two bytes 1 and 2 give
  // "bytes[2: 01 02]".
  constexpr std::size_t kShown = 16;
  out += "bytes[" + std::to_string(bytes.size());
  if (!bytes.empty()) out += ':';
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    out += ' ';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xf];
  }
  if (bytes.size() > kShown) out += " ...";
  out += ']';
}

// Declared ahead because the map and value overloads call each other.
void appendDebug(std::string& out, const Value& v);

void appendDebug(std::string& out, const Map& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ", ";
    first = false;
    appendDebug(out, key);
    out += ": ";
    appendDebug(out, value);
  }
  out += '}';
}

void appendDebug(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += "null";
      break;
    case Value::Kind::kBool:
      out += v.asBool() ? "true" : "false";
      break;
    case Value::Kind::kInt:
      out += std::to_string(v.asInt());
      break;
    case Value::Kind::kDouble:
      appendDouble(out, v.asDouble());
      break;
    case Value::Kind::kString:
      appendQuoted(out, v.asString());
      break;
    case Value::Kind::kBytes:
      appendBytes(out, v.asBytes());
      break;
    case Value::Kind::kList: {
      out += '[';
      bool first = true;
      for (const auto& item : v.asList()) {
        if (!first) out += ", ";
        first = false;
        appendDebug(out, item);
      }
      out += ']';
      break;
    }
    case Value::Kind::kMap:
      appendDebug(out, v.asMap());
      break;
  }
}

}  // namespace

Map::Map(std::initializer_list<Entry> entries) : Map(std::vector<Entry>(entries)) {}

Map::Map(std::vector<Entry> entries) : entries_(dedupe(std::move(entries))) {}

// Scans in order and returns null for a missing key. A key holding a NaN is never found, since it
// equals nothing.
const Value* Map::find(const Value& key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

Value* Map::find(const Value& key) {
  return const_cast<Value*>(static_cast<const Map&>(*this).find(key));
}

// An existing entry keeps its key and its place. Adding a new one may move the storage, so
// pointers obtained from find() must not be used after that.
void Map::set(Value key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
  } else {
    entries_.emplace_back(std::move(key), std::move(value));
  }
}

// Order counts: a:1, b:2 is not equal to b:2, a:1.
bool operator==(const Map& a, const Map& b) { return a.entries_ == b.entries_; }

// A null pointer becomes an empty buffer, so the comparison below can dereference it without a
// check.
Value::Value(SharedBytes b) : data_(b ? std::move(b) : std::make_shared<const Bytes>()) {}

void Value::wrongKind(Kind expected) const { throwKind(expected, *this); }

const Value* Value::find(const Value& key) const { return asMap().find(key); }

std::string Value::debugString() const {
  std::string out;
  appendDebug(out, *this);
  return out;
}

bool operator==(const Value& a, const Value& b) {
  // Comparing data_ would compare the buffers' addresses, and equal bytes in separate buffers
  // would differ. Here one shared buffer matches at once, and others are compared by content.
  if (a.isBytes() && b.isBytes()) {
    const SharedBytes& x = a.sharedBytes();
    const SharedBytes& y = b.sharedBytes();
    return x == y || *x == *y;
  }
  return a.data_ == b.data_;
}

std::size_t hashValue(const Value& value) noexcept {
  // The kind seeds the hash, so values of different kinds with similar contents tend to land
  // apart.
  const auto kind = static_cast<std::size_t>(value.kind());
  switch (value.kind()) {
    case Value::Kind::kBool:
      return combined(kind, value.asBool());
    case Value::Kind::kInt:
      return combined(kind, std::hash<std::int64_t>{}(value.asInt()));
    case Value::Kind::kDouble: {
      const double d = value.asDouble();
      // 0.0 and -0.0 are equal.
      return combined(kind,
                      std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(d == 0 ? 0.0 : d)));
    }
    case Value::Kind::kString:
      return combined(kind, std::hash<std::string_view>{}(value.asString()));
    case Value::Kind::kBytes: {
      const Bytes& b = value.asBytes();
      return combined(kind, std::hash<std::string_view>{}(std::string_view(
                                reinterpret_cast<const char*>(b.data()), b.size())));
    }
    case Value::Kind::kList: {
      std::size_t hash = combined(kind, value.asList().size());
      for (const Value& item : value.asList()) hash = combined(hash, hashValue(item));
      return hash;
    }
    case Value::Kind::kMap: {
      std::size_t hash = combined(kind, value.asMap().size());
      // Entries are mixed in their stored order, in line with map equality.
      for (const auto& [key, item] : value.asMap()) {
        hash = combined(combined(hash, hashValue(key)), hashValue(item));
      }
      return hash;
    }
    // Null has no contents, so its kind alone is the hash.
    case Value::Kind::kNull:
      break;
  }
  return kind;
}

const char* kindName(Value::Kind kind) noexcept {
  switch (kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kDouble:
      return "double";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kBytes:
      return "bytes";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kMap:
      return "map";
  }
  // Reached only by a number that is not one of the enumerators.
  return "unknown";
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
  return out << value.debugString();
}

// Prints a bare Map without wrapping it in a Value first.
std::ostream& operator<<(std::ostream& out, const Map& map) {
  std::string text;
  appendDebug(text, map);
  return out << text;
}

}  // namespace ui
