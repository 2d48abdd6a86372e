#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

using StringList = std::vector<std::string>;
using SettingValue = std::variant<bool, std::int64_t, double, std::string, StringList>;
using SettingsMap = std::map<std::string, SettingValue, std::less<>>;

class SettingsFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings file: one JSON object, a member per key. Ints and doubles stay apart (a double
// is always written with a fraction or an exponent), string lists are arrays of strings.
std::string encodeSettings(const SettingsMap& values);
// Throws SettingsFormatError for anything this encoder would not have written.
SettingsMap decodeSettings(std::string_view text);

}  // namespace platform
