/*
 * Converts account slots to and from their stored JSON text and picks the name a slot is shown
 * under. Reading runs from decodeList through tryDecodeList to fromJson for each object.
 * decodeList turns unreadable text into an empty list, so code that will write the list back needs
 * tryDecodeList to tell the two apart.
 */
#include "app/features/premium/account_slot.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "app/core/util/text.h"
#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"

namespace app {

AccountSlot AccountSlot::fromJson(const boost::json::object& json) {
  platform::JsonObjectReader read(json);
  return {read.optionalString("client_id").value_or(""), read.optionalString("email").value_or(""),
          read.optionalString("label").value_or("")};
}

boost::json::object AccountSlot::toJson() const {
  return {{"client_id", clientId}, {"email", email}, {"label", label}};
}

std::string AccountSlot::display() const {
  if (auto l = trimText(label); !l.empty()) return std::string(l);
  if (auto e = trimText(email); !e.empty()) return std::string(e);
  return "Аккаунт " + std::string(firstChars(clientId, 6));
}

// The e-mail is stored as given; trimming happens in display().
AccountSlot AccountSlot::copyWith(std::string newEmail) const {
  return {clientId, std::move(newEmail), label};
}

std::vector<AccountSlot> AccountSlot::decodeList(std::optional<std::string_view> text) {
  return tryDecodeList(text).value_or(std::vector<AccountSlot>{});
}

std::optional<std::vector<AccountSlot>> AccountSlot::tryDecodeList(
    std::optional<std::string_view> text) {
  // Absent or empty text is a valid empty list, so a first save is not mistaken for damaged data.
  if (!text || text->empty()) return std::vector<AccountSlot>{};
  boost::json::error_code error;
  boost::json::value root = boost::json::parse(*text, error);
  if (error || !root.is_array()) return std::nullopt;
  std::vector<AccountSlot> slots;
  try {
    for (const auto& member : root.get_array()) {
      if (!member.is_object()) continue;
      auto slot = fromJson(member.get_object());
      if (!slot.clientId.empty()) slots.push_back(std::move(slot));
    }
  } catch (const platform::JsonReadError&) {
    // One mistyped member discards the slots already read: a good "a" followed by a "b" with a
    // numeric e-mail gives nothing, not a list of one.
    return std::nullopt;
  }
  return slots;
}

std::string AccountSlot::encodeList(const std::vector<AccountSlot>& slots) {
  boost::json::array list;
  for (const auto& slot : slots) list.emplace_back(slot.toJson());
  return platform::encodeJson(list);
}

}  // namespace app
