#pragma once

// The records that the service's replies are read into. A required key that is missing or of
// another class fails with platform::JsonReadError; optional ones take their defaults.

#include <boost/json/fwd.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// A notice for all users.
struct SystemMessage {
  bool active = false;
  std::string text;
  std::optional<std::int64_t> id;

  // Active, with text that is not only blanks.
  bool show() const;
  static SystemMessage fromJson(const boost::json::object& json);
};

struct BillingAccountDevice {
  std::int64_t deviceId = 0;
  std::optional<std::string> name;
  std::string ip;
  bool isCurrent = false;  // the device this app runs on
  std::string status = "active";

  static BillingAccountDevice fromJson(const boost::json::object& json);
};

struct BillingAccount {
  std::string email;
  std::optional<std::string> contactEmail;
  bool hasPassword = false;
  std::vector<BillingAccountDevice> devices;
  bool isAdmin = false;
  std::optional<std::string> fsDavSecret;  // the account's secret for the file server
  std::optional<std::string> uiLocale;
  std::optional<std::string> preferredFsRelay;

  static BillingAccount fromJson(const boost::json::object& json);
};

// This device's record at the service.
struct BillingDevice {
  std::int64_t deviceId = 0;
  std::string status = "active";
  std::optional<std::string> config;  // the device's WireGuard profile

  static BillingDevice fromJson(const boost::json::object& json);
};

// A server that the service manages.
struct AppServer {
  std::int64_t id = 0;
  std::string name;
  std::string kind = "config";
  std::string config;
  std::int64_t weight = 1;
  std::optional<bool> perDevice;
  std::string group;
  std::optional<std::string> region;
  std::optional<bool> isForeign;
  std::optional<bool> isWhitelist;
  std::optional<bool> isProxy;

  static AppServer fromJson(const boost::json::object& json);
};

// A domestic application.
struct RuApp {
  std::string package;

  static RuApp fromJson(const boost::json::object& json);
};

// A relay host that the file server can use.
struct FsRelay {
  std::string host;
  std::string region;
  std::int64_t weight = 1;

  static FsRelay fromJson(const boost::json::object& json);
};

// A one-time pairing code.
struct AppLinkCode {
  std::string code;
  std::string secret;
  std::string payload;  // the text shown as a QR code
  std::chrono::seconds expiresIn{120};

  static AppLinkCode fromJson(const boost::json::object& json);
};

// The outcome of a sign-in. The tokens go to the secret store, never to a log.
struct AppLoginResult {
  BillingDevice device;
  std::string accountEmail;
  std::string accessToken;
  std::string refreshToken;

  static AppLoginResult fromJson(const boost::json::object& json);
};

// The state of a pairing; the pairing screen acts on "used", "rejected" and "expired".
struct AppLinkPoll {
  std::string status = "pending";
  std::string deviceName;
  std::optional<AppLoginResult> login;

  static AppLinkPoll fromJson(const boost::json::object& json);
};

// The outcome of creating an account or linking one by code.
struct LinkIdentityResult {
  std::string accountEmail;
  std::string accessToken;
  std::string refreshToken;

  static LinkIdentityResult fromJson(const boost::json::object& json);
};

struct RecoverBoundResult {
  bool hasEmail = false;
  std::optional<std::string> emailMasked;
  bool emailSent = false;

  static RecoverBoundResult fromJson(const boost::json::object& json);
};

struct ContactChangeOutcome {
  bool applied = false;
  std::optional<std::string> contactEmail;
  std::optional<std::string> waitingFor;

  static ContactChangeOutcome fromJson(const boost::json::object& json);
};

// The element of a list reply as an object; anything else is a format error.
const boost::json::object& listElementObject(const boost::json::value& element);

}  // namespace app
