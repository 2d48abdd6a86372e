// The account screen's ways of signing in: login and password (typed or from a login QR), a
// code from quessa, QR pairing, creating an account, and a device bound to another account.

#include "app/core/network/billing_api_service.h"
#include "app/core/util/text.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/premium/account_creds_card.h"
#include "app/features/premium/credential_qr.h"
#include "app/features/premium/premium_screen_state.h"
#include "app/features/premium/slot_switching.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/shell/app_shell.h"
#include "app/l10n/app_localizations.h"
#include "ui/focus/focus_node.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/input_rules.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/stateful_builder.h"

namespace app {

namespace {

using Credentials = std::pair<std::string, std::string>;

// The fields of a sign-in or create-account dialog, alive as long as the dialog.
struct TwoFields {
  TwoFields(std::string login) : login(std::move(login)) {
    loginFocus.onKeyEvent = arrowFocusNav;
    passwordFocus.onKeyEvent = arrowFocusNav;
  }
  // The text fields are given plain pointers to these controllers and focus nodes, so this object
  // has to outlive the widgets. The dialog's lambdas share ownership of it through a shared_ptr.
  ui::TextEditingController login;
  ui::TextEditingController password;
  ui::FocusNode loginFocus{"login"};
  ui::FocusNode passwordFocus{"password"};
};

// What a sign-in stores for the active slot, after the service said yes. Runs to its end
// whatever happens to the screen.
ui::Task<void> storeSignIn(ui::ProviderContainer& container, std::string email,
                           std::string accessToken, std::string refreshToken,
                           std::optional<std::string> password, bool joining, bool refreshProfile) {
  // The steps run in order, and an exception from one skips those after it while leaving earlier
  // writes in place. The strings are taken by value so that the coroutine's frame owns them across
  // suspensions; the container is only a reference and must outlive the task.
  auto repo = container.read(routingRepositoryProvider);
  co_await repo->setAccountEmail(email);
  // Password sign-in and a paired login ask for the join mark here. signInWithCode passes false
  // because it has already set the mark itself, and signUp passes false because its account is
  // new.
  if (joining) {
    auto files = container.read(fileServerControllerProvider(repo->getOrCreateClientId()));
    co_await files->markAccountJoin();
  }
  // No password means leaving the stored one untouched, not clearing it. Signing in by code or by
  // pairing yields tokens only, so there is nothing to write in those cases.
  if (password) co_await repo->setAccountPassword(*password);
  co_await repo->setTokens(std::move(accessToken), std::move(refreshToken));
  // This comes after the tokens are stored, so the refresh runs with the new account's data in
  // place. Only signUp skips it.
  if (refreshProfile) {
    auto rotation = container.read(vpnRotationProvider);
    co_await rotation->refreshConfigAfterLogin();
  }
}

// Returns the e-mail the service reports, which can differ from what was typed because the field
// also takes a login. The typed password goes into the slot only once appLogin has returned
// without throwing.
ui::Task<std::string> signInWithPassword(ui::ProviderContainer& container, std::string clientId,
                                         std::string login, std::string password) {
  auto api = container.read(billingApiServiceProvider);
  AppLoginResult result = co_await api->appLogin(clientId, login, password);
  co_await storeSignIn(container, result.accountEmail, result.accessToken, result.refreshToken,
                       password, true, true);
  co_return result.accountEmail;
}

// The e-mail, and whether another slot already held it (and is active now).
ui::Task<std::pair<std::string, bool>> signInWithCode(ui::ProviderContainer& container,
                                                      std::string clientId, std::string code) {
  auto api = container.read(billingApiServiceProvider);
  auto repo = container.read(routingRepositoryProvider);
  // Which account the code belongs to is known only from this answer, so the search for a slot
  // that already holds it has to come after the service call. loginAsOther can search first
  // because it has the typed login.
  LinkIdentityResult result = co_await api->linkIdentityByCode(clientId, code);
  co_await repo->setAccountEmail(result.accountEmail);
  auto files = container.read(fileServerControllerProvider(repo->getOrCreateClientId()));
  co_await files->markAccountJoin();
  const auto existing = co_await repo->switchToExistingAccountSlot(result.accountEmail);
  // The other slot is active by now, so the new tokens are not written and the caller only has to
  // announce the switch.
  if (existing) {
    co_return std::pair{result.accountEmail, true};
  }
  // joining is false because the mark was set above. The e-mail is written a second time with the
  // same value.
  co_await storeSignIn(container, result.accountEmail, result.accessToken, result.refreshToken,
                       std::nullopt, false, true);
  co_return std::pair{result.accountEmail, false};
}

ui::Task<std::string> signUp(ui::ProviderContainer& container, std::string clientId,
                             std::string login, std::string password) {
  auto api = container.read(billingApiServiceProvider);
  // An empty login field is sent as no username at all rather than as an empty string, so ""
  // becomes nullopt while "ann" is passed on as it is.
  std::optional<std::string> username;
  if (!login.empty()) username = login;
  LinkIdentityResult result = co_await api->createAccount(clientId, password, username);
  co_await storeSignIn(container, result.accountEmail, result.accessToken, result.refreshToken,
                       password, false, false);
  co_return result.accountEmail;
}

// The service's failure when it says the device belongs to another account.
std::optional<std::string> boundDetail(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const BillingApiException& e) {
    if (isBoundToOtherAccount(e)) return e.detail;
  } catch (...) {
  }
  return std::nullopt;
}

// The two fields as tiles for a remote control. A new password clears the message when
// `passwordClears`; otherwise the dialog only redraws.
ui::Widgets tvFields(const std::shared_ptr<TwoFields>& fields,
                     ui::LocalState<std::optional<std::string>>& message,
                     const std::string& loginLabel, const std::string& passwordLabel,
                     bool passwordClears) {
  // Unlike the ordinary text fields, these tiles have no controller: they get the current text at
  // build time and report edits through onChanged. Each edit is therefore written back to the
  // shared fields and followed by a redraw. `message` is held by reference and belongs to the
  // enclosing StatefulBuilder.
  return {TvTextField({.label = loginLabel,
                       .value = fields->login.text(),
                       .onChanged =
                           [fields, &message](const std::string& t) {
                             fields->login.setText(t);
                             // Setting the message to its own value changes nothing in it; the
                             // call is there for the redraw that shows the new text.
                             message.set(*message);
                           },
                       .autofocus = true}),
          TvTextField({.label = passwordLabel,
                       .value = fields->password.text(),
                       .onChanged =
                           [fields, &message, passwordClears](const std::string& t) {
                             fields->password.setText(t);
                             message.set(passwordClears ? std::nullopt : *message);
                           },
                       .obscure = true})};
}

// The confirming button of a credentials dialog: its caption, what pressing it does, and the
// widget key it can be found by.
struct DialogAction {
  std::string label;
  std::function<void()> run;
  std::string key;
};

// A sign-in or create-account dialog around its fields.
ui::WidgetPtr credentialsDialog(std::string title, ui::Widgets children, std::string cancel,
                                const ui::Close<Credentials>& close, DialogAction action) {
  // Cancelling closes the dialog without a value, which reaches the awaiting coroutine as nullopt.
  // The confirming button does not close anything by itself: `action.run` decides whether the
  // input is good enough to close with.
  return ui::AlertDialog(
      {.title = ui::Text(std::move(title)),
       .content = ui::Column({.children = std::move(children),
                              .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                              .mainAxisSize = ui::MainAxisSize::min,
                              .spacing = 8}),
       .actions = {
           ui::TextButton({.onPressed = [close] { close.dismiss(); }, .child = ui::Text(cancel)}),
           ui::FilledButton({.onPressed = std::move(action.run),
                             .child = ui::Text(std::move(action.label)),
                             .key = ui::Key(action.key)})}});
}

ui::WidgetPtr errorLine(ui::BuildContext& context, const std::optional<std::string>& message,
                        double size = 0) {
  // An empty box stands in when there is no message, so the caller can add this line
  // unconditionally and the number of children stays the same between redraws.
  if (!message) return ui::SizedBox();
  // This is a copy, so changing the colour and size below does not touch the theme. A `size` of 0
  // keeps the theme's own font size.
  ui::TextStyle style = ui::Theme::of(context).textTheme.bodySmall;
  style.color = ui::Theme::of(context).colorScheme.error;
  if (size > 0) style.fontSize = size;
  return ui::Text(*message, {.style = style, .key = ui::Key("dialog-message")});
}

}  // namespace

// The status alone is not enough, because account creation also treats 409 as a login that is
// taken. The Russian phrase, meaning "to another account", tells the two apart. It is matched byte
// for byte, so a change in the service's wording or letter case makes this return false.
bool isBoundToOtherAccount(const BillingApiException& e) {
  return e.status == 409 && e.detail.find("другому аккаунту") != std::string::npos;
}

// Expects the repository to have switched slots already; this only makes the rest of the app and
// the screen follow. It does not call end(), so a caller that has called begin() must do that
// itself.
void PremiumScreenState::switchedToExisting(const ui::SafeContext& c) {
  publishActiveSlot(container());
  refresh();
  c.showMessage(c.texts<AppLocalizations>().premiumAccountAlreadyAdded());
}

ui::Task<void> PremiumScreenState::promptLink(ui::SafeContext c,
                                              std::optional<std::string> initialLogin) {
  const auto& texts = c.texts<AppLocalizations>();
  auto chosen = c.showDialog<std::string>(
      [title = texts.premiumLinkQuessaTitle(), body = texts.premiumLinkQuessaBody(),
       byLogin = texts.premiumLoginByLogin(), byLoginSub = texts.premiumLoginByLoginSub(),
       byCode = texts.premiumEnterCode(), byCodeSub = texts.premiumEnterCodeSub()](
          ui::BuildContext&, const ui::Close<std::string>& close) {
        return ui::SimpleDialog(
            {.title = ui::Text(title),
             .options = {ui::Padding(ui::EdgeInsets::symmetric(24, 0),
                                     ui::Text(body, {.style = ui::TextStyle{.fontSize = 13}})),
                         ui::ListTile({.leading = ui::Icon({.name = "login"}),
                                       .title = ui::Text(byLogin),
                                       .subtitle = ui::Text(byLoginSub),
                                       .onTap = [close] { close("login"); }}),
                         ui::ListTile({.leading = ui::Icon({.name = "qr_code"}),
                                       .title = ui::Text(byCode),
                                       .subtitle = ui::Text(byCodeSub),
                                       .onTap = [close] { close("code"); }})}});
      });
  // Dismissing the dialog gives nullopt, which equals neither string, so nothing further happens.
  // The strings passed to `close` must match the ones compared here.
  auto way = co_await std::move(chosen);
  if (way == "login") {
    auto run = loginAsOther(c, std::move(initialLogin));
    co_await std::move(run);
  } else if (way == "code") {
    auto run = linkByCode(c);
    co_await std::move(run);
  }
}

ui::Task<std::optional<Credentials>> PremiumScreenState::promptLogin(ui::SafeContext c,
                                                                     std::string initialLogin) {
  const auto& texts = c.texts<AppLocalizations>();
  // Created outside the builder so that redraws, which run the inner lambda again, keep what has
  // been typed.
  auto fields = std::make_shared<TwoFields>(initialLogin);
  const bool tv = isTv_;
  auto answer = c.showDialog<Credentials>(
      [fields, tv, &texts](ui::BuildContext&, const ui::Close<Credentials>& close) {
        // The state is the error text, with nullopt for none. The captions are copied into the
        // inner lambda because it runs again on each redraw, after the outer one has returned.
        return ui::StatefulBuilder<std::optional<std::string>>(
            std::nullopt,
            [fields, tv, close, title = texts.premiumLoginAsOtherTitle(),
             loginLabel = texts.premiumEmailOrLogin(), loginHelp = texts.premiumLoginHelper(),
             passwordLabel = texts.premiumPasswordField(), scanLabel = texts.premiumScanCode(),
             cancel = texts.miscCancel(), signIn = texts.premiumLogin(),
             needBoth = texts.premiumLoginNeedBoth(), notLoginQr = texts.premiumNotLoginQr(),
             loginOnly = texts.premiumQrScannedLoginOnly()](
                ui::BuildContext& context, ui::LocalState<std::optional<std::string>>& message) {
              // Shared by the button and by the done key of the password field, so both apply the
              // same checks.
              auto submit = [fields, close, &message, needBoth] {
                // Only the login is trimmed. Spaces may be part of a password, so " ann " becomes
                // "ann" while a password of " x" is sent unchanged.
                std::string login(trimText(fields->login.text()));
                const std::string& password = fields->password.text();
                if (!login.empty() && !password.empty()) {
                  close(Credentials{login, password});
                } else {
                  message.set(needBoth);
                }
              };
              auto scan = ui::asyncCallback(context,
                                            [fields, close, &message, notLoginQr,
                                             loginOnly](ui::SafeContext dialog) -> ui::Task<void> {
                                              auto scanning = scanQr(dialog.context());
                                              auto text = co_await std::move(scanning);
                                              // A scan that brings back no text leaves the dialog,
                                              // its fields and any message as they were.
                                              if (!text) co_return;
                                              auto qr = parseLoginQr(*text);
                                              if (!qr) {
                                                message.set(notLoginQr);
                                              } else if (!qr->password.empty()) {
                                                // A code carrying both parts finishes the dialog at
                                                // once, with no further press needed.
                                                close(Credentials{qr->login, qr->password});
                                              } else {
                                                // With a login but no password the dialog stays open
                                                // for the rest. Setting the message also redraws,
                                                // which is how a TV tile, built from the field's
                                                // text, comes to show the scanned login.
                                                fields->login.setText(qr->login);
                                                message.set(loginOnly);
                                                fields->passwordFocus.requestFocus();
                                              }
                                            });
              ui::Widgets children;
              if (tv) {
                // With false, typing a password leaves the current message on screen until a later
                // submit or scan replaces it.
                children = tvFields(fields, message, loginLabel, passwordLabel, false);
              } else {
                children = {
                    ui::TextField(
                        {.controller = &fields->login,
                         .focusNode = &fields->loginFocus,
                         .label = loginLabel,
                         .helper = loginHelp,
                         .keyboard = ui::KeyboardKind::email,
                         .inputAction = ui::InputAction::next,
                         .autofocus = true,
                         .onSubmitted =
                             [fields](const std::string&) { fields->passwordFocus.requestFocus(); },
                         .key = ui::Key("login-field")}),
                    ui::TextField({.controller = &fields->password,
                                   .focusNode = &fields->passwordFocus,
                                   .label = passwordLabel,
                                   .obscure = true,
                                   .keyboard = ui::KeyboardKind::password,
                                   .inputAction = ui::InputAction::done,
                                   .onSubmitted = [submit](const std::string&) { submit(); },
                                   .key = ui::Key("password-field")})};
              }
              children.push_back(ui::TextButton({.onPressed = scan,
                                                 .child = ui::Text(scanLabel),
                                                 .icon = ui::Icon({.name = "qr_code_scanner"})}));
              children.push_back(errorLine(context, *message));
              return credentialsDialog(title, std::move(children), cancel, close,
                                       {signIn, submit, "sign-in"});
            });
      });
  co_return co_await std::move(answer);
}

// Tries the slots already on the device first, then the service. Cancelling the prompt returns
// before begin(), so there is no busy state to undo.
ui::Task<void> PremiumScreenState::loginAsOther(ui::SafeContext c,
                                                std::optional<std::string> initialLogin) {
  auto asked = promptLogin(c, initialLogin.value_or(""));
  auto credentials = co_await std::move(asked);
  if (!credentials) co_return;
  auto [login, password] = *credentials;
  begin();
  auto repo = container().read(routingRepositoryProvider);
  // If a slot already holds this login, switching to it is enough: the service is not asked and
  // the typed password is not used. runToEnd keeps the switch going even if the screen goes away
  // in the middle.
  auto existing = ui::runToEnd(repo->switchToExistingAccountSlot(login));
  const auto existingSlot = co_await existing;
  if (existingSlot) {
    // The early return bypasses the end() at the bottom, so the pair has to be closed here.
    end();
    switchedToExisting(c);
    co_return;
  }
  auto signedIn = ui::runToEnd(signInWithPassword(container(), clientId(), login, password));
  // C++ does not allow co_await inside a catch handler, and reporting a failure awaits a dialog.
  // The exception is therefore kept here and handled after the try block. The other sign-in
  // methods below do the same.
  std::exception_ptr failure;
  try {
    std::string email = co_await signedIn;
    refresh();
    c.showMessage(c.texts<AppLocalizations>().premiumLoggedIn(email));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The bound-device case is tested first because its dialog offers a way to recover, while the
    // general one only shows a text. A failure for which errText has no text is shown with an
    // empty one.
    if (auto bound = boundDetail(failure)) {
      auto shown = showBoundDeviceDialog(c, *bound);
      co_await std::move(shown);
    } else {
      auto shown = showLoginError(c, errText(failure, c.texts<AppLocalizations>()).value_or(""));
      co_await std::move(shown);
    }
  }
  // Reached only after an error dialog has been closed, so the screen's busy state lasts as long
  // as that dialog is open.
  end();
}

ui::Task<void> PremiumScreenState::linkByCode(ui::SafeContext c) {
  const auto& texts = c.texts<AppLocalizations>();
  auto asked = promptText(c, texts.premiumCodeFromQuessa());
  auto code = co_await std::move(asked);
  // A cancelled prompt and an empty code are treated alike: no call to the service and no message.
  if (!code || code->empty()) co_return;
  begin();
  auto linked = ui::runToEnd(signInWithCode(container(), clientId(), *code));
  std::exception_ptr failure;
  try {
    auto [email, existing] = co_await linked;
    // signInWithCode has already made the other slot active here. The co_return skips the closing
    // end(), hence the call in this branch.
    if (existing) {
      end();
      switchedToExisting(c);
      co_return;
    }
    refresh();
    c.showMessage(texts.premiumLinkedToQuessa(email));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // For a code, 404 is the status that gets the "invalid code" text; the rest goes through the
    // general handling in reportFailure.
    auto reported = reportFailure(c, failure, 404, texts.premiumInvalidCode());
    co_await std::move(reported);
  }
  end();
}

// `status` is the one code whose meaning the caller knows, and `text` is what to say for it.
// `failure` must not be null.
ui::Task<void> PremiumScreenState::reportFailure(ui::SafeContext c, std::exception_ptr failure,
                                                 int status, std::string text) {
  // This test must stay ahead of the status comparison. createAccount passes 409, which a bound
  // device also produces: a 409 with the bound-account phrase opens the recovery dialog, a 409
  // without it shows `text`, and a 500 falls through to fail().
  if (auto bound = boundDetail(failure)) {
    auto shown = showBoundDeviceDialog(c, *bound);
    co_await std::move(shown);
  } else if (statusOf(failure) == status) {
    failWith(std::move(text));
  } else {
    fail(failure, c);
  }
}

ui::Task<void> PremiumScreenState::openQrLink(ui::SafeContext c, QrLinkMode mode) {
  // The app:: qualifier is needed: inside this class the plain name means this method, which would
  // hide the free function that does the pairing.
  auto paired = app::openQrLink(c, mode);
  auto login = co_await std::move(paired);
  // Pairing that ends without a login leaves the account state alone.
  if (!login) co_return;
  auto applied = applyLogin(c, std::move(*login));
  co_await std::move(applied);
}

// Takes a login the service has already granted, so what remains is to choose between an existing
// slot and storing it in the active one.
ui::Task<void> PremiumScreenState::applyLogin(ui::SafeContext c, AppLoginResult result) {
  auto repo = container().read(routingRepositoryProvider);
  auto existing = ui::runToEnd(repo->switchToExistingAccountSlot(result.accountEmail));
  const auto existingSlot = co_await existing;
  // The granted tokens are dropped here in favour of what the existing slot holds. begin() has not
  // been called yet, so unlike in loginAsOther no end() is due.
  if (existingSlot) {
    switchedToExisting(c);
    co_return;
  }
  begin();
  // Pairing supplies no password, so nullopt leaves the slot's stored one as it is. The join mark
  // and the profile refresh are both asked for, as in a password sign-in.
  auto stored = ui::runToEnd(storeSignIn(container(), result.accountEmail, result.accessToken,
                                         result.refreshToken, std::nullopt, true, true));
  std::exception_ptr failure;
  try {
    co_await stored;
    refresh();
    c.showMessage(c.texts<AppLocalizations>().premiumLoggedIn(result.accountEmail));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The text is the exception's own what(), and stays empty for something not derived from
    // std::exception.
    std::string text;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
    }
    auto shown = showLoginError(c, text);
    co_await std::move(shown);
  }
  end();
}

ui::Task<void> PremiumScreenState::createAccount(ui::SafeContext c) {
  auto api = container().read(billingApiServiceProvider);
  auto suggesting = ui::runToEnd(api->suggestLogin());
  std::string suggestion;
  // The suggestion is a convenience only. If the service cannot give one, the error is swallowed
  // and the dialog opens with an empty login field.
  try {
    suggestion = co_await suggesting;
  } catch (...) {
  }
  auto asked = promptCreateAccount(c, suggestion);
  auto credentials = co_await std::move(asked);
  if (!credentials) co_return;
  // Called after the dialog rather than before it, so that cancelling needs no matching end().
  begin();
  const auto& texts = c.texts<AppLocalizations>();
  auto created =
      ui::runToEnd(signUp(container(), clientId(), credentials->first, credentials->second));
  std::exception_ptr failure;
  try {
    std::string email = co_await created;
    refresh();
    c.showMessage(texts.premiumAccountCreated(email));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Here 409 means the login is taken, unless the detail says the device is bound to another
    // account, which reportFailure checks first.
    auto reported = reportFailure(c, failure, 409, texts.premiumLoginTaken());
    co_await std::move(reported);
  }
  end();
}

ui::Task<std::optional<Credentials>> PremiumScreenState::promptCreateAccount(
    ui::SafeContext c, std::string suggestedLogin) {
  const auto& texts = c.texts<AppLocalizations>();
  auto fields = std::make_shared<TwoFields>(suggestedLogin);
  const bool tv = isTv_;
  auto answer = c.showDialog<Credentials>(
      [fields, tv, &texts](ui::BuildContext&, const ui::Close<Credentials>& close) {
        return ui::StatefulBuilder<std::optional<std::string>>(
            std::nullopt,
            [fields, tv, close, title = texts.premiumCreateAccount(),
             loginLabel = texts.premiumLoginField(), loginHelp = texts.premiumLoginAutoHelper(),
             passwordLabel = texts.premiumPasswordMin8(),
             passwordHelp = texts.premiumPasswordHelper(), cancel = texts.miscCancel(),
             create = texts.fbCreate(), required = texts.premiumPasswordRequired()](
                ui::BuildContext& context, ui::LocalState<std::optional<std::string>>& message) {
              auto submit = [fields, close, &message, required] {
                // Unlike at sign-in, the password is trimmed, and the trimmed text is what gets
                // sent and stored: typing " abcde " creates the account with "abcde".
                std::string password(trimText(fields->password.text()));
                // Length is counted in graphemes after trimming, not in bytes, so a Cyrillic
                // letter that takes two bytes in UTF-8 counts once and surrounding spaces do not
                // count.
                if (ui::graphemeCount(password) >= 4) {
                  // The login may be empty here, which is not an error: signUp then creates the
                  // account without a username.
                  close(Credentials{std::string(trimText(fields->login.text())), password});
                } else {
                  message.set(required);
                }
              };
              ui::Widgets children;
              if (tv) {
                // With true, the next edit of the password removes the complaint about it. It is
                // the only message this dialog sets.
                children = tvFields(fields, message, loginLabel, passwordLabel, true);
                // Only the TV layout needs a separate line for the message. The ordinary layout
                // shows it through the password field's own `error`.
                children.push_back(errorLine(context, *message, 12));
              } else {
                children = {
                    ui::TextField(
                        {.controller = &fields->login,
                         .focusNode = &fields->loginFocus,
                         .label = loginLabel,
                         .helper = loginHelp,
                         .inputAction = ui::InputAction::next,
                         .maxLines = 3,
                         .autofocus = true,
                         .onSubmitted =
                             [fields](const std::string&) { fields->passwordFocus.requestFocus(); },
                         .key = ui::Key("login-field")}),
                    ui::TextField({.controller = &fields->password,
                                   .focusNode = &fields->passwordFocus,
                                   .label = passwordLabel,
                                   .helper = passwordHelp,
                                   .error = *message,
                                   .obscure = true,
                                   .keyboard = ui::KeyboardKind::password,
                                   .inputAction = ui::InputAction::done,
                                   .onSubmitted = [submit](const std::string&) { submit(); },
                                   .key = ui::Key("password-field")})};
              }
              return credentialsDialog(title, std::move(children), cancel, close,
                                       {create, submit, "create"});
            });
      });
  co_return co_await std::move(answer);
}

// Explains that the device is bound, with the service's `detail` worked into the body, and offers
// recovery. The task finishes only when the recovery, if chosen, has finished too.
ui::Task<void> PremiumScreenState::showBoundDeviceDialog(ui::SafeContext c, std::string detail) {
  const auto& texts = c.texts<AppLocalizations>();
  auto chosen = c.showDialog<std::string>(
      [title = texts.premiumBoundDeviceTitle(), body = texts.premiumBoundDeviceBody(detail),
       recover = texts.premiumRecoverAccess(),
       closeLabel = texts.miscClose()](ui::BuildContext&, const ui::Close<std::string>& close) {
        return ui::AlertDialog(
            {.title = ui::Text(title),
             .content = ui::Text(body),
             .actions = {ui::TextButton({.onPressed = [close] { close.dismiss(); },
                                         .child = ui::Text(closeLabel)}),
                         ui::FilledButton({.onPressed = [close] { close("recover"); },
                                           .child = ui::Text(recover),
                                           .autofocus = true})}});
      });
  const auto answer = co_await std::move(chosen);
  // Closing the dialog gives nullopt and ends here; only the "recover" button goes on to contact
  // the service.
  if (answer == "recover") {
    auto run = recoverBoundAccount(c);
    co_await std::move(run);
  }
}

ui::Task<void> PremiumScreenState::recoverBoundAccount(ui::SafeContext c) {
  // When this is reached from a failed sign-in, that method's own begin() is still open, so this
  // pair runs nested inside it.
  begin();
  auto api = container().read(billingApiServiceProvider);
  auto asked = ui::runToEnd(api->recoverBound(clientId()));
  std::optional<RecoverBoundResult> result;
  try {
    result = co_await asked;
  } catch (...) {
    // fail() is not awaited, so it can be called straight from the handler. `result` then stays
    // empty, the dialog below is skipped and end() still runs.
    fail(std::current_exception(), c);
  }
  if (result) {
    const auto& texts = c.texts<AppLocalizations>();
    const std::string masked = result->emailMasked.value_or("");
    // hasEmail is tested first, since without an address emailSent has no bearing. With hasEmail
    // true and emailSent false, the last text is chosen and names the masked address, or an empty
    // string if the service gave none.
    std::string message = !result->hasEmail   ? texts.premiumRecoverNoEmail()
                          : result->emailSent ? texts.premiumRecoverEmailSent(masked)
                                              : texts.premiumRecoverEmailUnavailable(masked);
    auto shown = c.showDialog<bool>([title = texts.premiumRecoverTitle(), message,
                                     ok = texts.premiumOk()](ui::BuildContext&,
                                                             const ui::Close<bool>& close) {
      return ui::AlertDialog({.title = ui::Text(title),
                              .content = ui::Text(message),
                              .actions = {ui::FilledButton({.onPressed = [close] { close(true); },
                                                            .child = ui::Text(ok),
                                                            .autofocus = true})}});
    });
    // The answer is ignored; waiting for it only holds back end() until the dialog is closed.
    co_await std::move(shown);
  }
  end();
}

}  // namespace app
