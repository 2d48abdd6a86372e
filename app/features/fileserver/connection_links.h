#pragma once

// The texts the file server screens hand out: addresses with credentials, new passwords and
// trash sizes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace app {

// As a URI component: ASCII letters, digits and - _ . ! ~ * ' ( ) stay, every other byte is
// "%XX".
std::string encodeUriComponent(std::string_view text);
// The URL with "user:password@" after its first "://", both encoded as URI components.
std::string linkWithCredentials(std::string_view url, std::string_view user,
                                std::string_view password);

// 16 characters of an alphabet without look-alikes; `drawBelow` gives a uniform number below
// its bound from a secure source.
std::string generateFsPassword(const std::function<std::int64_t(std::int64_t)>& drawBelow);
// From the system's secure random source.
std::int64_t secureDrawBelow(std::int64_t bound);

// "0", or the size in Б, КБ, МБ or ГБ with one decimal below 10 of a larger unit.
std::string formatTrashSize(std::int64_t bytes);

}  // namespace app
