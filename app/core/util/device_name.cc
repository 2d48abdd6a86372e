/*
 * Chooses the name a device registers under, preferring the person's own user name to one built
 * from the client id, and recognises built names by their prefix.
 */
#include "app/core/util/device_name.h"

#include "app/core/util/text.h"

namespace app {

std::string pickDeviceName(std::string_view clientId, std::optional<std::string_view> userName) {
  const std::string_view user = trimText(userName.value_or(""));
  if (!user.empty() && asciiLowercase(user) != "localhost") {
    return std::string(firstChars(user, 64));
  }
  return defaultDeviceName(clientId);
}

std::string defaultDeviceName(std::string_view clientId) {
  return "Orvandel Connect " + std::string(firstChars(clientId, 4));
}

bool isAutoDeviceName(std::string_view name) {
  const std::string_view trimmed = trimText(name);
  // Each prefix ends in a space, so a bare "Orvandel Connect" does not match.
  for (std::string_view prefix : {"Orvandel Connect ", "Orvandel VPN ", "Skelvan "}) {
    if (trimmed.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace app
