/*
 * Produces changed copies of the file server's configuration and state, and derives names,
 * addresses and progress from the state. Both copyWith methods leave the original untouched and
 * overwrite just the fields the change sets. The identity is built in steps: accountSlugOf or
 * loginSlug feeds remoteToken, and slotIdentity joins that token to the device key. An empty
 * string from these last two means that there is no identity yet.
 */
#include "app/features/fileserver/file_server_config.h"

#include <algorithm>
#include <cctype>

#include "app/core/network/relay_hosts.h"

namespace app {

namespace {

// An absent value means "leave as it is", so false, zero and empty text can still be set on
// purpose.
template <class T>
void take(T& field, const std::optional<T>& value) {
  if (value) field = *value;
}

std::string keepOnly(const std::string& text, bool (*allowed)(char)) {
  std::string out;
  for (char c : text) {
    // Lowercasing comes before the test, so capitals are kept in lower case instead of being
    // dropped. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (allowed(lower)) out += lower;
  }
  return out;
}

bool letterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool slugChar(char c) { return letterOrDigit(c) || c == '.' || c == '_' || c == '-'; }

}  // namespace

FileServerConfig FileServerConfig::copyWith(const Change& change) const {
  FileServerConfig next = *this;
  take(next.rootPath, change.rootPath);
  take(next.username, change.username);
  take(next.password, change.password);
  take(next.port, change.port);
  take(next.remoteEnabled, change.remoteEnabled);
  take(next.remoteAutoOffMinutes, change.remoteAutoOffMinutes);
  take(next.readOnly, change.readOnly);
  return next;
}

FileServerState FileServerState::copyWith(const Change& change) const {
  FileServerState next = *this;
  take(next.config, change.config);
  take(next.trashBytes, change.trashBytes);
  take(next.running, change.running);
  take(next.boundPort, change.boundPort);
  take(next.lanUrls, change.lanUrls);
  take(next.accountLogin, change.accountLogin);
  take(next.deviceKey, change.deviceKey);
  take(next.deviceName, change.deviceName);
  take(next.accountSynced, change.accountSynced);
  take(next.remoteConnected, change.remoteConnected);
  take(next.remoteRelayHost, change.remoteRelayHost);
  // This field and error are optional in the state too, so an absent change cannot mean "clear
  // it"; separate flags do that.
  if (change.relayUnreachableHost) next.relayUnreachableHost = change.relayUnreachableHost;
  take(next.syncEnabled, change.syncEnabled);
  take(next.directPaused, change.directPaused);
  take(next.syncing, change.syncing);
  take(next.syncDoneBytes, change.syncDoneBytes);
  take(next.syncErrors, change.syncErrors);
  take(next.syncTotalBytes, change.syncTotalBytes);
  take(next.syncInfo, change.syncInfo);
  if (change.error) next.error = change.error;
  take(next.shares, change.shares);
  take(next.shareStatus, change.shareStatus);
  // The clear flags are applied last and win over a new value given in the same change.
  if (change.clearError) next.error.reset();
  if (change.clearRelayUnreachable) next.relayUnreachableHost.reset();
  return next;
}

std::string FileServerState::accountSlugOf(const std::string& login) {
  // "Bob.K+x@host" gives "bob.kx". Without an "@" the whole login is used.
  return keepOnly(login.substr(0, login.find('@')), slugChar);
}

std::string FileServerState::loginSlug() const {
  auto slug = keepOnly(config.username, letterOrDigit);
  // A username without ASCII letters or digits would leave nothing, so a fixed word takes its
  // place.
  if (slug.empty()) return "user";
  return slug.size() > 20 ? slug.substr(0, 20) : slug;
}

std::string FileServerState::remoteToken() const {
  auto account = accountSlugOf(accountLogin);
  // An account slug shorter than two characters is passed over. With login "a@host", username
  // "Sync" and code "k7" the token is "sync-k7"; without a code it is empty.
  if (account.size() >= 2) return account;
  if (!remoteCode.empty()) return loginSlug() + "-" + remoteCode;
  return "";
}

std::string FileServerState::slotIdentity() const {
  auto token = remoteToken();
  if (token.empty() || deviceKey.empty()) return "";
  return token + "/" + deviceKey;
}

std::string FileServerState::shareUrl(const FolderShare& share) const {
  if (share.token.empty()) return "";
  auto status = shareStatus.find(share.id);
  // The relay host from the share's own status takes precedence; the server's relay host fills in
  // when there is no status or its host is empty.
  auto host = status != shareStatus.end() && !status->second.relayHost.empty()
                  ? status->second.relayHost
                  : remoteRelayHost;
  return "https://" + migrateRelayHost(host) + "/fs/" + share.token + "/";
}

std::optional<double> FileServerState::syncProgress() const {
  // No known total means no progress value, which also avoids dividing by zero.
  if (syncTotalBytes < 1) return std::nullopt;
  // 50 of 200 bytes gives 0.25; the clamp holds the result at 1.0 when more bytes are done than
  // the total says.
  return std::clamp(static_cast<double>(syncDoneBytes) / static_cast<double>(syncTotalBytes), 0.0,
                    1.0);
}

}  // namespace app
