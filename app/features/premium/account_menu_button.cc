/*
 * Puts up a menu button for switching between account slots, adding one and removing the current
 * one. A choice runs as a task, and while slot work is in progress the button has no selection
 * handler, so two changes cannot be started from it at once. Besides the menu, the state does two
 * chores after a frame: it merges duplicate slots once at the start, and it copies the signed-in
 * account's e-mail into the active slot's record when the two differ.
 */
#include "app/features/premium/account_menu_button.h"

#include <optional>
#include <string>
#include <tuple>

#include "app/core/diagnostics/ui_self_heal_scope.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/premium/slot_switching.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/loop/future.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

// These share the menu's value type with slot client ids, so choose() must test for both before it
// treats a value as a slot to switch to.
const std::string kAddAccount = "__add_account__";
const std::string kRemoveAccount = "__remove_account__";

class AccountMenu : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class AccountMenuState : public ui::ConsumerState<AccountMenu> {
 public:
  void initState() override {
    // Put off until after the frame, because a merge ends in setState and that should not happen
    // while the widget is still being set up.
    ui::addPostFrameCallback(*this, [this] {
      ui::spawnFor(*this, [this](ui::SafeContext c) { return mergeDuplicates(c); });
    });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    auto repo = ref().read(routingRepositoryProvider);
    // Watched, unlike the repository, so that a change of slot or account rebuilds the button and
    // compares the e-mails again.
    const std::string& activeId = ref().watch(activeSlotIdProvider);
    const auto& account = ref().watch(activeAccountProvider);
    std::string accountEmail;
    // A record kept from before a reload may be another account's: only a settled one counts.
    if (!account.isLoading() && !account.hasError() && account.hasValue() && account.value()) {
      accountEmail = account.value()->email;
    }
    // Called on each build; it returns early when there is nothing to write, which is what keeps
    // rebuilds from causing endless writes.
    scheduleSlotMetaUpdate(*repo, activeId, accountEmail);

    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    std::function<void(const std::string&)> onSelected;
    // While busy, onSelected stays empty and no choice can reach choose().
    if (!busy_) {
      onSelected = [this](const std::string& value) {
        ui::spawnFor(*this, [this, value](ui::SafeContext c) { return choose(c, value); });
      };
    }
    return ui::PopupMenuButton<std::string>(
        {.itemBuilder = [repo, &texts] { return entries(*repo, texts); },
         .onSelected = std::move(onSelected),
         .icon = ui::Icon({.name = "person"}),
         .tooltip = texts.premiumAccountsMenu(),
         .key = ui::Key("account-menu")});
  }

 private:
  // With a single slot the menu offers just "add". With several, the slots come first, the active
  // one marked with a check, and a divider sets "add" apart. "Remove" also needs the active slot
  // not to be the legacy one.
  static std::vector<ui::MenuItem<std::string>> entries(RoutingRepository& repo,
                                                        const AppLocalizations& texts) {
    auto slots = repo.listAccountSlots();
    const bool several = slots.size() > 1;
    const std::string active = repo.getOrCreateClientId();
    std::vector<ui::MenuItem<std::string>> items;
    if (several) {
      for (const auto& slot : slots) {
        items.push_back({.value = slot.clientId,
                         .label = slot.display(),
                         .icon = slot.clientId == active ? "check_circle" : "person_outline"});
      }
    }
    items.push_back({.value = kAddAccount,
                     .label = texts.premiumAddAccount(),
                     .icon = "person_add",
                     .dividerAbove = several});
    if (several && !repo.isLegacySlot(active)) {
      items.push_back(
          {.value = kRemoveAccount, .label = texts.premiumRemoveAccount(), .icon = "delete"});
    }
    return items;
  }

  // The slot list keeps the e-mail of the account each slot is signed in to. The store refuses
  // an e-mail that another slot holds; asking again on every frame would never end, so each
  // combination of slot, account e-mail and stored e-mail is tried once.
  void scheduleSlotMetaUpdate(RoutingRepository& repo, const std::string& activeId,
                              const std::string& accountEmail) {
    // Empty while the account is loading, failed or absent; a stored e-mail must not be
    // overwritten with that.
    if (accountEmail.empty()) return;
    std::optional<std::string> stored;
    for (const auto& slot : repo.listAccountSlots()) {
      if (slot.clientId == activeId) stored = slot.email;
    }
    // Nothing to do if the active id is not in the list or its record already has this e-mail.
    if (!stored || *stored == accountEmail) return;
    auto attempt = std::make_tuple(activeId, accountEmail, *stored);
    if (lastMetaAttempt_ == attempt) return;
    // Remembered before the write is scheduled, so a rebuild in between does not schedule it a
    // second time.
    lastMetaAttempt_ = attempt;
    ui::addPostFrameCallback(*this, [this, activeId, accountEmail] {
      ui::spawnFor(*this, [this, activeId, accountEmail](ui::SafeContext c) -> ui::Task<void> {
        auto repo = c.read(routingRepositoryProvider);
        // The active slot may have changed between the build that scheduled this and now; the
        // update is then dropped.
        if (repo->getOrCreateClientId() != activeId) co_return;
        co_await repo->updateSlotMeta(activeId, accountEmail);
        // Rebuilds so the new e-mail is picked up. That build comes back to
        // scheduleSlotMetaUpdate, which stops either because the e-mails now match or because this
        // attempt is already remembered.
        setState();
      });
    });
  }

  ui::Task<void> choose(ui::SafeContext c, std::string value) {
    if (value == kAddAccount) {
      co_await add(c);
    } else if (value == kRemoveAccount) {
      co_await removeCurrent(c);
    } else {
      co_await switchTo(c, std::move(value));
    }
  }

  void setBusy(bool busy) {
    setState([&] { busy_ = busy; });
  }

  // The work runs to its end even when the button goes meanwhile. A failure leaves the button
  // usable and goes on to the loop's error handler.
  ui::Task<void> whileBusy(ui::Future<void> work) {
    setBusy(true);
    try {
      co_await std::move(work);
    } catch (...) {
      // Without this reset a failed operation would leave the menu without a handler for as long
      // as this state lives.
      setBusy(false);
      throw;
    }
    setBusy(false);
  }

  ui::Task<void> switchTo(ui::SafeContext c, std::string target) {
    // The container is looked up before the first wait, while the context is at hand, and the work
    // then uses the container instead of the context.
    auto& container = ui::ProviderScope::containerOf(c.context());
    auto work = whileBusy(ui::runToEnd(switchAccountSlot(container, std::move(target))));
    co_await std::move(work);
  }

  ui::Task<void> add(ui::SafeContext c) {
    auto work = whileBusy(ui::runToEnd(addSlot(ui::ProviderScope::containerOf(c.context()))));
    co_await std::move(work);
  }

  // Static and given the container, so it does not touch this state and can finish after the
  // button is gone. The active slot is published only after the repository has added the new one.
  static ui::Task<void> addSlot(ui::ProviderContainer& container) {
    auto repo = container.read(routingRepositoryProvider);
    co_await repo->addAccountSlot();
    publishActiveSlot(container);
  }

  ui::Task<void> removeCurrent(ui::SafeContext c) {
    auto repo = c.read(routingRepositoryProvider);
    // The id is fixed before the question is asked, so the slot removed is the one that was active
    // when the user chose to remove it.
    const std::string slotId = repo->getOrCreateClientId();
    // Repeats the menu's own conditions, since the slots may have changed after the entries were
    // built. The legacy slot and the last remaining slot are never removed here.
    if (repo->isLegacySlot(slotId) || repo->listAccountSlots().size() <= 1) co_return;
    const auto& texts = c.texts<AppLocalizations>();
    auto sure = c.confirm({.title = texts.premiumRemoveAccount(),
                           .message = texts.premiumRemoveAccountConfirm(),
                           .confirmLabel = texts.premiumRemoveAccount(),
                           .cancelLabel = texts.miscCancel()});
    const bool confirmed = co_await std::move(sure);
    // Declining ends here, before the busy flag is set.
    if (!confirmed) co_return;
    auto& container = ui::ProviderScope::containerOf(c.context());
    auto work = whileBusy(ui::runToEnd(removeAccountSlotEverywhere(container, slotId)));
    co_await std::move(work);
  }

  ui::Task<void> mergeDuplicates(ui::SafeContext c) {
    auto repo = c.read(routingRepositoryProvider);
    const bool merged = co_await repo->dedupeSlots();
    // With nothing merged, the active slot is not published again and no rebuild is asked for.
    if (!merged) co_return;
    publishActiveSlot(ui::ProviderScope::containerOf(c.context()));
    setState();
  }

  // True while a switch, an addition or a removal runs. It is not set while the confirmation is
  // open, nor for the merge or the e-mail update.
  bool busy_ = false;
  // Slot id, account e-mail and stored e-mail of the latest attempt. Just one is kept, so a change
  // in any of the three allows a new try.
  std::optional<std::tuple<std::string, std::string, std::string>> lastMetaAttempt_;
};

std::unique_ptr<ui::StateBase> AccountMenu::createState() const {
  return std::make_unique<AccountMenuState>();
}

}  // namespace

ui::WidgetPtr AccountMenuButton() { return std::make_shared<AccountMenu>(); }

}  // namespace app
