/*
 * Shows the active slot's list at once from the settings store, then completes it in two
 * background steps: the passwords are joined in from the secret store, and the account's copy is
 * fetched and either adopted or overwritten. Edits share one path that publishes the new list,
 * marks the slot pending, writes both stores and starts an upload nobody waits for. Two counters
 * settle races: the slot's generation stops start-up work of an earlier build from publishing, and
 * changes_ tells whether an edit came after a fetch or upload began.
 */
#include "app/features/webdav/webdav_client_controller.h"

#include <algorithm>
#include <boost/json.hpp>
#include <exception>

#include "app/core/network/billing_api_service.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "platform/json/json_parse.h"
#include "platform/secrets/secret_store.h"
#include "platform/settings/settings_store.h"

namespace app {

namespace json = boost::json;

namespace {

std::vector<WebDavConnection> decodeList(const std::optional<std::string>& text) {
  std::vector<WebDavConnection> list;
  if (!text || text->empty()) return list;
  json::error_code error;
  json::value value = platform::parseJson(*text, error);
  if (error || !value.is_array()) return {};
  for (const auto& element : value.get_array()) {
    // All or nothing: one element that isn't an object drops the ones already decoded too, so
    // [{...}, 1] reads as an empty list.
    if (!element.is_object()) return {};
    list.push_back(WebDavConnection::fromJson(element.get_object()));
  }
  return list;
}

std::string encodeList(const std::vector<WebDavConnection>& list) {
  json::array array;
  // Iterates by value, so clearing the password leaves the caller's list intact.
  for (auto connection : list) {
    connection.password.clear();
    array.push_back(connection.toJson());
  }
  return json::serialize(array);
}

std::string encodePasswords(const std::vector<WebDavConnection>& list) {
  json::object map;
  for (const auto& connection : list) {
    // A connection without a password gets no entry, and its password then stays empty when the
    // map is joined back by id.
    if (!connection.password.empty()) map[connection.id] = connection.password;
  }
  return json::serialize(map);
}

// Completes once the current handler (a provider's build) has ended.
ui::Future<void> afterThisHandler() {
  auto done = std::make_shared<ui::Completer<void>>();
  ui::Loop::current().scheduleMicrotask([done] { done->complete(); });
  return done->future();
}

}  // namespace

std::vector<WebDavConnection> WebDavClientController::build(ui::Ref& ref) {
  const std::string clientId = ref.watch(activeSlotIdProvider);
  store_ = ref.read(sharedPreferencesProvider);
  secrets_ = ref.read(secretStoreProvider);
  api_ = ref.read(billingApiServiceProvider);
  auto repo = ref.read(routingRepositoryProvider);
  // The old slot_ is read before it is overwritten, so each build gets the next generation: 1 for
  // the first, 2 after a rebuild. Tasks holding the earlier number then fail current().
  slot_ = Slot{clientId,
               repo->scopedKeyFor(kListKey, clientId),
               repo->scopedKeyFor(kPasswordsKey, clientId),
               repo->scopedKeyFor(kSyncedOnceKey, clientId),
               repo->scopedKeyFor(kPendingKey, clientId),
               slot_.generation + 1};
  alive_ = true;
  ref.onDispose([this] { alive_ = false; });
  // Must be assigned before reconcile starts, which takes passwords_ and waits on it.
  passwords_ = ui::runToEnd(loadPasswords(shared_from_this(), slot_));
  settled_ = ui::runToEnd(reconcile(shared_from_this(), slot_));
  return decodeList(store_->getString(slot_.listKey));
}

ui::Task<void> WebDavClientController::loadPasswords(Self self, Slot slot) {
  // Its state is published after the build that starts it.
  co_await afterThisHandler();
  std::optional<std::string> stored;
  try {
    auto read = self->secrets_->get(slot.passwordsKey);
    stored = co_await std::move(read);
  } catch (const std::exception&) {
    // No secret store: the passwords read as empty.
  }
  // The slot may have changed during the wait; going on would publish its list as the state of
  // another.
  if (!self->current(slot)) co_return;
  json::object passwords;
  if (stored) {
    json::error_code error;
    json::value value = platform::parseJson(*stored, error);
    if (!error && value.is_object()) passwords = std::move(value.get_object());
  }
  auto list = decodeList(self->store_->getString(slot.listKey));
  bool migrated = false;
  for (auto& connection : list) {
    // A password still inside the list wins over one in the secret store. A single such entry
    // makes the whole list be written again, which moves it out of the settings.
    if (!connection.password.empty()) {
      migrated = true;  // stored before the passwords moved to the secret store
      continue;
    }
    if (const auto* found = passwords.if_contains(connection.id); found && found->is_string()) {
      connection.password = std::string(found->get_string());
    }
  }
  self->setState(list);
  if (migrated) co_await self->persist(slot, list);
}

ui::Task<void> WebDavClientController::reconcile(Self self, Slot slot) {
  auto passwords = self->passwords_;
  // Without this wait an upload could send empty passwords, and the password load could publish
  // the old list over the fetched one.
  co_await passwords;
  const std::uint64_t changesAtStart = self->changes_;
  std::vector<WebDavConnection> fetched;
  try {
    auto fetch = self->api_->getWebDavConnections(slot.clientId);
    for (const auto& object : co_await std::move(fetch)) {
      auto connection = WebDavConnection::fromAccountJson(object);
      if (!connection.id.empty()) fetched.push_back(std::move(connection));
    }
  } catch (const std::exception&) {
    co_return;  // tried again by the next controller
  }
  if (!self->current(slot)) co_return;
  auto& store = *self->store_;
  const bool pending = store.getBool(slot.pendingKey).value_or(false);
  const bool syncedOnce = store.getBool(slot.syncedOnceKey).value_or(false);
  const auto local = self->state();
  bool done = true;
  // With Home stored locally and an empty account, a slot never synced uploads Home, while one
  // synced before takes the empty list as a deletion made elsewhere.
  if (pending || (fetched.empty() && !syncedOnce && !local.empty())) {
    auto pushed = self->upload(slot, local, self->changes_);
    done = co_await std::move(pushed);
  } else if (self->changes_ == changesAtStart) {
    // A change made meanwhile is newer than the copy fetched before it.
    self->setState(fetched);
    co_await self->persist(slot, fetched);
  }
  // After a failed upload the mark stays unset, so the next start faces the same choice again.
  if (done && self->current(slot)) co_await store.setBool(slot.syncedOnceKey, true);
}

ui::Task<void> WebDavClientController::add(WebDavConnection connection) {
  auto next = state();
  next.push_back(std::move(connection));
  co_await change(std::move(next));
}

ui::Task<void> WebDavClientController::update(WebDavConnection connection) {
  auto next = state();
  // An unknown id leaves the list as it was, yet the stores are still written and an upload
  // started.
  std::replace_if(
      next.begin(), next.end(), [&](const WebDavConnection& c) { return c.id == connection.id; },
      connection);
  co_await change(std::move(next));
}

ui::Task<void> WebDavClientController::remove(std::string id) {
  auto next = state();
  std::erase_if(next, [&](const WebDavConnection& c) { return c.id == id; });
  co_await change(std::move(next));
}

ui::Task<void> WebDavClientController::change(std::vector<WebDavConnection> next) {
  // Passwords not yet read would be lost from the secret store by a write before them.
  auto self = shared_from_this();
  auto passwords = passwords_;
  co_await passwords;
  // Copied, so that a rebuild during the writes can't redirect them to another slot's keys.
  const Slot slot = slot_;
  const std::uint64_t count = ++changes_;
  setState(next);
  // Marked before the list is written: if the run ends in between, the next start uploads instead
  // of adopting the account's copy.
  co_await store_->setBool(slot.pendingKey, true);
  co_await persist(slot, next);
  ui::runToEnd([self, slot, next, count]() -> ui::Task<void> {
    auto pushed = self->upload(slot, next, count);
    co_await std::move(pushed);
  });
}

// Takes references across suspensions, so the caller must keep both arguments alive until it
// completes, as awaiting it directly does.
ui::Task<void> WebDavClientController::persist(const Slot& slot,
                                               const std::vector<WebDavConnection>& list) {
  co_await store_->setString(slot.listKey, encodeList(list));
  try {
    co_await secrets_->set(slot.passwordsKey, encodePasswords(list));
  } catch (const std::exception&) {
    // Without a secret store the passwords live as long as the list in memory.
  }
}

ui::Task<bool> WebDavClientController::upload(Slot slot, std::vector<WebDavConnection> list,
                                              std::uint64_t changeCount) {
  std::vector<json::object> objects;
  for (const auto& connection : list) objects.push_back(connection.toAccountJson());
  try {
    co_await api_->putWebDavConnections(slot.clientId, std::move(objects));
  } catch (const std::exception&) {
    co_return false;
  }
  // With two quick edits, the upload counted 1 finds changes_ at 2 and leaves the mark; only the
  // upload counted 2 may clear it.
  if (changes_ == changeCount) co_await store_->setBool(slot.pendingKey, false);
  co_return true;
}

}  // namespace app
