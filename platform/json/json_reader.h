#pragma once

// Typed reads of the keys of a decoded JSON object. A value of the wrong class fails with a
// JsonReadError that names the key and both classes: "key 'port': expected int, got string".

#include <boost/json/fwd.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class JsonReadError : public std::runtime_error {
 public:
  // what() is "key '<key>': <detail>".
  JsonReadError(std::string key, const std::string& detail);

  const std::string& key() const noexcept { return key_; }

 private:
  std::string key_;
};

// A record that could not be made from its JSON, for a reason beyond one key's class (such as
// an unknown kind tag). what() is the message alone.
class JsonConversionError : public std::runtime_error {
 public:
  JsonConversionError(std::string key, std::string className, const std::string& message);

  const std::string& key() const noexcept { return key_; }
  const std::string& className() const noexcept { return className_; }

 private:
  std::string key_;
  std::string className_;
};

// The class of a JSON value as the read errors name it: null, bool, int, double, string,
// list or map.
std::string_view jsonClassName(const boost::json::value& value) noexcept;

// The "optional" reads give nothing for an absent key and for null alike. Numbers read as
// int are truncated towards zero; ints read as double are widened.
class JsonObjectReader {
 public:
  explicit JsonObjectReader(const boost::json::object& object) : object_(object) {}

  std::string string(std::string_view key) const;
  std::optional<std::string> optionalString(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::optional<std::int64_t> optionalInteger(std::string_view key) const;
  double real(std::string_view key) const;
  std::optional<bool> optionalBoolean(std::string_view key) const;
  std::optional<std::vector<std::string>> optionalStringList(std::string_view key) const;
  // The index of the string among names; anything else fails naming the value and the
  // supported names.
  std::size_t oneOf(std::string_view key, std::span<const std::string_view> names) const;
  std::optional<std::size_t> optionalOneOf(std::string_view key,
                                           std::span<const std::string_view> names) const;

 private:
  const boost::json::value& required(std::string_view key, std::string_view expected) const;
  const boost::json::value* present(std::string_view key) const;

  const boost::json::object& object_;
};

}  // namespace platform
