/*
 * Resets an account password in two steps on one page: sendLink() has the service mail a code, and
 * reset() sends that code with a new password, then stores the password on the device and closes
 * the page. Both check their input first and report problems through fail(). Only then do they
 * call startRequest(), which sets busy_ and so locks the fields and buttons until the spawned task
 * has an outcome. The steps are independent, so a user who already has a code can go straight to
 * the second.
 */
#include "app/features/premium/reset_password_screen.h"

#include <memory>

#include "app/core/network/billing_api_service.h"
#include "app/core/util/text.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/router/navigator.h"
#include "ui/screen/spawn_for.h"
#include "ui/state/provider_container.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

// Checked here only for length; the service judges the rest.
constexpr std::size_t kMinPasswordLength = 4;

// Counts UTF-8 code points rather than bytes by skipping continuation bytes, whose top two bits
// are 10. "é" is C3 A9: C3 counts, A9 masks to 80 and doesn't, so the result is 1.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

class Screen : public ui::ConsumerStatefulWidget {
 public:
  explicit Screen(std::optional<std::string> token) : token(std::move(token)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::optional<std::string> token;
};

class ScreenState : public ui::ConsumerState<Screen> {
 public:
  // The fields are filled once, here, so nothing later overwrites what the user types.
  void initState() override {
    if (auto email = ref().read(routingRepositoryProvider)->getAccountEmail()) {
      email_.setText(*email);
    }
    // An empty token counts as no token, and the user pastes the code from the mail instead.
    if (widget().token && !widget().token->empty()) code_.setText(*widget().token);
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    // While busy_ is set the fields are disabled and the buttons have no handler, so a second
    // request can't be started from them.
    ui::Widgets items{
        ui::Text(t.familyResetStep1()),
        ui::TextField({.controller = &email_,
                       .label = t.familyAccountEmail(),
                       .keyboard = ui::KeyboardKind::email,
                       .enabled = !busy_,
                       .key = ui::Key("reset-email")}),
        ui::FilledButton(
            {.onPressed = busy_ ? nullptr : std::function<void()>([this] { sendLink(); }),
             .child = ui::Text(t.familySendEmail()),
             .icon = ui::Icon({.name = "mail"}),
             .autofocus = true,
             .key = ui::Key("reset-send")}),
        ui::Divider(),
        ui::Text(t.familyResetStep2()),
        ui::TextField({.controller = &code_,
                       .label = t.familyCodeFromEmail(),
                       .enabled = !busy_,
                       .key = ui::Key("reset-code")}),
        ui::TextField({.controller = &password_,
                       .label = t.familyNewPassword(),
                       .obscure = true,
                       .enabled = !busy_,
                       .key = ui::Key("reset-password")}),
        ui::FilledButton({.onPressed = busy_ ? nullptr : std::function<void()>([this] { reset(); }),
                          .child = ui::Text(t.familyChangePassword()),
                          .icon = ui::Icon({.name = "lock_reset"}),
                          .key = ui::Key("reset-change")})};
    // Both messages can be visible together: after a mail was sent, a failed input check adds its
    // error below the confirmation, because fail() leaves info_ in place.
    if (info_) items.push_back(ui::Text(*info_, {.key = ui::Key("reset-info")}));
    if (error_) {
      items.push_back(ui::Text(*error_, {.style = ui::TextStyle{.color = theme.colorScheme.error},
                                         .key = ui::Key("reset-error")}));
    }
    items.push_back(ui::Text(t.familyResetNote(), {.style = theme.textTheme.bodySmall}));
    return ui::Scaffold({.appBar = ui::AppBar({.title = ui::Text(t.familyResetTitle())}),
                         .body = ui::SingleChildScrollView(
                             {.child = ui::Column(ui::FlexArgs{
                                  .children = std::move(items),
                                  .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                  .spacing = 12}),
                              .padding = ui::EdgeInsets::all(16)}),
                         .key = ui::Key("page:/reset-password")});
  }

 private:
  const AppLocalizations& texts() { return *ui::Localizations::of<AppLocalizations>(context()); }

  // For input checks made before startRequest(), which is why it doesn't touch busy_.
  void fail(std::string error) {
    setState([&] { error_ = std::move(error); });
  }

  // Call it only once the input has passed its checks. From then on the caller's task must clear
  // busy_ on success and on failure, or the form stays locked.
  void startRequest() {
    setState([this] {
      busy_ = true;
      error_.reset();
      info_.reset();
    });
  }

  void sendLink() {
    // Trimming removes blanks picked up when pasting, and an address of blanks alone is treated as
    // missing.
    std::string email(trimText(email_.text()));
    if (email.empty()) return fail(texts().familyEnterEmail());
    startRequest();
    // The address is copied into the task, which continues after this method has returned.
    ui::spawnFor(*this, [this, email](ui::SafeContext c) -> ui::Task<void> {
      std::optional<std::string> error;
      try {
        co_await c.read(billingApiServiceProvider)->forgotPassword(email);
      } catch (const std::exception& e) {
        error = e.what();
      }
      // The outcome and the end of the busy state go into one update, so the form is unlocked
      // together with its message.
      setState([&] {
        if (error) {
          error_ = std::move(error);
        } else {
          info_ = c.texts<AppLocalizations>().familyResetEmailSent();
        }
        busy_ = false;
      });
    });
  }

  void reset() {
    std::string code(trimText(code_.text()));
    // The trimmed password is the one measured, sent and stored. Three letters with blanks around
    // them count as 3 and are refused.
    std::string password(trimText(password_.text()));
    if (code.empty()) return fail(texts().familyPasteCode());
    if (characters(password) < kMinPasswordLength) return fail(texts().familyPasswordMin8());
    startRequest();
    // The new password is stored on this device even when the page closes meanwhile.
    auto done = ui::runToEnd(
        changePassword(ui::ProviderScope::containerOf(context()), std::move(code), password));
    // This task only waits for the outcome to show it on the page; the change itself is run by
    // runToEnd() and doesn't depend on it.
    ui::spawnFor(*this, [this, done](ui::SafeContext c) -> ui::Task<void> {
      std::optional<std::string> error;
      try {
        co_await done;
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (!error) {
        c.showMessage(c.texts<AppLocalizations>().familyPasswordChanged());
        // The page may stay open after this call, so the update below unlocks the form on success
        // as well.
        ui::Navigator::of(c.context()).maybePop();
      }
      setState([&] {
        error_ = std::move(error);
        busy_ = false;
      });
    });
  }

  // Static and given the container, because it may outlive the page and so must not touch the
  // page's state.
  static ui::Task<void> changePassword(ui::ProviderContainer& container, std::string code,
                                       std::string password) {
    co_await container.read(billingApiServiceProvider)->resetPassword(code, password);
    // Reached only when the service has accepted the change; if it refuses, the exception skips
    // this line and the stored password stays as it was.
    co_await container.read(routingRepositoryProvider)->setAccountPassword(password);
  }

  ui::TextEditingController email_;
  ui::TextEditingController code_;
  ui::TextEditingController password_;
  bool busy_ = false;
  std::optional<std::string> info_;
  std::optional<std::string> error_;
};

// Defined down here because ScreenState has to be complete before it can be created.
std::unique_ptr<ui::StateBase> Screen::createState() const {
  return std::make_unique<ScreenState>();
}

}  // namespace

ui::WidgetPtr ResetPasswordScreen(std::optional<std::string> token) {
  return std::make_shared<Screen>(std::move(token));
}

}  // namespace app
