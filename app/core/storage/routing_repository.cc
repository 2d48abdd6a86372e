/*
 * Keeps the list of account slots and maps settings to them: a base key plus a slot id gives the
 * key under which that slot's value is stored. Nearly all slot work first passes through
 * ensureAccounts, which turns an install without a list into a single legacy slot. Getters and
 * setters for the signed-in account derive their key from the active slot, so changing the active
 * slot changes which values they see. Removing, merging and switching slots build on one another,
 * and their writes are ordered so that the active id ends on the intended slot.
 */
#include "app/core/storage/routing_repository.h"

#include <algorithm>
#include <chrono>

#include "app/core/storage/settings_keys.h"
#include "app/core/storage/text_case.h"
#include "app/core/util/text.h"
#include "app/core/util/uuid.h"

namespace app {

namespace {

// For comparing only; the e-mail is stored as it was given.
std::string normalizedEmail(std::string_view email) { return lowerCase(trimText(email)); }

// Base names of the credentials that removeAccountSlot deletes from the secret store. Its sweep
// over the settings keys cannot reach them, so each needs to be named here.
constexpr const char* kCredentialKeys[] = {keys::kAccessToken, keys::kRefreshToken,
                                           keys::kAccountPassword};

}  // namespace

// Wall time rather than a steady clock: values stay comparable after a restart, but can jump when
// the system time is changed.
std::int64_t systemWallClock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

UnreadableSlotListError::UnreadableSlotListError()
    : std::runtime_error("the stored account list cannot be read") {}

// Both stores are held by reference and must outlive the repository. The error sink may be empty;
// it is tested before each call.
RoutingRepository::RoutingRepository(platform::SettingsStore& store, platform::SecretStore& secrets,
                                     WallClock now, ErrorSink onError)
    : store_(store), secrets_(secrets), now_(std::move(now)), onError_(std::move(onError)) {}

// Writes below that are "not awaited" are still made: the store takes them into memory at once
// and persists them on its own; only their completion goes unobserved.

std::string RoutingRepository::legacyClientId() {
  if (auto id = store_.getString(keys::kLegacyClientId); id && !id->empty()) return *id;
  // A provisioning id is adopted and copied to the legacy key, so later calls return at the first
  // check with the same id. An empty string counts as absent in both.
  if (auto id = store_.getString(keys::kProvisioningClientId); id && !id->empty()) {
    (void)store_.setString(keys::kLegacyClientId, *id);
    return *id;
  }
  std::string id = randomUuid();
  (void)store_.setString(keys::kProvisioningClientId, id);
  (void)store_.setString(keys::kLegacyClientId, id);
  return id;
}

// Seeds the slot list at most once per repository object. A list that holds any text, even
// unreadable text, is left alone.
void RoutingRepository::ensureAccounts() {
  if (accountsEnsured_) return;
  accountsEnsured_ = true;
  if (!store_.getString(keys::kAccountList).value_or("").empty()) return;
  std::string legacy = legacyClientId();
  // The unscoped key is right here, since the legacy slot's values live under the base keys
  // themselves.
  std::string email = store_.getString(keys::kAccountEmail).value_or("");
  (void)store_.setString(keys::kAccountList, AccountSlot::encodeList({{legacy, email, ""}}));
  (void)store_.setString(keys::kActiveSlot, legacy);
}

// Unlike listAccountSlots, this tells an unreadable list apart, so that addAccountSlot and
// updateSlotMeta can stop before overwriting it.
std::optional<std::vector<AccountSlot>> RoutingRepository::readSlots() {
  ensureAccounts();
  return AccountSlot::tryDecodeList(store_.getString(keys::kAccountList));
}

ui::Task<void> RoutingRepository::saveSlots(const std::vector<AccountSlot>& slots) {
  return store_.setString(keys::kAccountList, AccountSlot::encodeList(slots));
}

std::string RoutingRepository::getOrCreateClientId() {
  ensureAccounts();
  if (auto active = store_.getString(keys::kActiveSlot); active && !active->empty()) {
    return *active;
  }
  return legacyClientId();
}

// May create and store the legacy id as a side effect when none exists yet.
bool RoutingRepository::isLegacySlot(std::string_view slotId) { return slotId == legacyClientId(); }

std::string RoutingRepository::scopedKeyFor(std::string_view baseKey, std::string_view slotId) {
  ensureAccounts();
  std::string key(baseKey);
  if (slotId != legacyClientId()) (key += keys::kSlotScope) += slotId;
  return key;
}

std::string RoutingRepository::accountScopedKey(std::string_view baseKey) {
  return scopedKeyFor(baseKey, getOrCreateClientId());
}

std::vector<AccountSlot> RoutingRepository::listAccountSlots() {
  ensureAccounts();
  return AccountSlot::decodeList(store_.getString(keys::kAccountList));
}

int RoutingRepository::accountCount() { return static_cast<int>(listAccountSlots().size()); }

std::string RoutingRepository::fileServerRoot(std::string_view slotId) {
  return store_.getString(scopedKeyFor(keys::kFsRoot, slotId)).value_or("");
}

ui::Task<void> RoutingRepository::switchActiveSlot(std::string slotId) {
  auto slots = listAccountSlots();
  bool known = std::any_of(slots.begin(), slots.end(),
                           [&](const AccountSlot& s) { return s.clientId == slotId; });
  if (known) co_await store_.setString(keys::kActiveSlot, slotId);
}

ui::Task<std::string> RoutingRepository::addAccountSlot() {
  auto slots = readSlots();
  if (!slots) throw UnreadableSlotListError();
  std::string id = randomUuid();
  slots->push_back({id, "", ""});
  // The list goes first, so the active key is not pointed at an id the list lacks if this write
  // throws.
  co_await saveSlots(*slots);
  co_await store_.setString(keys::kActiveSlot, id);
  co_return id;
}

ui::Task<void> RoutingRepository::removeAccountSlot(std::string slotId) {
  ensureAccounts();
  if (isLegacySlot(slotId)) co_return;
  std::vector<AccountSlot> remaining;
  for (auto& slot : listAccountSlots()) {
    if (slot.clientId != slotId) remaining.push_back(std::move(slot));
  }
  // The list is never emptied: without another slot to fall back on, nothing is removed.
  if (remaining.empty()) co_return;

  bool wasActive = getOrCreateClientId() == slotId;
  co_await saveSlots(remaining);
  if (wasActive) co_await store_.setString(keys::kActiveSlot, remaining.front().clientId);

  // The separator is part of the match, so removing slot "2" takes "k::a::2" but leaves
  // "k::a::12".
  std::string suffix = keys::kSlotScope + slotId;
  for (const auto& key : store_.keys()) {
    if (key.ends_with(suffix)) co_await store_.remove(key);
  }
  for (const char* base : kCredentialKeys) co_await forgetCredential(base + suffix);

  if (getVpnOwnerSlot() == slotId) co_await store_.remove(keys::kVpnOwner);
}

ui::Task<void> RoutingRepository::updateSlotMeta(std::string slotId, std::string email) {
  auto slots = readSlots();
  if (!slots) co_return;
  // A blank e-mail skips the duplicate check, so several slots may be signed out at once.
  if (auto wanted = normalizedEmail(email); !wanted.empty()) {
    for (const auto& slot : *slots) {
      if (slot.clientId != slotId && normalizedEmail(slot.email) == wanted) co_return;
    }
  }
  for (auto& slot : *slots) {
    if (slot.clientId == slotId) slot = slot.copyWith(email);
  }
  co_await saveSlots(*slots);
}

ui::Task<bool> RoutingRepository::dedupeSlots() {
  auto slots = listAccountSlots();
  std::vector<std::pair<std::string, std::vector<AccountSlot>>> groups;
  for (const auto& slot : slots) {
    auto email = normalizedEmail(slot.email);
    if (email.empty()) continue;
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == email; });
    if (group == groups.end()) {
      groups.push_back({email, {slot}});
    } else {
      group->second.push_back(slot);
    }
  }

  bool removed = false;
  for (const auto& [email, group] : groups) {
    if (group.size() < 2) continue;
    std::vector<std::string> roots;
    std::set<std::string> distinctRoots;
    for (const auto& slot : group) {
      roots.push_back(fileServerRoot(slot.clientId));
      if (!roots.back().empty()) distinctRoots.insert(roots.back());
    }
    // Two different folders under one e-mail mean both slots are in use, so the whole group is
    // left as it is.
    if (distinctRoots.size() > 1) continue;

    // The first slot with a folder is kept; without any folder, the legacy slot if it is in the
    // group, else the first. With roots "", "/a", "/a" the keeper is index 1, index 0 goes to
    // removeAccountSlot and index 2 stays because it has a folder.
    std::size_t keeper = 0;
    auto rooted = std::find_if(roots.begin(), roots.end(), [](auto& r) { return !r.empty(); });
    if (rooted != roots.end()) {
      keeper = static_cast<std::size_t>(rooted - roots.begin());
    } else {
      for (std::size_t i = 0; i < group.size(); ++i) {
        if (isLegacySlot(group[i].clientId)) keeper = i;
      }
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (i == keeper || !roots[i].empty()) continue;
      co_await removeAccountSlot(group[i].clientId);
      removed = true;
    }

    // Read again after the removals, since removeAccountSlot may have moved the active slot.
    std::string active = getOrCreateClientId();
    bool activeInGroup = std::any_of(group.begin(), group.end(),
                                     [&](const AccountSlot& s) { return s.clientId == active; });
    if (activeInGroup && active != group[keeper].clientId) {
      co_await store_.setString(keys::kActiveSlot, group[keeper].clientId);
    }
  }
  co_return removed;
}

ui::Task<std::optional<std::string>> RoutingRepository::switchToExistingAccountSlot(
    std::string email) {
  ensureAccounts();
  auto wanted = normalizedEmail(email);
  if (wanted.empty()) co_return std::nullopt;
  std::string active = getOrCreateClientId();
  std::optional<std::string> target;
  for (const auto& slot : listAccountSlots()) {
    if (slot.clientId != active && normalizedEmail(slot.email) == wanted) {
      target = slot.clientId;
      break;
    }
  }
  if (!target) co_return std::nullopt;
  // A slot that is neither legacy nor has a folder is dropped when left. This must precede the
  // switch: removing the active slot activates the first remaining one, which the switch then
  // replaces with the target.
  if (!isLegacySlot(active) && fileServerRoot(active).empty()) {
    co_await removeAccountSlot(active);
  }
  co_await switchActiveSlot(*target);
  co_return target;
}

int RoutingRepository::defaultPortForSlot(std::string_view slotId) {
  auto slots = listAccountSlots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // The port follows the list position: the third slot gets 8082, and removing an earlier slot
    // lowers it to 8081. An unknown id gets 8080, the same as the first slot.
    if (slots[i].clientId == slotId) return 8080 + static_cast<int>(i);
  }
  return 8080;
}

std::optional<std::string> RoutingRepository::getVpnOwnerSlot() {
  auto owner = store_.getString(keys::kVpnOwner);
  if (!owner || owner->empty()) return std::nullopt;
  return owner;
}

ui::Task<void> RoutingRepository::setVpnOwnerSlot(std::optional<std::string> slotId) {
  if (!slotId || slotId->empty()) return store_.remove(keys::kVpnOwner);
  return store_.setString(keys::kVpnOwner, std::move(*slotId));
}

std::optional<std::string> RoutingRepository::getAccountEmail() {
  return store_.getString(accountScopedKey(keys::kAccountEmail));
}

// The e-mail is kept twice, under the slot's scoped key and in the slot list that the duplicate
// checks read. None removes the key and blanks the list entry.
ui::Task<void> RoutingRepository::setAccountEmail(std::optional<std::string> email) {
  auto key = accountScopedKey(keys::kAccountEmail);
  if (email) {
    co_await store_.setString(key, *email);
  } else {
    co_await store_.remove(key);
  }
  co_await updateSlotMeta(getOrCreateClientId(), email.value_or(""));
}

std::optional<std::int64_t> RoutingRepository::getDeviceId() {
  return store_.getInt(accountScopedKey(keys::kDeviceId));
}

ui::Task<void> RoutingRepository::setDeviceId(std::int64_t deviceId) {
  // Not a coroutine, so the key is fixed at the call and a later slot switch does not redirect the
  // write.
  return store_.setInt(accountScopedKey(keys::kDeviceId), deviceId);
}

ui::Task<std::optional<std::string>> RoutingRepository::getAccountPassword() {
  return readCredential(accountScopedKey(keys::kAccountPassword));
}

ui::Task<void> RoutingRepository::setAccountPassword(std::optional<std::string> password) {
  return writeCredential(accountScopedKey(keys::kAccountPassword), std::move(password));
}

// Two separate entries, written one after the other. writeCredential handles a SecretStoreError
// itself, so such a failure on the access token does not stop the refresh token.
ui::Task<void> RoutingRepository::setTokens(std::string accessToken, std::string refreshToken) {
  co_await writeCredential(accountScopedKey(keys::kAccessToken), std::move(accessToken));
  co_await writeCredential(accountScopedKey(keys::kRefreshToken), std::move(refreshToken));
}

}  // namespace app
