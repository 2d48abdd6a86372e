/*
 * Confirms a login or a contact change with a token and shows progress, then success or the error.
 * After the first frame confirm() picks one of two coroutines, which call the service and then
 * refresh the affected providers. show() waits for the result and turns it into the status and
 * message that build() draws. The work is started apart from the page, so closing the page does
 * not cut it short.
 */
#include "app/features/premium/confirm_login_screen.h"

#include <memory>

#include "app/core/network/billing_api_service.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/screen/spawn_for.h"
#include "ui/state/provider_container.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

enum class Status { pending, ok, err };

// The token and the kind of confirmation are fixed at creation; the state reads both once, when
// confirm() runs.
class Screen : public ui::ConsumerStatefulWidget {
 public:
  Screen(std::optional<std::string> token, bool contactChange)
      : token(std::move(token)), contactChange(contactChange) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::optional<std::string> token;
  bool contactChange;
};

class ScreenState : public ui::ConsumerState<Screen> {
 public:
  void initState() override {
    // confirm() looks up texts and the provider container through the context and may call
    // setState at once, so it waits until the first frame is built.
    ui::addPostFrameCallback(*this, [this] { confirm(); });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& scheme = ui::Theme::of(context).colorScheme;
    ui::WidgetPtr mark;
    switch (status_) {
      case Status::pending:
        mark = ui::CircularProgressIndicator();
        break;
      case Status::ok:
        mark = ui::Icon({.name = "check_circle",
                         .size = 64.0,
                         .color = ui::Color(0xFF43A047),
                         .key = ui::Key("confirm-ok")});
        break;
      case Status::err:
        mark = ui::Icon(
            {.name = "error", .size = 64.0, .color = scheme.error, .key = ui::Key("confirm-err")});
        break;
    }
    // The button is there in every status, so the user can leave while the request is still
    // running. The page key tells the two uses of this screen apart.
    return ui::Scaffold(
        {.appBar = ui::AppBar({.title = ui::Text(t.familyConfirmLoginTitle())}),
         .body = ui::Center(ui::Padding(
             ui::EdgeInsets::all(24),
             ui::Column(ui::FlexArgs{
                 .children = {mark,
                              ui::Text(message_, {.textAlign = ui::TextAlign::center,
                                                  .key = ui::Key("confirm-message")}),
                              ui::FilledButton({.onPressed = [this] { goToAccount(); },
                                                .child = ui::Text(t.familyGoToAccount()),
                                                .autofocus = true,
                                                .key = ui::Key("confirm-go")})},
                 .mainAxisAlignment = ui::MainAxisAlignment::center,
                 .mainAxisSize = ui::MainAxisSize::min,
                 .spacing = 16}))),
         .key = ui::Key(widget().contactChange ? "page:/confirm-contact" : "page:/confirm-login")});
  }

 private:
  void goToAccount() { ui::SafeContext(context()).go("/premium"); }

  // The confirmation and what follows it in the store run to their end even when the page
  // closes meanwhile; only the page's own update is dropped then.
  void confirm() {
    const auto& token = widget().token;
    // A missing and an empty token are treated alike: the error appears at once and no request is
    // sent.
    if (!token || token->empty()) {
      const auto& t = *ui::Localizations::of<AppLocalizations>(context());
      setState([&] {
        status_ = Status::err;
        message_ = t.familyNoToken();
      });
      return;
    }
    auto& container = ui::ProviderScope::containerOf(context());
    if (widget().contactChange) {
      // runToEnd owns the request, and show() only watches its future. Awaiting the coroutine
      // directly in the page's task would tie the store updates to the page's lifetime.
      show(ui::runToEnd(confirmContact(container, *token)),
           [](const AppLocalizations& t, const ContactChangeOutcome& outcome) {
             // A contact change may need a second confirmation. If it is not applied yet, the
             // message names the address still awaited, or a general phrase when the service gives
             // none.
             if (outcome.applied) return t.familyEmailChanged(outcome.contactEmail.value_or(""));
             return t.familyConfirmedNeedOther(outcome.waitingFor.value_or(t.familySecondEmail()));
           });
    } else {
      show(ui::runToEnd(confirmLogin(container, *token)),
           [](const AppLocalizations& t, const std::optional<std::string>& email) {
             return t.familyLoginConfirmed(email.value_or(""));
           });
    }
  }

  // Shared by both kinds of confirmation: T is the result, and describe makes the success text
  // from it. The future and describe are captured by value because confirm() returns before the
  // result arrives.
  template <class T, class Describe>
  void show(ui::Future<T> outcome, Describe describe) {
    ui::spawnFor(*this, [this, outcome, describe](ui::SafeContext c) -> ui::Task<void> {
      Status status = Status::ok;
      std::string message;
      try {
        T value = co_await outcome;
        // Texts are looked up after the wait, through the page's guarded context, and not held
        // across it.
        message = describe(c.texts<AppLocalizations>(), value);
      } catch (const std::exception& e) {
        // A failed request and a failed store update both end here, and the exception's own text
        // becomes the message.
        status = Status::err;
        message = e.what();
      }
      setState([&] {
        status_ = status;
        message_ = std::move(message);
      });
    });
  }

  // The token is taken by value, so the coroutine keeps its own copy once the page and its widget
  // are gone. The container is held by reference and must outlive the call.
  static ui::Task<ContactChangeOutcome> confirmContact(ui::ProviderContainer& container,
                                                       std::string token) {
    auto api = container.read(billingApiServiceProvider);
    ContactChangeOutcome outcome = co_await api->confirmContactChange(token);
    // Reached only if the service accepted the token; an exception leaves the cached account as it
    // was. It runs even when the change still awaits another confirmation.
    invalidateActiveAccount(container);
    co_return outcome;
  }

  static ui::Task<std::optional<std::string>> confirmLogin(ui::ProviderContainer& container,
                                                           std::string token) {
    auto api = container.read(billingApiServiceProvider);
    std::optional<std::string> email = co_await api->confirmLogin(token);
    // Stored before the invalidation, so that whatever reloads the account finds the new e-mail in
    // place. Without an e-mail in the reply, the stored one is kept.
    if (email) co_await container.read(routingRepositoryProvider)->setAccountEmail(email);
    invalidateActiveAccount(container);
    // A login can also change this device's standing, so its status is reloaded as well; a contact
    // change skips this.
    container.invalidate(deviceStatusProvider);
    co_return email;
  }

  Status status_ = Status::pending;
  // Empty while the status is pending, so just the spinner and the button are visible.
  std::string message_;
};

std::unique_ptr<ui::StateBase> Screen::createState() const {
  return std::make_unique<ScreenState>();
}

}  // namespace

// A null token is allowed and leads to the error view, so a caller can pass on a link's parameter
// unchecked.
ui::WidgetPtr ConfirmLoginScreen(std::optional<std::string> token, bool contactChange) {
  return std::make_shared<Screen>(std::move(token), contactChange);
}

}  // namespace app
