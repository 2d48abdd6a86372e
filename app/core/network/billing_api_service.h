#pragma once

// The client of the service's HTTPS API: one operation per call. An account is addressed by
// the client id of its account slot, in the path or the body; no request carries a token.
// Failures arrive as BillingApiException; a reply of the wrong shape as a format error.

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/network/billing_api_service_exception.h"
#include "app/core/network/billing_api_service_records.h"
#include "app/core/network/billing_api_service_transport.h"
#include "ui/loop/task.h"

namespace app {

class BillingApiService {
 public:
  // On the process's shared transport.
  BillingApiService();
  explicit BillingApiService(std::shared_ptr<BillingApiTransport> transport);

  ui::Task<SystemMessage> fetchSystemMessage();

  ui::Task<BillingAccount> getAccount(std::string clientId);
  ui::Task<void> deleteAccount(std::string clientId);

  ui::Task<BillingDevice> registerDevice(std::string clientId,
                                         std::optional<std::string> fingerprint, std::string name,
                                         bool secondary = false,
                                         std::optional<std::string> platformName = std::nullopt);
  ui::Task<BillingDevice> getDeviceStatus(std::string clientId);
  // Both give the device's new tunnel profile.
  ui::Task<std::string> provisionDeviceOnNode(std::string clientId, std::int64_t nodeId);
  ui::Task<std::string> reprovisionDevice(std::string clientId);

  ui::Task<std::vector<AppServer>> getServers();
  // Server ids with their measured milliseconds, in order. Only "managed-<n>" ids with a
  // positive delay are reported; nothing is sent without one, and no failure comes back.
  ui::Task<void> reportServerPings(std::vector<std::pair<std::string, std::int64_t>> pings);

  ui::Task<std::vector<FsRelay>> getFsRelays();
  ui::Task<std::vector<std::string>> getForceTunnel();
  ui::Task<std::vector<std::string>> getRuDomains();
  ui::Task<std::vector<RuApp>> getRuApps();

  // Gives the account's new file-server secret. With nothing to change there is no request.
  ui::Task<std::optional<std::string>> updateFsSettings(
      std::string clientId, std::optional<std::string> fsPassword = std::nullopt,
      std::optional<std::string> uiLocale = std::nullopt,
      std::optional<std::string> preferredFsRelay = std::nullopt);
  ui::Task<BillingAccountDevice> renameDevice(std::string clientId, std::int64_t deviceId,
                                              std::string name);
  ui::Task<void> deleteDevice(std::string clientId, std::int64_t deviceId);
  // An address that signs the account in to the web cabinet.
  ui::Task<std::string> cabinetLoginUrl(std::string clientId);

  // Pairing: this device asks to join an account, or offers its account to another device.
  ui::Task<AppLinkCode> linkRequest(std::string clientId, std::string deviceName);
  ui::Task<AppLinkCode> linkOffer(std::string clientId);
  ui::Task<AppLinkPoll> linkPoll(std::string code, std::string secret);

  ui::Task<void> putWebDavConnections(std::string clientId,
                                      std::vector<boost::json::object> connections);
  ui::Task<std::vector<boost::json::object>> getWebDavConnections(std::string clientId);

  ui::Task<std::optional<std::string>> confirmLogin(std::string token);
  ui::Task<ContactChangeOutcome> confirmContactChange(std::string token);
  ui::Task<void> logout(std::string clientId);
  ui::Task<void> setPassword(std::string clientId, std::string password);
  // Whether the service sent the credentials.
  ui::Task<bool> emailCredentials(std::string clientId,
                                  std::optional<std::string> password = std::nullopt);
  ui::Task<void> setContactEmail(std::string clientId, std::string email);
  ui::Task<RecoverBoundResult> recoverBound(std::string clientId);
  ui::Task<LinkIdentityResult> linkIdentityByCode(std::string clientId, std::string code);
  ui::Task<AppLoginResult> appLogin(std::string clientId, std::string email, std::string password);
  ui::Task<LinkIdentityResult> createAccount(std::string clientId,
                                             std::optional<std::string> password,
                                             std::optional<std::string> username);
  ui::Task<std::string> suggestLogin();
  ui::Task<void> resetPassword(std::string token, std::string password);
  ui::Task<void> forgotPassword(std::string email);

 private:
  std::shared_ptr<BillingApiTransport> transport_;
};

}  // namespace app
