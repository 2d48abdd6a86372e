/*
 * Each operation builds a path and, where needed, a JSON body, gives them to the transport and
 * wraps the pending reply in a small reader coroutine that turns it into the result. The readers
 * differ in how strict they are: some demand a key, some take its absence as empty or false, and
 * one hides every failure. Optional arguments without a value are left out of the body and not
 * sent as null. The transport is the only state, so the calls need no order among themselves here.
 */
#include "app/core/network/billing_api_service.h"

#include <boost/json/array.hpp>
#include <charconv>

#include "app/core/util/text.h"
#include "platform/json/json_reader.h"

namespace app {
namespace {

namespace json = boost::json;
using platform::JsonObjectReader;

// Adds no separator: the prefix must end with a slash, and whatever a caller appends must start
// with one.
std::string clientPath(std::string_view prefix, const std::string& clientId) {
  return std::string(prefix) + clientId;
}

// A missing key and a blank text both give an empty string, which lets texts() drop the two cases
// with one test.
std::string trimmedText(const json::object& object, std::string_view key) {
  return std::string(trimText(JsonObjectReader(object).optionalString(key).value_or("")));
}

// Record needs a static fromJson that takes an object. The order of the list is kept, and an
// exception from one element gives up the whole list.
template <class Record>
std::vector<Record> records(const json::array& list) {
  std::vector<Record> out;
  for (const auto& element : list) out.push_back(Record::fromJson(listElementObject(element)));
  return out;
}

// The trimmed texts under key of every element, without the empty ones.
std::vector<std::string> texts(const json::array& list, std::string_view key) {
  std::vector<std::string> out;
  for (const auto& element : list) {
    std::string text = trimmedText(listElementObject(element), key);
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

// Only a JSON true counts. A missing key, null, 1 or the string "true" gives false and never an
// error.
bool isTrue(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value && value->is_bool() && value->get_bool();
}

// "managed-12" gives 12. "managed-", "managed-12a", a number too large for 64 bits and an id with
// another prefix give nothing.
std::optional<std::int64_t> managedServerNumber(std::string_view id) {
  constexpr std::string_view prefix = "managed-";
  if (!id.starts_with(prefix)) return std::nullopt;
  id.remove_prefix(prefix.size());
  // std::from_chars accepts a minus sign but no plus, so a plus is removed first: "managed-+12"
  // also gives 12.
  if (id.starts_with('+')) id.remove_prefix(1);
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
  // The comparison with the end refuses trailing characters, which std::from_chars would otherwise
  // leave unread without an error.
  if (id.empty() || error != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return number;
}

// Treats empty text like no value. Used where an empty field should not be sent; updateFsSettings
// deliberately differs, as there an empty text is sent.
bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// The operations build their requests outside coroutines (GCC 12 cannot keep braced lists in
// coroutine frames) and read the replies through these.
template <class Record>
ui::Task<Record> readRecord(ui::Task<json::object> reply) {
  // The awaited object is a temporary that lives until the end of this statement, so fromJson may
  // read it by reference, but the record must not keep references into it.
  co_return Record::fromJson(co_await std::move(reply));
}

template <class Record>
ui::Task<std::vector<Record>> readRecords(ui::Task<json::array> reply) {
  co_return records<Record>(co_await std::move(reply));
}

// The key is taken by value because the coroutine may outlive the caller's argument. Here the key
// is required: a reply without it is an error, while readOptionalText and readTextOrEmpty accept
// its absence.
ui::Task<std::string> readText(ui::Task<json::object> reply, std::string key) {
  co_return JsonObjectReader(co_await std::move(reply)).string(key);
}

ui::Task<std::optional<std::string>> readOptionalText(ui::Task<json::object> reply,
                                                      std::string key) {
  co_return JsonObjectReader(co_await std::move(reply)).optionalString(key);
}

// Drops the content but not the outcome: a failed request still throws to whoever awaits the task.
// Compare swallowFailure.
ui::Task<void> ignoreReply(ui::Task<json::object> reply) { co_await std::move(reply); }

// Like readRecords, but leaves out records whose chosen text field is empty. The field is passed
// as a pointer to member, such as &FsRelay::host, so one reader serves different record types.
template <class Record>
ui::Task<std::vector<Record>> readRecordsWith(ui::Task<json::array> reply,
                                              std::string Record::*key) {
  auto list = records<Record>(co_await std::move(reply));
  std::erase_if(list, [key](const Record& record) { return (record.*key).empty(); });
  co_return list;
}

ui::Task<std::vector<std::string>> readTexts(ui::Task<json::array> reply, std::string key) {
  co_return texts(co_await std::move(reply), key);
}

// Copies the objects out, since the array is gone once the coroutine ends. Nothing is filtered:
// there is one result for each element.
ui::Task<std::vector<json::object>> readObjects(ui::Task<json::array> reply) {
  std::vector<json::object> objects;
  for (const auto& element : co_await std::move(reply)) {
    objects.push_back(listElementObject(element));
  }
  co_return objects;
}

ui::Task<std::string> readTextOrEmpty(ui::Task<json::object> reply, std::string key) {
  co_return JsonObjectReader(co_await std::move(reply)).optionalString(key).value_or("");
}

ui::Task<bool> readFlag(ui::Task<json::object> reply, std::string key) {
  co_return isTrue(co_await std::move(reply), key);
}

// Ends normally whatever happens to the request, so the caller can't learn whether it succeeded.
// Fit only for calls whose loss does no harm.
ui::Task<void> swallowFailure(ui::Task<json::object> reply) {
  try {
    co_await std::move(reply);
  } catch (...) {
    // Reports are best effort: the next measurement sends fresh ones.
  }
}

// Gives an operation that sends no request the same task type as one that does, so callers await
// both alike.
template <class T>
ui::Task<T> ready(T value) {
  co_return value;
}

ui::Task<void> nothing() { co_return; }

}  // namespace

BillingApiService::BillingApiService() : transport_(BillingApiTransport::shared()) {}

BillingApiService::BillingApiService(std::shared_ptr<BillingApiTransport> transport)
    : transport_(std::move(transport)) {}

ui::Task<SystemMessage> BillingApiService::fetchSystemMessage() {
  return readRecord<SystemMessage>(transport_->_get("/app/system-message"));
}

ui::Task<BillingAccount> BillingApiService::getAccount(std::string clientId) {
  return readRecord<BillingAccount>(transport_->_get(clientPath("/app/account/", clientId)));
}

// No reader is needed: the transport's delete already gives a task without a value.
ui::Task<void> BillingApiService::deleteAccount(std::string clientId) {
  return transport_->_delete(clientPath("/app/account/", clientId));
}

ui::Task<BillingDevice> BillingApiService::registerDevice(std::string clientId,
                                                          std::optional<std::string> fingerprint,
                                                          std::string name, bool secondary,
                                                          std::optional<std::string> platformName) {
  json::object body{{"client_id", clientId}, {"name", name}};
  // Sent whenever it is given, even as empty text, while an empty fingerprint is left out. The
  // secondary flag appears only when true, so its absence stands for false.
  if (platformName) body["platform"] = *platformName;
  if (given(fingerprint)) body["device_fingerprint"] = *fingerprint;
  if (secondary) body["secondary_account"] = true;
  return readRecord<BillingDevice>(transport_->_post("/app/devices", std::move(body)));
}

ui::Task<BillingDevice> BillingApiService::getDeviceStatus(std::string clientId) {
  return readRecord<BillingDevice>(transport_->_get(clientPath("/app/devices/", clientId)));
}

// Client "c1" and node 7 give "/app/devices/c1/node/7/provision". The reply must hold the profile
// under "config".
ui::Task<std::string> BillingApiService::provisionDeviceOnNode(std::string clientId,
                                                               std::int64_t nodeId) {
  return readText(transport_->_post(clientPath("/app/devices/", clientId) + "/node/" +
                                        std::to_string(nodeId) + "/provision",
                                    {}),
                  "config");
}

ui::Task<std::string> BillingApiService::reprovisionDevice(std::string clientId) {
  return readText(transport_->_post(clientPath("/app/devices/", clientId) + "/reprovision", {}),
                  "config");
}

ui::Task<std::vector<AppServer>> BillingApiService::getServers() {
  return readRecords<AppServer>(transport_->_getList("/app/servers"));
}

// With {"managed-5", 40}, {"managed-6", 0} and {"home", 30} the body is {"pings": [{"id": 5, "ms":
// 40}]}: the second has no positive delay and the third no managed number.
ui::Task<void> BillingApiService::reportServerPings(
    std::vector<std::pair<std::string, std::int64_t>> pings) {
  json::array kept;
  for (const auto& [id, milliseconds] : pings) {
    auto number = managedServerNumber(id);
    if (number && milliseconds > 0) {
      kept.push_back(json::object{{"id", *number}, {"ms", milliseconds}});
    }
  }
  if (kept.empty()) return nothing();
  return swallowFailure(
      transport_->_post("/app/servers/ping", json::object{{"pings", std::move(kept)}}));
}

// Relays without a host are left out, so callers can count on a host in each record.
ui::Task<std::vector<FsRelay>> BillingApiService::getFsRelays() {
  return readRecordsWith(transport_->_getList("/app/fs-relays"), &FsRelay::host);
}

// The reply is a list of objects, not of strings: [{"item": " a "}, {"item": ""}] becomes just
// "a".
ui::Task<std::vector<std::string>> BillingApiService::getForceTunnel() {
  return readTexts(transport_->_getList("/app/force-tunnel"), "item");
}

ui::Task<std::vector<std::string>> BillingApiService::getRuDomains() {
  return readTexts(transport_->_getList("/app/ru-domains"), "domain");
}

// Entries without a package name are dropped, in the same way as relays without a host.
ui::Task<std::vector<RuApp>> BillingApiService::getRuApps() {
  return readRecordsWith(transport_->_getList("/app/ru-apps"), &RuApp::package);
}

// Only the settings given are sent. An empty string is a value too and goes into the body, so to
// leave a setting alone pass no value, not an empty one.
ui::Task<std::optional<std::string>> BillingApiService::updateFsSettings(
    std::string clientId, std::optional<std::string> fsPassword,
    std::optional<std::string> uiLocale, std::optional<std::string> preferredFsRelay) {
  json::object body;
  if (fsPassword) body["fs_password"] = *fsPassword;
  if (uiLocale) body["ui_locale"] = *uiLocale;
  if (preferredFsRelay) body["preferred_fs_relay"] = *preferredFsRelay;
  // The caller gets no value here, the same as for a reply without a secret, and can't tell the
  // two apart.
  if (body.empty()) return ready<std::optional<std::string>>(std::nullopt);
  return readOptionalText(
      transport_->_post(clientPath("/app/account/", clientId) + "/fs-settings", std::move(body)),
      "fs_dav_secret");
}

// The account is named by the client id and the device by its number: "/app/account/c1/devices/7".
// The body carries only the new name.
ui::Task<BillingAccountDevice> BillingApiService::renameDevice(std::string clientId,
                                                               std::int64_t deviceId,
                                                               std::string name) {
  return readRecord<BillingAccountDevice>(transport_->_patch(
      clientPath("/app/account/", clientId) + "/devices/" + std::to_string(deviceId),
      json::object{{"name", name}}));
}

ui::Task<void> BillingApiService::deleteDevice(std::string clientId, std::int64_t deviceId) {
  return transport_->_delete(clientPath("/app/account/", clientId) + "/devices/" +
                             std::to_string(deviceId));
}

// The address must be in the reply; without it the call fails and does not return an empty text.
ui::Task<std::string> BillingApiService::cabinetLoginUrl(std::string clientId) {
  return readText(
      transport_->_post(clientPath("/app/account/", clientId) + "/cabinet-login-token", {}),
      "login_url");
}

// An empty device name is left out of the body. The platform is fixed here, while registerDevice
// takes it from its caller.
ui::Task<AppLinkCode> BillingApiService::linkRequest(std::string clientId, std::string deviceName) {
  json::object body{{"client_id", clientId}};
  if (!deviceName.empty()) body["device_name"] = deviceName;
  body["platform"] = "linux";
  return readRecord<AppLinkCode>(transport_->_post("/app/link/request", std::move(body)));
}

ui::Task<AppLinkCode> BillingApiService::linkOffer(std::string clientId) {
  return readRecord<AppLinkCode>(
      transport_->_post("/app/link/offer", json::object{{"client_id", clientId}}));
}

// Both values go into the query string and are encoded, so that a character such as "&" or "="
// inside one can't be read as the start of another parameter.
ui::Task<AppLinkPoll> BillingApiService::linkPoll(std::string code, std::string secret) {
  return readRecord<AppLinkPoll>(
      transport_->_get("/app/link/poll?code=" + encodeQueryComponent(code) +
                       "&secret=" + encodeQueryComponent(secret)));
}

// Sends the complete list in one request. An empty vector is sent as well, as an empty array.
ui::Task<void> BillingApiService::putWebDavConnections(std::string clientId,
                                                       std::vector<json::object> connections) {
  return ignoreReply(transport_->_put(
      clientPath("/app/account/", clientId) + "/webdav-connections",
      json::object{{"connections", json::array(connections.begin(), connections.end())}}));
}

ui::Task<std::vector<json::object>> BillingApiService::getWebDavConnections(std::string clientId) {
  // An empty answer is no list: taken as one, it would wipe the stored connections.
  return readObjects(
      transport_->_getList(clientPath("/app/account/", clientId) + "/webdav-connections", false));
}

// A reply without an email is still a success and gives no value; a failed request throws.
ui::Task<std::optional<std::string>> BillingApiService::confirmLogin(std::string token) {
  return readOptionalText(transport_->_post("/auth/confirm-login", json::object{{"token", token}}),
                          "email");
}

ui::Task<ContactChangeOutcome> BillingApiService::confirmContactChange(std::string token) {
  return readRecord<ContactChangeOutcome>(
      transport_->_post("/auth/confirm-contact-change", json::object{{"token", token}}));
}

// The reply holds nothing the caller needs, but a failed request is still reported.
ui::Task<void> BillingApiService::logout(std::string clientId) {
  return ignoreReply(transport_->_post(clientPath("/app/account/", clientId) + "/logout", {}));
}

ui::Task<void> BillingApiService::setPassword(std::string clientId, std::string password) {
  return ignoreReply(transport_->_post(clientPath("/app/account/", clientId) + "/password",
                                       json::object{{"password", password}}));
}

// Without a password, or with an empty one, the body is an empty object. The result is true only
// if the reply has "sent" as a JSON true; a reply without the flag reads as not sent and is no
// error.
ui::Task<bool> BillingApiService::emailCredentials(std::string clientId,
                                                   std::optional<std::string> password) {
  json::object body;
  if (given(password)) body["password"] = *password;
  return readFlag(transport_->_post(clientPath("/app/account/", clientId) + "/email-credentials",
                                    std::move(body)),
                  "sent");
}

ui::Task<void> BillingApiService::setContactEmail(std::string clientId, std::string email) {
  return ignoreReply(transport_->_post(clientPath("/app/account/", clientId) + "/set-contact-email",
                                       json::object{{"email", email}}));
}

ui::Task<RecoverBoundResult> BillingApiService::recoverBound(std::string clientId) {
  return readRecord<RecoverBoundResult>(
      transport_->_post(clientPath("/app/account/", clientId) + "/recover-bound", {}));
}

ui::Task<LinkIdentityResult> BillingApiService::linkIdentityByCode(std::string clientId,
                                                                   std::string code) {
  return readRecord<LinkIdentityResult>(transport_->_post(
      "/app/identity/link-by-code", json::object{{"client_id", clientId}, {"code", code}}));
}

// All three fields are always in the body, and the texts go out as given, without trimming.
ui::Task<AppLoginResult> BillingApiService::appLogin(std::string clientId, std::string email,
                                                     std::string password) {
  return readRecord<AppLoginResult>(transport_->_post(
      "/app/login",
      json::object{{"client_id", clientId}, {"email", email}, {"password", password}}));
}

// An empty user name or password is treated as not given and left out. The "from_google" field is
// always sent, and always as false.
ui::Task<LinkIdentityResult> BillingApiService::createAccount(std::string clientId,
                                                              std::optional<std::string> password,
                                                              std::optional<std::string> username) {
  json::object body{{"client_id", clientId}};
  if (given(username)) body["username"] = *username;
  body["from_google"] = false;
  if (given(password)) body["password"] = *password;
  return readRecord<LinkIdentityResult>(transport_->_post("/app/account/create", std::move(body)));
}

// Gives an empty string when the reply suggests no login, so callers must be ready for one.
ui::Task<std::string> BillingApiService::suggestLogin() {
  return readTextOrEmpty(transport_->_get("/app/suggest-login"), "login");
}

// The token alone says whose password changes: no client id is sent, unlike in setPassword.
ui::Task<void> BillingApiService::resetPassword(std::string token, std::string password) {
  return ignoreReply(
      transport_->_post("/auth/reset", json::object{{"token", token}, {"password", password}}));
}

ui::Task<void> BillingApiService::forgotPassword(std::string email) {
  return ignoreReply(transport_->_post("/auth/forgot", json::object{{"email", email}}));
}

}  // namespace app
