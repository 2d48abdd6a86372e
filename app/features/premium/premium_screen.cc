/*
 * Draws the account screen and holds the plumbing that its actions share. build() picks one of
 * four bodies from the watched activeAccountProvider: load failure, spinner, the ways to sign in,
 * or the account with its devices. A tap runs a member coroutine through ui::spawnFor, mostly by
 * way of action(). Such coroutines report through begin(), fail() and end(), which change busy_
 * and error_ inside setState, and the next build turns those two into disabled controls and an
 * error line. refresh() drops the cached answers so that they load again, and confirm(),
 * promptText() and showLoginError() are dialogs a coroutine can await.
 */
#include "app/features/premium/premium_screen.h"

#include "app/core/network/billing_api_service_exception.h"
#include "app/core/util/text.h"
#include "app/core/vpn/vpn_errors.h"
#include "app/features/premium/account_creds_card.h"
#include "app/features/premium/account_menu_button.h"
#include "app/features/premium/premium_screen_state.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/state/future_provider.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

// The password this device holds for the active slot.
const auto heldPasswordProvider = ui::FutureProvider<std::optional<std::string>>::autoDispose(
    [](ui::Ref& ref) -> ui::Task<std::optional<std::string>> {
      // Watching the slot id ties the password to the active slot, so a switch of slot loads it
      // again. A password saved or removed within the same slot leaves the id as it was, which is
      // why refresh() also invalidates this provider.
      ref.watch(activeSlotIdProvider);
      auto repo = ref.read(routingRepositoryProvider);
      co_return co_await repo->getAccountPassword();
    });

// A scrolling column of the view's items.
ui::WidgetPtr scrollingList(ui::Widgets items, double margin) {
  return ui::SingleChildScrollView(
      {.child = ui::Column(
           {.children = std::move(items), .crossAxisAlignment = ui::CrossAxisAlignment::stretch}),
       .padding = ui::EdgeInsets::all(margin)});
}

// The text is Flexible, limited to one line and cut with an ellipsis, so a long translation
// shrinks into what the icon (18) and the gap (8) leave over. That matters for the two signed-out
// buttons that share one row.
ui::WidgetPtr iconLabel(std::string icon, std::string text) {
  return ui::Row(
      {.children = {ui::Icon({.name = std::move(icon), .size = 18}), ui::Gap(8),
                    ui::Flexible(ui::Text(
                        std::move(text),
                        {.textAlign = ui::TextAlign::center, .maxLines = 1, .ellipsis = true}))},
       .mainAxisAlignment = ui::MainAxisAlignment::center,
       .mainAxisSize = ui::MainAxisSize::min});
}

}  // namespace

std::unique_ptr<ui::StateBase> PremiumScreenWidget::createState() const {
  return std::make_unique<PremiumScreenState>();
}

ui::WidgetPtr PremiumScreen() { return std::make_shared<PremiumScreenWidget>(); }

void PremiumScreenState::initState() {
  // Must come first: container() dereferences this pointer, and both refresh() and clientId() go
  // through it. Until this line has run it is null.
  container_ = &ui::ProviderScope::containerOf(context());
  // Put off until the first frame is done, because refresh() invalidates providers that build()
  // watches and initState() runs ahead of the first build.
  ui::addPostFrameCallback(*this, [this] { refresh(); });
  ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
    auto tv = c.read(vpnPlatformChannelProvider)->isTv();
    const bool onTv = co_await std::move(tv);
    // isTv_ starts out false, so only a positive answer has anything to change and needs the
    // rebuild.
    if (onTv) setState([this] { isTv_ = true; });
  });
}

std::string PremiumScreenState::clientId() {
  return container().read(routingRepositoryProvider)->getOrCreateClientId();
}

// Account, device status and held password are dropped together, since the screen shows all three
// side by side. Nothing is awaited here: the new answers reach build() through the providers it
// watches.
void PremiumScreenState::refresh() {
  invalidateActiveAccount(container());
  container().invalidate(deviceStatusProvider);
  container().invalidate(heldPasswordProvider);
}

// Returns an empty handler while an action runs, which disables the control. busy_ is read when
// the handler is made, not when the tap comes, so begin() and end() have to change it inside
// setState for the controls to be built anew. Only coroutines that take nothing but a SafeContext
// fit the pointer type; those with a further argument, such as promptLink, are wrapped by hand and
// need their own busy_ check.
std::function<void()> PremiumScreenState::action(
    ui::Task<void> (PremiumScreenState::*run)(ui::SafeContext)) {
  if (busy_) return nullptr;
  return [this, run] {
    ui::spawnFor(*this, [this, run](ui::SafeContext c) { return (this->*run)(c); });
  };
}

ui::WidgetPtr PremiumScreenState::build(ui::BuildContext& context) {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  const auto& account = ref().watch(activeAccountProvider);
  ui::WidgetPtr body;
  // A refresh keeps what was shown until the new answer arrives.
  if (account.hasError() && !account.isLoading()) {
    // Reached only when the last load failed and no new one is running. During a retry isLoading()
    // is true, so control falls through to the spinner or, if an earlier answer is still held, to
    // the view of that answer.
    body = loadFailedView(context);
  } else if (!account.hasValue()) {
    body = ui::Center(ui::CircularProgressIndicator());
  } else if (!account.value()) {
    // The load succeeded but brought no account: hasValue() is true while the optional inside it
    // is empty. That means signed out, and it is kept apart from a failed load, which offers a
    // retry instead.
    body = signedOutView(context);
  } else {
    body = accountView(context, *account.value());
  }
  return ui::Scaffold({.appBar = ui::AppBar({.title = ui::Text(texts.navAccount()),
                                             .actions = {AccountMenuButton()}}),
                       .body = ui::RefreshIndicator(
                           [this]() -> ui::Task<void> {
                             // The callback ends at once instead of waiting for the new account,
                             // so the pull gesture does not track the load. The old content stays
                             // in place until the answer arrives.
                             refresh();
                             co_return;
                           },
                           std::move(body)),
                       .key = ui::Key("page:/premium")});
}

// The three views call this only while error_ is set, so the key "premium-error" is in the tree
// exactly when there is a message to show.
ui::WidgetPtr PremiumScreenState::errorText(ui::BuildContext& context) {
  return ui::Text(error_.value_or(""),
                  {.style = ui::TextStyle{.color = ui::Theme::of(context).colorScheme.error},
                   .key = ui::Key("premium-error")});
}

ui::WidgetPtr PremiumScreenState::loadFailedView(ui::BuildContext& context) {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  // Signing in is offered beside the retry, so a slot whose account cannot be loaded is not a dead
  // end. The handler is written out because loginAsOther takes a second argument and does not fit
  // action().
  auto signIn = busy_ ? std::function<void()>() : [this] {
    ui::spawnFor(*this, [this](ui::SafeContext c) { return loginAsOther(c, std::nullopt); });
  };
  ui::Widgets items{
      ui::Text(texts.premiumLoadFailed()), ui::Gap(12),
      ui::Wrap({.children = {ui::TonalButton(
                                 {.onPressed = busy_ ? nullptr
                                                     : std::function<void()>([this] { refresh(); }),
                                  .child = ui::Text(texts.premiumRetry()),
                                  .icon = ui::Icon({.name = "refresh"})}),
                             ui::FilledButton({.onPressed = signIn,
                                               .child = ui::Text(texts.premiumLogin()),
                                               .icon = ui::Icon({.name = "login"})})},
                .spacing = 12,
                .runSpacing = 12})};
  if (error_) items.push_back(errorText(context));
  return scrollingList(std::move(items), 24);
}

ui::WidgetPtr PremiumScreenState::signedOutView(ui::BuildContext& context) {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  // Does for hand-written handlers what action() does for member pointers: while busy_ is set the
  // control gets an empty handler.
  auto enabled = [this](std::function<void()> run) { return busy_ ? nullptr : std::move(run); };
  auto card = ui::Card(
      {.child = ui::Padding(
           ui::EdgeInsets::all(16),
           ui::Column(
               {.children =
                    {ui::Row(
                         {.children = {ui::Expanded(ui::OutlinedButton(
                                           {.onPressed = action(&PremiumScreenState::createAccount),
                                            .child = iconLabel("person_add",
                                                               texts.premiumCreateAccount())})),
                                       ui::Expanded(ui::OutlinedButton(
                                           {.onPressed = enabled([this] {
                                              ui::spawnFor(*this, [this](ui::SafeContext c) {
                                                return promptLink(c, std::nullopt);
                                              });
                                            }),
                                            .child = iconLabel("login",
                                                               texts.premiumLoginOrCodeShort())}))},
                          .spacing = 8}),
                     ui::OutlinedButton(
                         {.onPressed = enabled([this] {
                            ui::spawnFor(*this, [this](ui::SafeContext c) {
                              return openQrLink(c, QrLinkMode::signIn);
                            });
                          }),
                          .child = iconLabel("qr_code", texts.qrLinkTitleSignIn())})},
                .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                .spacing = 8})),
       .margin = ui::EdgeInsets::all(16),
       .key = ui::Key("no-account")});
  ui::Widgets items{std::move(card)};
  // The id line is an extra: it appears once the device status has loaded and names a device.
  // While the status is loading, or after it failed, the line is left out without an error.
  const auto& device = ref().watch(deviceStatusProvider);
  if (device.hasValue() && device.value()) {
    items.push_back(ui::Text(texts.premiumDeviceId(device.value()->deviceId),
                             {.style = ui::Theme::of(context).textTheme.bodySmall}));
  }
  if (error_) items.push_back(errorText(context));
  return scrollingList(std::move(items), 16);
}

ui::WidgetPtr PremiumScreenState::accountView(ui::BuildContext& context,
                                              const BillingAccount& account) {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  const auto& theme = ui::Theme::of(context);
  // A password that is still loading, failed to load or is not held reaches the card as none in
  // each case. account.hasPassword is separate: it comes with the account and can be true while
  // this device holds no password.
  const auto& held = ref().watch(heldPasswordProvider);
  AccountCredsCardArgs creds{.email = account.email,
                             .contactEmail = account.contactEmail,
                             .password = held.hasValue() ? held.value() : std::nullopt,
                             .hasPassword = account.hasPassword};
  // While busy, the card's callbacks stay empty, so it gets the same block as the buttons below,
  // which rely on action().
  if (!busy_) {
    const std::string login = loginOfEmail(account.email);
    creds.onShowLoginQr = [this, login] {
      ui::spawnFor(*this, [this, login](ui::SafeContext c) { return showLoginQr(c, login); });
    };
    creds.onAddDeviceQr = [this] {
      ui::spawnFor(*this,
                   [this](ui::SafeContext c) { return openQrLink(c, QrLinkMode::addDevice); });
    };
    creds.onSetEmail = action(&PremiumScreenState::setEmail);
    creds.onEmailCredentials = action(&PremiumScreenState::emailCredentials);
    creds.onOpenCabinet = action(&PremiumScreenState::openCabinet);
  }
  ui::Widgets items{AccountCredsCard(std::move(creds)), ui::Gap(16),
                    ui::Text(texts.premiumDevicesCount(std::int64_t(account.devices.size())),
                             {.style = theme.textTheme.titleMedium})};
  for (const auto& device : account.devices) items.push_back(deviceTile(context, device));
  // Placed between the devices and the sign-out button, so the message of a failed action appears
  // directly below the device list.
  if (error_) items.push_back(errorText(context));
  items.push_back(ui::Gap(16));
  items.push_back(ui::Center(ui::OutlinedButton({.onPressed = action(&PremiumScreenState::logout),
                                                 .child = ui::Text(texts.premiumLogoutFull()),
                                                 .icon = ui::Icon({.name = "logout"})})));
  items.push_back(ui::TextButton({.onPressed = action(&PremiumScreenState::deleteAccount),
                                  .child = ui::Text(texts.premiumDeleteAccount()),
                                  .icon = ui::Icon({.name = "delete_forever"}),
                                  .foreground = theme.colorScheme.error}));
  return scrollingList(std::move(items), 16);
}

// ---- The action pattern ----

void PremiumScreenState::begin() {
  setState([this] {
    busy_ = true;
    error_.reset();
  });
}

void PremiumScreenState::failWith(std::optional<std::string> message) {
  // `message` is captured by reference and moved from, so the callback has to run before
  // failWith() returns. Passing none clears the line instead of leaving the old text.
  setState([this, &message] { error_ = std::move(message); });
}

void PremiumScreenState::fail(std::exception_ptr failure, const ui::SafeContext& c) {
  failWith(errText(failure, c.texts<AppLocalizations>()));
}

// Leaves error_ alone, so a message set by fail() outlives the action and stays until the next
// begin() or failWith().
void PremiumScreenState::end() {
  setState([this] { busy_ = false; });
}

std::optional<std::string> PremiumScreenState::errText(std::exception_ptr failure,
                                                       const AppLocalizations& texts) {
  try {
    // Rethrowing lets the catch clauses sort the failure by type. `failure` must not be null,
    // since rethrowing a null exception_ptr is undefined. The clauses are tried in order, so the
    // specific types have to stand before std::exception.
    std::rethrow_exception(failure);
  } catch (const VpnOwnedByOtherAccount&) {
    // None makes fail() clear the error line, so this failure shows no text there.
    return std::nullopt;
  } catch (const VpnPermissionDenied&) {
    return texts.homeVpnPermissionDenied();
  } catch (const BillingApiException& e) {
    // The service's own wording is shown as it came: a 400 with the detail "too weak" puts "too
    // weak" in the error line.
    return e.detail;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown error");
  }
}

// Lets a caller test for one status in a single comparison: for a failure of another type the
// result is empty, and an empty optional compares unequal to 409 or any other number.
std::optional<int> statusOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const BillingApiException& e) {
    return e.status;
  } catch (...) {
    return std::nullopt;
  }
}

ui::Task<bool> PremiumScreenState::confirm(ui::SafeContext c, std::string title, std::string body,
                                           std::optional<std::string> confirmLabel) {
  const auto& texts = c.texts<AppLocalizations>();
  // The labels are copied into strings that the dialog's builder owns, so the builder does not
  // depend on this coroutine's locals. Without a label of its own the confirming button says
  // "delete", so other questions should pass one.
  std::string yes = confirmLabel.value_or(texts.fbDelete());
  std::string no = texts.miscCancel();
  auto answer =
      c.showDialog<bool>([title, body, yes, no](ui::BuildContext&, const ui::Close<bool>& close) {
        return ui::AlertDialog({.title = ui::Text(title),
                                .content = ui::Text(body),
                                .actions = {ui::TextButton({.onPressed = [close] { close(false); },
                                                            .child = ui::Text(no)}),
                                            ui::FilledButton({.onPressed = [close] { close(true); },
                                                              .child = ui::Text(yes),
                                                              .autofocus = true,
                                                              .key = ui::Key("confirm-yes")})}});
      });
  auto chosen = co_await std::move(answer);
  // Closing the dialog without a choice counts as Cancel, so a caller goes ahead only after an
  // explicit yes.
  co_return chosen.value_or(false);
}

ui::Task<std::optional<std::string>> PremiumScreenState::promptText(ui::SafeContext c,
                                                                    std::string title,
                                                                    ui::KeyboardKind keyboard) {
  const auto& texts = c.texts<AppLocalizations>();
  // Shared, because the text field gets only a raw pointer: the copies captured by the builder and
  // by the OK handler keep the controller alive for as long as either of them exists.
  auto field = std::make_shared<ui::TextEditingController>();
  std::string cancel = texts.miscCancel();
  std::string ok = texts.premiumOk();
  auto answer = c.showDialog<std::string>([field, title, keyboard, cancel, ok](
                                              ui::BuildContext&,
                                              const ui::Close<std::string>& close) {
    return ui::AlertDialog(
        {.title = ui::Text(title),
         .content = ui::TextField({.controller = field.get(),
                                   .keyboard = keyboard,
                                   .autofocus = true,
                                   .key = ui::Key("prompt-field")}),
         .actions = {
             ui::TextButton({.onPressed = [close] { close.dismiss(); }, .child = ui::Text(cancel)}),
             ui::FilledButton(
                 {.onPressed = [close, field] { close(std::string(trimText(field->text()))); },
                  .child = ui::Text(ok)})}});
  });
  // Cancel gives none, while OK on a blank field gives an empty string, so callers have to handle
  // both. The text is already trimmed: " RN-123 " arrives as "RN-123".
  co_return co_await std::move(answer);
}

ui::Task<void> PremiumScreenState::showLoginError(ui::SafeContext c, std::string detail) {
  // The lambda below captures `scheme` by value, which copies the whole colour scheme although
  // this name is a reference. The dialog keeps its colours even if the theme object changes
  // meanwhile.
  const auto& scheme = c.theme().colorScheme;
  std::string gotIt = c.texts<AppLocalizations>().miscGotIt();
  auto shown =
      c.showDialog<bool>([detail, scheme, gotIt](ui::BuildContext&, const ui::Close<bool>& close) {
        return ui::AlertDialog(
            {.icon = ui::Icon({.name = "error_outline", .size = 40, .color = scheme.error}),
             .content = ui::Text(
                 detail, {.style = ui::TextStyle{.fontSize = 15, .color = scheme.onErrorContainer},
                          .textAlign = ui::TextAlign::center}),
             .actions = {ui::Center(ui::TextButton(
                 {.onPressed = [close] { close(true); },
                  .child = ui::Text(
                      gotIt, {.style = ui::TextStyle{.fontWeight = ui::FontWeight::semiBold}})}))},
             .background = scheme.errorContainer,
             .key = ui::Key("login-error")});
      });
  // The result is dropped, since there is nothing to choose. Awaiting it still holds the caller
  // back until the message has been closed.
  co_await std::move(shown);
}

}  // namespace app
