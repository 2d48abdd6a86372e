#pragma once

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// One signed-in account on this device, named by its client id.
struct AccountSlot {
  std::string clientId;
  std::string email;  // may be empty
  std::string label;  // may be empty

  // Missing or null members read as empty; throws platform::JsonReadError for a member of
  // another type.
  static AccountSlot fromJson(const boost::json::object& json);
  // {"client_id", "email", "label"}, in that order.
  boost::json::object toJson() const;

  // The trimmed label, else the trimmed e-mail, else "Аккаунт " and the first 6 characters of
  // the client id.
  std::string display() const;
  AccountSlot copyWith(std::string newEmail) const;

  // The stored slot list. Anything unreadable anywhere gives an empty list; members that are
  // not objects and slots without a client id are left out.
  static std::vector<AccountSlot> decodeList(std::optional<std::string_view> text);
  // The same, but nothing when the text is there and cannot be read, so that a caller can
  // refuse to overwrite it.
  static std::optional<std::vector<AccountSlot>> tryDecodeList(
      std::optional<std::string_view> text);
  static std::string encodeList(const std::vector<AccountSlot>& slots);

  friend bool operator==(const AccountSlot&, const AccountSlot&) = default;
};

}  // namespace app
