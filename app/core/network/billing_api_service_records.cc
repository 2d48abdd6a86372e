/*
 * Turns the JSON objects of the service's replies into typed records. The readers take their keys
 * through JsonObjectReader, which throws JsonReadError for a required key that is absent or of
 * another class, and they put defaults in place of optional keys that are absent. Flags read by
 * isTrue are more lenient: whatever is not a boolean true becomes false. Nested records go through
 * the inner record's own fromJson, so one bad device fails the whole account or login. No state is
 * kept between calls.
 */
#include "app/core/network/billing_api_service_records.h"

#include <boost/json/object.hpp>

#include "app/core/util/text.h"
#include "platform/json/json_reader.h"

namespace app {
namespace {

using boost::json::object;
using platform::JsonObjectReader;
using platform::JsonReadError;

// Absent, null, 1 and "true" all give false without an error, so a malformed flag does not make
// the reply unreadable.
bool isTrue(const object& json, std::string_view key) {
  const auto* value = json.if_contains(key);
  return value && value->is_bool() && value->get_bool();
}

// An absent key gives an empty string. The result is copied within this one expression, while the
// temporary text being trimmed still exists.
std::string trimmedText(const JsonObjectReader& reader, std::string_view key) {
  return std::string(trimText(reader.optionalString(key).value_or("")));
}

std::string classOf(const boost::json::value& value) {
  return std::string(platform::jsonClassName(value));
}

// The returned reference points into json and must not outlive it. A null value counts as present,
// so its error states a class name and not "nothing".
const object& requiredObject(const object& json, std::string_view key) {
  const auto* value = json.if_contains(key);
  if (!value) throw JsonReadError(std::string(key), "expected map, got nothing");
  if (!value->is_object())
    throw JsonReadError(std::string(key), "expected map, got " + classOf(*value));
  return value->get_object();
}

}  // namespace

const object& listElementObject(const boost::json::value& element) {
  if (!element.is_object()) {
    // An element has no key of its own, so the error carries a fixed label in place of one.
    throw JsonReadError("list element", "expected map, got " + classOf(element));
  }
  return element.get_object();
}

// Blanks are cut for this check alone; the text field stays as received.
bool SystemMessage::show() const { return active && !trimText(text).empty(); }

SystemMessage SystemMessage::fromJson(const object& json) {
  JsonObjectReader reader(json);
  // The values fill the struct by position, so their order must follow the field order in the
  // header.
  return {isTrue(json, "active"), reader.optionalString("text").value_or(""),
          reader.optionalInteger("id")};
}

BillingAccountDevice BillingAccountDevice::fromJson(const object& json) {
  JsonObjectReader reader(json);
  // The value is dropped: this read rejects a device whose created_at is missing or not text.
  reader.string("created_at");
  return {reader.integer("device_id"), reader.optionalString("name"), reader.string("ip"),
          reader.optionalBoolean("is_current").value_or(false),
          reader.optionalString("status").value_or("active")};
}

BillingAccount BillingAccount::fromJson(const object& json) {
  JsonObjectReader reader(json);
  // display_name is not stored, yet a number there still fails the whole account.
  reader.optionalString("display_name");
  BillingAccount account;
  account.email = reader.string("email");
  account.contactEmail = reader.optionalString("contact_email");
  account.hasPassword = reader.optionalBoolean("has_password").value_or(false);
  const auto* devices = json.if_contains("devices");
  // A missing list is an error, while an empty one is valid and gives an account without devices.
  if (!devices) throw JsonReadError("devices", "expected list, got nothing");
  if (!devices->is_array())
    throw JsonReadError("devices", "expected list, got " + classOf(*devices));
  for (const auto& device : devices->get_array()) {
    if (!device.is_object()) {
      // The error names the list's key, so [5] is reported under "devices".
      throw JsonReadError("devices", "expected list of map, got list with " + classOf(device));
    }
    account.devices.push_back(BillingAccountDevice::fromJson(device.get_object()));
  }
  account.isAdmin = reader.optionalBoolean("is_admin").value_or(false);
  account.fsDavSecret = reader.optionalString("fs_dav_secret");
  account.uiLocale = reader.optionalString("ui_locale");
  account.preferredFsRelay = reader.optionalString("preferred_fs_relay");
  return account;
}

BillingDevice BillingDevice::fromJson(const object& json) {
  JsonObjectReader reader(json);
  // These three must be present as text although the record keeps none of them.
  for (auto key : {"client_id", "ip", "public_key"}) reader.string(key);
  return {reader.integer("device_id"), reader.optionalString("status").value_or("active"),
          reader.optionalString("config")};
}

AppServer AppServer::fromJson(const object& json) {
  JsonObjectReader reader(json);
  // Just id and name are required. Region and the flags stay unset when absent, so a caller can
  // tell "not stated" from false.
  return {reader.integer("id"),
          reader.string("name"),
          reader.optionalString("kind").value_or("config"),
          reader.optionalString("config").value_or(""),
          reader.optionalInteger("weight").value_or(1),
          reader.optionalBoolean("per_device"),
          trimmedText(reader, "group"),
          reader.optionalString("region"),
          reader.optionalBoolean("is_foreign"),
          reader.optionalBoolean("is_whitelist"),
          reader.optionalBoolean("is_proxy")};
}

RuApp RuApp::fromJson(const object& json) {
  // A missing or blank package gives an empty string, not an error.
  return {trimmedText(JsonObjectReader(json), "package")};
}

FsRelay FsRelay::fromJson(const object& json) {
  JsonObjectReader reader(json);
  return {trimmedText(reader, "host"), trimmedText(reader, "region"),
          reader.optionalInteger("weight").value_or(1)};
}

AppLinkCode AppLinkCode::fromJson(const object& json) {
  JsonObjectReader reader(json);
  return {reader.optionalString("code").value_or(""), reader.optionalString("secret").value_or(""),
          reader.optionalString("payload").value_or(""),
          std::chrono::seconds(reader.optionalInteger("expires_in").value_or(120))};
}

AppLoginResult AppLoginResult::fromJson(const object& json) {
  JsonObjectReader reader(json);
  // Braced values are evaluated left to right, so a reply lacking both device and tokens is
  // reported under "device".
  return {BillingDevice::fromJson(requiredObject(json, "device")), reader.string("account_email"),
          reader.string("access_token"), reader.string("refresh_token")};
}

AppLinkPoll AppLinkPoll::fromJson(const object& json) {
  JsonObjectReader reader(json);
  AppLinkPoll poll{reader.optionalString("status").value_or("pending"),
                   reader.optionalString("device_name").value_or(""), std::nullopt};
  // An absent, null or non-object login leaves the poll without one. Once it is an object it must
  // be complete: a missing token then fails the whole poll.
  if (const auto* login = json.if_contains("login"); login && login->is_object()) {
    poll.login = AppLoginResult::fromJson(login->get_object());
  }
  return poll;
}

LinkIdentityResult LinkIdentityResult::fromJson(const object& json) {
  JsonObjectReader reader(json);
  reader.optionalString("display_name");
  return {reader.string("account_email"), reader.string("access_token"),
          reader.string("refresh_token")};
}

RecoverBoundResult RecoverBoundResult::fromJson(const object& json) {
  // has_email given as 1 reads as false, but a number in email_masked fails the read.
  return {isTrue(json, "has_email"), JsonObjectReader(json).optionalString("email_masked"),
          isTrue(json, "email_sent")};
}

ContactChangeOutcome ContactChangeOutcome::fromJson(const object& json) {
  JsonObjectReader reader(json);
  return {isTrue(json, "applied"), reader.optionalString("contact_email"),
          reader.optionalString("waiting_for")};
}

}  // namespace app
