/*
 * Turns the values of a JSON object into C++ types, with errors that name the key. A read first
 * looks its key up, either insisting on it or taking absent and null as no value, and then hands
 * the value to a class check or to a shared conversion. Integer, real and named-choice conversions
 * live in free functions, so a required read and its optional twin accept the same values and fail
 * with the same words.
 */
#include "platform/json/json_reader.h"

#include <boost/json/value.hpp>
#include <cmath>

namespace platform {
namespace {

std::string mismatch(std::string_view expected, std::string_view got) {
  return "expected " + std::string(expected) + ", got " + std::string(got);
}

// Being noreturn, it can end a switch branch or a type check without a return value after it.
[[noreturn]] void fail(std::string_view key, std::string_view expected,
                       const boost::json::value& got) {
  throw JsonReadError(std::string(key), mismatch(expected, jsonClassName(got)));
}

// Accepts any number whose whole part fits a signed 64-bit integer. Classes other than numbers
// fail in the default branch; numbers that do not fit break out of the switch to the range error
// at the end.
std::int64_t toInteger(std::string_view key, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      return value.get_int64();
    case boost::json::kind::uint64:
      // The parser gives unsigned values for integers above INT64_MAX, so 9223372036854775808 ends
      // as out of range here.
      if (value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
        return static_cast<std::int64_t>(value.get_uint64());
      }
      break;
    case boost::json::kind::double_: {
      // The fraction goes before the range test: -7.9 becomes -7, while 1e30 is refused. NaN would
      // fail both comparisons and be refused as well.
      const double truncated = std::trunc(value.get_double());
      // -2^63 converts exactly; 2^63 and beyond do not fit.
      if (truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0) {
        return static_cast<std::int64_t>(truncated);
      }
      break;
    }
    default:
      fail(key, "int", value);
  }
  throw JsonReadError(std::string(key), mismatch("int", "number out of range"));
}

double toReal(std::string_view key, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      return static_cast<double>(value.get_int64());
    case boost::json::kind::uint64:
      return static_cast<double>(value.get_uint64());
    case boost::json::kind::double_:
      return value.get_double();
    default:
      fail(key, "double", value);
  }
}

// Matching is exact and case-sensitive, and the first of equal names wins. The list of names for
// the error is built during the search, so it is complete by the time nothing has matched.
std::size_t toIndex(std::string_view key, const boost::json::value& value,
                    std::span<const std::string_view> names) {
  std::string supported;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (value.is_string() && value.get_string() == names[i]) return i;
    supported += (i == 0 ? "" : ", ") + std::string(names[i]);
  }
  // A value that is not a string is shown by its class: 443 gives `int` in the message, where the
  // string "n" gives `n`.
  const std::string shown =
      value.is_string() ? std::string(value.get_string()) : std::string(jsonClassName(value));
  throw JsonReadError(std::string(key),
                      "`" + shown + "` is not one of the supported values: " + supported);
}

}  // namespace

JsonReadError::JsonReadError(std::string key, const std::string& detail)
    : std::runtime_error("key '" + key + "': " + detail), key_(std::move(key)) {}

JsonConversionError::JsonConversionError(std::string key, std::string className,
                                         const std::string& message)
    : std::runtime_error(message), key_(std::move(key)), className_(std::move(className)) {}

std::string_view jsonClassName(const boost::json::value& value) noexcept {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "bool";
    // Both integer kinds carry one name, because which of them a number has depends just on its
    // size and sign.
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
      return "int";
    case boost::json::kind::double_:
      return "double";
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::array:
      return "list";
    case boost::json::kind::object:
      return "map";
  }
  // Follows a switch that covers each kind; it gives the function a result on the remaining path.
  return "unknown";
}

// The pointer leads into the object being read, so it holds as long as that object lives
// unchanged.
const boost::json::value* JsonObjectReader::present(std::string_view key) const {
  const auto* value = object_.if_contains(key);
  return value && !value->is_null() ? value : nullptr;
}

// Null counts as present here and is left to the caller's class check, so the error says "got
// null" for a null and "got nothing" for an absent key.
const boost::json::value& JsonObjectReader::required(std::string_view key,
                                                     std::string_view expected) const {
  const auto* value = object_.if_contains(key);
  if (!value) throw JsonReadError(std::string(key), mismatch(expected, "nothing"));
  return *value;
}

std::string JsonObjectReader::string(std::string_view key) const {
  const auto& value = required(key, "string");
  if (!value.is_string()) fail(key, "string", value);
  return std::string(value.get_string());
}

std::optional<std::string> JsonObjectReader::optionalString(std::string_view key) const {
  const auto* value = present(key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(key, "string", *value);
  return std::string(value->get_string());
}

std::int64_t JsonObjectReader::integer(std::string_view key) const {
  return toInteger(key, required(key, "int"));
}

std::optional<std::int64_t> JsonObjectReader::optionalInteger(std::string_view key) const {
  const auto* value = present(key);
  if (!value) return std::nullopt;
  return toInteger(key, *value);
}

double JsonObjectReader::real(std::string_view key) const {
  return toReal(key, required(key, "double"));
}

std::optional<bool> JsonObjectReader::optionalBoolean(std::string_view key) const {
  const auto* value = present(key);
  if (!value) return std::nullopt;
  // There is no conversion from numbers or text: 1 and "true" both fail.
  if (!value->is_bool()) fail(key, "bool", *value);
  return value->get_bool();
}

std::optional<std::vector<std::string>> JsonObjectReader::optionalStringList(
    std::string_view key) const {
  const auto* value = present(key);
  if (!value) return std::nullopt;
  if (!value->is_array()) fail(key, "list of string", *value);
  // An empty array gives an empty list, which callers can tell from the nullopt of an absent key.
  std::vector<std::string> items;
  for (const auto& item : value->get_array()) {
    // One item of another class fails the whole read; no partial list is returned. For ["a", 1]
    // the error ends in "got list with int".
    if (!item.is_string()) {
      throw JsonReadError(
          std::string(key),
          mismatch("list of string", "list with " + std::string(jsonClassName(item))));
    }
    items.emplace_back(item.get_string());
  }
  return items;
}

std::size_t JsonObjectReader::oneOf(std::string_view key,
                                    std::span<const std::string_view> names) const {
  // The word "string" is used when the key is absent; a value of another class gets toIndex's
  // message with the supported names.
  return toIndex(key, required(key, "string"), names);
}

std::optional<std::size_t> JsonObjectReader::optionalOneOf(
    std::string_view key, std::span<const std::string_view> names) const {
  const auto* value = present(key);
  if (!value) return std::nullopt;
  return toIndex(key, *value, names);
}

}  // namespace platform
