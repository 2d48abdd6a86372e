// The signed-in view's actions: credentials, the login QR, the web account page, devices,
// signing out and deleting the account.

#include "app/core/network/billing_api_service.h"
#include "app/core/network/service_hosts.h"
#include "app/core/util/text.h"
#include "app/features/fileserver/file_server_settings.h"
#include "app/features/premium/credential_qr.h"
#include "app/features/premium/device_name_dialog.h"
#include "app/features/premium/premium_screen_state.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "app/startup_services.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/stateful_builder.h"

namespace app {

namespace {

// The address stands in only when the name is absent.
std::string shownName(const BillingAccountDevice& device) {
  return device.name.value_or(device.ip);
}

// The service's call, then the e-mail and password this device holds for the active slot
// forgotten; the slot stays. `api` is held only to keep the service alive while its call runs.
ui::Task<void> thenForgetCredentials([[maybe_unused]] std::shared_ptr<BillingApiService> api,
                                     ui::Task<void> call, std::shared_ptr<RoutingRepository> repo) {
  // The order matters: if the call throws, the lines below do not run and this device keeps its
  // credentials, so a failed sign-out or deletion can be tried again.
  co_await std::move(call);
  co_await repo->setAccountEmail(std::nullopt);
  co_await repo->setAccountPassword(std::nullopt);
}

}  // namespace

std::string randomQrPassword() {
  // The alphabet leaves out l, o, I, O, 0 and 1, which are easily confused when a password is read
  // or typed by hand. That leaves 56 characters to draw 12 from.
  return randString(12, "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
}

ui::Task<void> PremiumScreenState::setEmail(ui::SafeContext c) {
  auto asked =
      promptText(c, c.texts<AppLocalizations>().premiumEmailLabel(), ui::KeyboardKind::email);
  auto email = co_await std::move(asked);
  // Cancelling and an empty answer both leave before begin(), so there is no end() to call.
  if (!email || email->empty()) co_return;
  begin();
  auto api = container().read(billingApiServiceProvider);
  // The local `api` keeps the service alive until the call has been awaited.
  auto done = ui::runToEnd(api->setContactEmail(clientId(), *email));
  try {
    co_await done;
    c.showMessage(c.texts<AppLocalizations>().premiumConfirmEmailSent(*email));
  } catch (...) {
    fail(std::current_exception(), c);
  }
  end();
}

ui::Task<void> PremiumScreenState::emailCredentials(ui::SafeContext c) {
  begin();
  auto api = container().read(billingApiServiceProvider);
  auto repo = container().read(routingRepositoryProvider);
  auto id = clientId();
  // The coroutine takes what it needs as parameters, because those are copied into its frame.
  // Captures would live in the lambda object, a temporary that is gone after this statement.
  auto work = [](std::shared_ptr<BillingApiService> api, std::shared_ptr<RoutingRepository> repo,
                 std::string id) -> ui::Task<bool> {
    auto password = co_await repo->getAccountPassword();
    // An empty stored password counts as none, so the service is not asked to mail an empty one.
    if (password && password->empty()) password.reset();
    co_return co_await api->emailCredentials(id, password);
  };
  auto sent = ui::runToEnd(work(api, repo, id));
  const auto& texts = c.texts<AppLocalizations>();
  try {
    // The call can fail in two ways: false is an ordinary answer with its own message, while an
    // exception is an error. Among those a status of 400 is shown as the advice to set an e-mail
    // first.
    bool ok = co_await sent;
    c.showMessage(ok ? texts.premiumCredsSent() : texts.premiumCredsSendFailed());
  } catch (...) {
    auto failure = std::current_exception();
    if (statusOf(failure) == 400) {
      failWith(texts.premiumSetEmailFirst());
    } else {
      fail(failure, c);
    }
  }
  end();
}

// Uses the password this device holds, or offers to set one when there is none. The QR dialog
// opens in either case, since a code with the login alone is still of use.
ui::Task<void> PremiumScreenState::showLoginQr(ui::SafeContext c, std::string login) {
  auto repo = container().read(routingRepositoryProvider);
  auto heldNow = ui::runToEnd(repo->getAccountPassword());
  // No password and an empty one are treated alike from here on.
  std::string password = (co_await heldNow).value_or("");
  if (password.empty()) {
    auto asked = promptQrPassword(c);
    auto chosen = co_await std::move(asked);
    // Choosing the login only, or clearing the field, skips the saving and leaves `password`
    // empty, which makes the code below carry just the login.
    if (chosen && !chosen->empty()) {
      begin();
      auto api = container().read(billingApiServiceProvider);
      auto work = [](std::shared_ptr<BillingApiService> api,
                     std::shared_ptr<RoutingRepository> repo, std::string id,
                     std::string password) -> ui::Task<void> {
        // The service goes first: if it refuses, the repository is not given a password that the
        // account does not have.
        co_await api->setPassword(id, password);
        co_await repo->setAccountPassword(password);
      };
      auto saved = ui::runToEnd(work(api, repo, clientId(), *chosen));
      try {
        co_await saved;
        c.showMessage(c.texts<AppLocalizations>().premiumQrPasswordSaved());
        // Taken over only after both writes have succeeded. After a failure the code shown
        // therefore holds the login alone and not an unsaved password.
        password = *chosen;
      } catch (...) {
        fail(std::current_exception(), c);
      }
      end();
    }
  }
  const auto& texts = c.texts<AppLocalizations>();
  // The hint and the payload depend on the same emptiness test, so the text under the title
  // matches what the code contains.
  auto shown =
      showQrDialog(c, buildLoginQrPayload(login, password),
                   password.empty() ? texts.premiumQrLoginOnlyHint() : texts.premiumScanQrHint(),
                   texts.premiumLoginOnOtherDevice());
  co_await std::move(shown);
  refresh();
}

// Starts with a random password that the user may edit or draw again. Returns the trimmed text,
// which can be empty, or none when the user settles for the login only.
ui::Task<std::optional<std::string>> PremiumScreenState::promptQrPassword(ui::SafeContext c) {
  const auto& texts = c.texts<AppLocalizations>();
  // Shared with the dialog's closures, since the text field holds only a raw pointer and the dice
  // button and the confirming button use the controller later.
  auto field = std::make_shared<ui::TextEditingController>(randomQrPassword());
  auto asked = c.showDialog<std::string>([field, title = texts.premiumQrNeedPasswordTitle(),
                                          body = texts.premiumQrNeedPasswordBody(),
                                          label = texts.premiumPasswordField(),
                                          another = texts.premiumQrGeneratePassword(),
                                          loginOnly = texts.premiumQrOnlyLogin(),
                                          set = texts.premiumQrSetPassword()](
                                             ui::BuildContext& context,
                                             const ui::Close<std::string>& close) {
    return ui::AlertDialog(
        {.title = ui::Text(title),
         .content = ui::Column(
             {.children = {ui::Text(body, {.style = ui::Theme::of(context).textTheme.bodySmall}),
                           ui::Gap(12),
                           ui::TextField(
                               {.controller = field.get(),
                                .label = label,
                                .suffix = ui::IconButton(
                                    {.onPressed = [field] { field->setText(randomQrPassword()); },
                                     .icon = ui::Icon({.name = "casino"}),
                                     .tooltip = another}),
                                .autofocus = true,
                                .key = ui::Key("qr-password")})},
              .mainAxisSize = ui::MainAxisSize::min}),
         .actions = {
             ui::TextButton(
                 {.onPressed = [close] { close.dismiss(); }, .child = ui::Text(loginOnly)}),
             ui::FilledButton(
                 {.onPressed = [close, field] { close(std::string(trimText(field->text()))); },
                  .child = ui::Text(set),
                  .autofocus = true})}});
  });
  co_return co_await std::move(asked);
}

// Makes no begin() or end() call of its own, which lets deleteAccount await it between its own
// pair.
ui::Task<void> PremiumScreenState::openCabinet(ui::SafeContext) {
  auto api = container().read(billingApiServiceProvider);
  auto browser = container().read(externalBrowserProvider);
  auto work = [](std::shared_ptr<BillingApiService> api, std::shared_ptr<ExternalBrowser> browser,
                 std::string id) -> ui::Task<void> {
    // The plain account page is the fallback. The assignment below happens only if the call
    // succeeds, so after an exception this address is still in place.
    std::string address = std::string(service_hosts::kSiteBase) + "/account";
    try {
      address = co_await api->cabinetLoginUrl(id);
    } catch (...) {
      // Without a sign-in link the account page asks the user to sign in there.
    }
    // Stands outside the try block, so a failure to open the browser reaches the caller instead of
    // being swallowed with the link's.
    co_await browser->open(address);
  };
  auto opened = ui::runToEnd(work(api, browser, clientId()));
  co_await opened;
}

ui::WidgetPtr PremiumScreenState::deviceTile(ui::BuildContext& context,
                                             const BillingAccountDevice& device) {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  std::string subtitle = device.ip;
  if (device.status == "blocked") subtitle += " · " + texts.premiumBlocked();
  if (device.isCurrent) subtitle += " · " + texts.premiumCurrent();
  // Both stay empty while busy_ is set, so the tile's buttons then carry no action that could
  // start a second request.
  std::function<void()> rename, remove;
  if (!busy_) {
    // The device is captured by value, because the reference is given for this build only and the
    // tap comes later.
    rename = [this, device] {
      ui::spawnFor(*this, [this, device](ui::SafeContext c) { return renameDevice(c, device); });
    };
    remove = [this, device] {
      ui::spawnFor(*this, [this, device](ui::SafeContext c) {
        // Removing the device in use also signs it out, so it has its own path with another
        // question and the clearing of the credentials.
        return device.isCurrent ? deleteCurrentDevice(c, device) : deleteDevice(c, device);
      });
    };
  }
  return ui::Card(
      {.child = ui::ListTile(
           {.leading = ui::Icon({.name = device.isCurrent ? "smartphone" : "devices"}),
            .title = ui::Text(shownName(device)),
            .subtitle = ui::Text(subtitle),
            .trailing = ui::Row(
                {.children = {ui::IconButton({.onPressed = rename,
                                              .icon = ui::Icon({.name = "edit"}),
                                              .tooltip = texts.myServerWgRename()}),
                              ui::IconButton(
                                  {.onPressed = remove,
                                   .icon = ui::Icon({.name = "delete"}),
                                   .tooltip = device.isCurrent
                                                  ? texts.premiumDeleteThisDeviceTooltip()
                                                  : texts.premiumDeleteDeviceTooltip()})},
                 .mainAxisSize = ui::MainAxisSize::min})}),
       .key = ui::Key::of(device.deviceId)});
}

// The list is refreshed only after the service has accepted the new name; until then the tile
// keeps the old one.
ui::Task<void> PremiumScreenState::renameDevice(ui::SafeContext c, BillingAccountDevice device) {
  const auto& texts = c.texts<AppLocalizations>();
  // An unnamed device starts with an empty field, although its tile shows the address as the
  // title.
  const std::string old = device.name.value_or("");
  auto asked = askDeviceName(c, old, texts.premiumDeviceNameLabel());
  auto name = co_await std::move(asked);
  // Nothing is sent for a cancelled, empty or unchanged name. As the dialog trims, "Phone" edited
  // to " Phone " also counts as unchanged.
  if (!name || name->empty() || *name == old) co_return;
  begin();
  auto api = container().read(billingApiServiceProvider);
  auto done = ui::runToEnd(api->renameDevice(clientId(), device.deviceId, *name));
  try {
    co_await done;
    refresh();
  } catch (...) {
    fail(std::current_exception(), c);
  }
  end();
}

ui::Task<void> PremiumScreenState::deleteDevice(ui::SafeContext c, BillingAccountDevice device) {
  const auto& texts = c.texts<AppLocalizations>();
  auto sure = confirm(c, texts.premiumDeleteDeviceTitle(),
                      texts.premiumDeleteDeviceBody(shownName(device)));
  // The question is asked before begin(), so declining needs no clean-up.
  const bool confirmed = co_await std::move(sure);
  if (!confirmed) co_return;
  begin();
  auto api = container().read(billingApiServiceProvider);
  auto done = ui::runToEnd(api->deleteDevice(clientId(), device.deviceId));
  try {
    co_await done;
    refresh();
  } catch (...) {
    auto failure = std::current_exception();
    // A 404 means that the device is already gone, for instance removed from elsewhere. The list
    // on screen is out of date then, so it is refreshed as well as the message shown.
    if (statusOf(failure) == 404) {
      refresh();
      failWith(texts.premiumDeviceAlreadyRemoved());
    } else {
      fail(failure, c);
    }
  }
  end();
}

// Unlike deleteDevice it also forgets the stored e-mail and password, and gives a 404 no special
// treatment: any failure is reported and leaves the credentials in place.
ui::Task<void> PremiumScreenState::deleteCurrentDevice(ui::SafeContext c,
                                                       BillingAccountDevice device) {
  const auto& texts = c.texts<AppLocalizations>();
  auto sure =
      confirm(c, texts.premiumDeleteThisDeviceTitle(),
              texts.premiumDeleteThisDeviceBody(shownName(device)), texts.premiumDeleteAndLogout());
  const bool confirmed = co_await std::move(sure);
  if (!confirmed) co_return;
  begin();
  auto api = container().read(billingApiServiceProvider);
  auto repo = container().read(routingRepositoryProvider);
  // `api` is copied, not moved, into the argument list that also calls through it. The order in
  // which arguments are evaluated is not fixed, so a move could empty the pointer before the call.
  auto done = ui::runToEnd(
      thenForgetCredentials(api, api->deleteDevice(clientId(), device.deviceId), repo));
  try {
    co_await done;
    refresh();
    c.showMessage(texts.premiumDeviceDeletedLoggedOut());
  } catch (...) {
    fail(std::current_exception(), c);
  }
  end();
}

ui::Task<void> PremiumScreenState::logout(ui::SafeContext c) {
  const auto& texts = c.texts<AppLocalizations>();
  auto sure =
      confirm(c, texts.premiumLogoutTitle(), texts.premiumLogoutBody(), texts.premiumLogout());
  const bool confirmed = co_await std::move(sure);
  if (!confirmed) co_return;
  begin();
  auto api = container().read(billingApiServiceProvider);
  auto repo = container().read(routingRepositoryProvider);
  // The service is told first and the credentials are cleared after it has answered, so a failed
  // call leaves the user signed in here.
  auto done = ui::runToEnd(thenForgetCredentials(api, api->logout(clientId()), repo));
  try {
    co_await done;
    refresh();
    c.showMessage(texts.premiumLoggedOut());
  } catch (...) {
    fail(std::current_exception(), c);
  }
  end();
}

ui::Task<void> PremiumScreenState::deleteAccount(ui::SafeContext c) {
  const auto& texts = c.texts<AppLocalizations>();
  // Starts before the question, unlike the other actions here, so the tiles' buttons and other
  // work are covered by one begin() and end() pair; declining must therefore call end() itself.
  begin();
  auto sure = confirm(c, texts.premiumDeleteAccountTitle(), texts.premiumDeleteAccountBody());
  const bool confirmed = co_await std::move(sure);
  if (!confirmed) {
    end();
    co_return;
  }
  auto api = container().read(billingApiServiceProvider);
  auto repo = container().read(routingRepositoryProvider);
  auto done = ui::runToEnd(thenForgetCredentials(api, api->deleteAccount(clientId()), repo));
  // Kept for use after the handler, because C++ does not allow co_await inside a catch block and
  // the 409 case below has to wait for openCabinet.
  std::exception_ptr failure;
  try {
    co_await done;
    refresh();
    c.showMessage(texts.premiumAccountDeleted());
  } catch (...) {
    failure = std::current_exception();
  }
  // A 409 opens the account page in the browser in place of an error message. The deletion threw
  // before anything was cleared, so the stored credentials are still there.
  if (failure && statusOf(failure) == 409) {
    auto opened = openCabinet(c);
    co_await std::move(opened);
  } else if (failure) {
    fail(failure, c);
  }
  end();
}

}  // namespace app
