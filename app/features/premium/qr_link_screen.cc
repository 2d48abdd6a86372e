/*
 * Fetches a short-lived pairing code, draws it as a QR code and asks the service about it until
 * there is an outcome. newCode() requests the code and then starts two timers: one calls
 * pollOnce() every two seconds, the other counts the remaining seconds down in onTick(). A poll
 * can end in a login that closes the page, a result, an error or a fresh code, and each of these
 * stops the timers first. qrPage() decides what to draw from which of code_, error_ and result_ is
 * set.
 */
#include "app/features/premium/qr_link_screen.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/core/network/billing_api_service.h"
#include "app/core/util/device_name.h"
#include "app/features/premium/credential_qr.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/time.h"
#include "ui/router/navigator.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using namespace std::chrono_literals;

class Screen : public ui::ConsumerStatefulWidget {
 public:
  explicit Screen(QrLinkMode mode) : mode(mode) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  QrLinkMode mode;
};

class ScreenState : public ui::ConsumerState<Screen> {
 public:
  void initState() override { newCode(); }
  // The timer callbacks capture this, so both timers must be cancelled before the state goes away.
  void dispose() override { stopWaiting(); }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const bool signIn = widget().mode == QrLinkMode::signIn;
    return ui::Scaffold(
        {.appBar = ui::AppBar(
             {.title = ui::Text(signIn ? t.qrLinkTitleSignIn() : t.qrLinkTitleAddDevice())}),
         .body = qrPage(context, t)});
  }

 private:
  ui::WidgetPtr qrPage(ui::BuildContext& context, const AppLocalizations& t) {
    const auto& theme = ui::Theme::of(context);
    const auto& scheme = theme.colorScheme;
    ui::TextStyle hint = theme.textTheme.bodySmall.merge(ui::TextStyle{.color = scheme.outline});
    ui::Widgets items{
        ui::Text(widget().mode == QrLinkMode::signIn ? t.qrLinkHintShowSignIn()
                                                     : t.qrLinkHintShowAddDevice(),
                 {.style = theme.textTheme.bodyMedium, .textAlign = ui::TextAlign::center})};
    // The order of these tests matters. pollOnce() sets a result or a rejection without clearing
    // code_, so the code has to come last or it would stay on screen after pairing has ended.
    if (result_) {
      items.push_back(
          resultBox(*result_, scheme.primaryContainer, scheme.onPrimaryContainer, "qr-result"));
    } else if (error_) {
      items.push_back(
          resultBox(*error_, scheme.errorContainer, scheme.onErrorContainer, "qr-error"));
    } else if (!code_) {
      items.push_back(ui::CircularProgressIndicator({.key = ui::Key("qr-waiting")}));
    } else {
      // The box is white in every theme, which keeps the contrast around the dark modules that a
      // scanner needs.
      items.push_back(ui::Box({.child = CredentialQrCode(code_->payload, ui::Key("pairing-qr")),
                               .color = ui::Color(0xFFFFFFFF),
                               .radius = 12}));
      items.push_back(ui::Text(t.qrLinkExpiresIn(secondsLeft_), {.style = hint}));
    }
    // The button is offered only when the page is at rest; a live code is renewed without it.
    if (result_ || error_) {
      items.push_back(ui::OutlinedButton({.onPressed =
                                              [this] {
                                                // newCode() leaves result_ alone, so it is cleared
                                                // here; otherwise the old result would hide the new
                                                // code.
                                                setState([this] {
                                                  result_.reset();
                                                  error_.reset();
                                                });
                                                newCode();
                                              },
                                          .child = ui::Text(t.qrLinkNewCode()),
                                          .key = ui::Key("qr-new-code")}));
    }
    items.push_back(
        ui::Text(t.qrLinkNoCamera(), {.style = hint, .textAlign = ui::TextAlign::center}));
    return ui::SingleChildScrollView(
        {.child = ui::Column(ui::FlexArgs{.children = std::move(items), .spacing = 16}),
         .padding = ui::EdgeInsets::all(24)});
  }

  static ui::WidgetPtr resultBox(const std::string& text, ui::Color fill, ui::Color ink,
                                 const char* key) {
    return ui::Box({.child = ui::Text(text, {.style = ui::TextStyle{.color = ink}}),
                    .color = fill,
                    .radius = 12,
                    .padding = ui::EdgeInsets::all(16),
                    .key = ui::Key(key)});
  }

  // May be called at any time, also before a timer was ever started, as the first newCode() does.
  void stopWaiting() {
    poll_.cancel();
    countdown_.cancel();
    poll_ = {};
    countdown_ = {};
  }

  // Dropping the old code at once brings up the spinner and makes late poll answers about it fail
  // the comparison in pollOnce(). With the timers stopped, no poll goes out until the new code has
  // arrived.
  void newCode() {
    stopWaiting();
    setState([this] {
      code_.reset();
      error_.reset();
    });
    ui::spawnFor(*this, [this, mode = widget().mode](ui::SafeContext c) -> ui::Task<void> {
      const std::string clientId = c.read(routingRepositoryProvider)->getOrCreateClientId();
      auto api = c.read(billingApiServiceProvider);
      std::optional<AppLinkCode> code;
      std::optional<std::string> error;
      try {
        if (mode == QrLinkMode::addDevice) {
          code = co_await api->linkOffer(clientId);
        } else {
          std::string name = co_await deviceName(c, clientId);
          code = co_await api->linkRequest(clientId, std::move(name));
        }
      } catch (const BillingApiException& e) {
        // A refusal by the service is shown in its own words; other failures are wrapped in a
        // localised sentence below.
        error = e.detail;
      } catch (const std::exception& e) {
        error = c.texts<AppLocalizations>().qrLinkCodeFailed(e.what());
      }
      // No timer is started after a failure, so the page waits for the user to ask again.
      if (error) {
        setState([&] { error_ = std::move(error); });
        co_return;
      }
      setState([&] {
        // With a lifetime of 120 the first tick shows 119, and the 120th reaches 0 and asks for a
        // new code.
        secondsLeft_ = std::int64_t(code->expiresIn.count());
        code_ = std::move(code);
      });
      // Another request may have started timers meanwhile; only this code's run on.
      stopWaiting();
      poll_ = ui::Timer::periodic(2s, [this] { pollOnce(); });
      countdown_ = ui::Timer::periodic(1s, [this] { onTick(); });
    });
  }

  // A missing user name must not prevent signing in, so a failed platform call falls back to a
  // name made from the client id alone. The arguments are taken by value because they are needed
  // after the await.
  static ui::Task<std::string> deviceName(ui::SafeContext c, std::string clientId) {
    try {
      auto userName = co_await c.read(vpnPlatformChannelProvider)->getSystemUserName();
      co_return pickDeviceName(clientId, userName);
    } catch (const std::exception&) {
    }
    co_return defaultDeviceName(clientId);
  }

  void onTick() {
    // The clamp keeps a lifetime of zero or less from counting into negatives: the first tick
    // gives 0 and renews the code.
    setState([this] { secondsLeft_ = std::max<std::int64_t>(0, secondsLeft_ - 1); });
    if (secondsLeft_ == 0) newCode();
  }

  // Answers are applied only while their code is the one shown: an answer about a code already
  // replaced says nothing about the new one.
  void pollOnce() {
    if (!code_) return;
    // The code is copied into the task because code_ may be cleared or replaced while the answer
    // is awaited.
    ui::spawnFor(*this, [this, code = *code_](ui::SafeContext c) -> ui::Task<void> {
      AppLinkPoll answer;
      try {
        answer = co_await c.read(billingApiServiceProvider)->linkPoll(code.code, code.secret);
      } catch (const std::exception&) {
        // A failed poll is dropped silently; the timer asks again in two seconds, and the
        // countdown still limits the wait.
        co_return;
      }
      if (!code_ || code_->code != code.code || code_->secret != code.secret) co_return;
      // The login is checked before the status, so an answer that carries one closes the page even
      // if it still says "pending".
      if (answer.login) {
        stopWaiting();
        c.pop(std::move(*answer.login));
        co_return;
      }
      const auto& t = c.texts<AppLocalizations>();
      // A status not listed here changes nothing, and polling goes on.
      if (answer.status == "used") {
        stopWaiting();
        setState([&] {
          result_ = answer.deviceName.empty() ? t.qrLinkConnectedUnnamed()
                                              : t.qrLinkConnected(answer.deviceName);
        });
      } else if (answer.status == "rejected") {
        stopWaiting();
        setState([&] { error_ = t.qrLinkRejectedOnOther(); });
      } else if (answer.status == "expired") {
        newCode();
      }
    });
  }

  // Empty from the start of newCode() until a code arrives, and after a failed request.
  std::optional<AppLinkCode> code_;
  ui::Timer poll_;
  ui::Timer countdown_;
  std::int64_t secondsLeft_ = 0;
  std::optional<std::string> error_;
  // Set only when the other device has used the code; error_ holds both failed requests and
  // rejections.
  std::optional<std::string> result_;
};

std::unique_ptr<ui::StateBase> Screen::createState() const {
  return std::make_unique<ScreenState>();
}

}  // namespace

ui::WidgetPtr QrLinkScreen(QrLinkMode mode) { return std::make_shared<Screen>(mode); }

ui::Task<std::optional<AppLoginResult>> openQrLink(const ui::SafeContext& context,
                                                   QrLinkMode mode) {
  // The close callback is not needed, since pollOnce() pops the page with the login itself.
  return context.pushPage<AppLoginResult>(
      [mode](ui::BuildContext&, const ui::Close<AppLoginResult>&) { return QrLinkScreen(mode); });
}

}  // namespace app
