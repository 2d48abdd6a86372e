// A core for the end-to-end test of the home screen: the app's real home layout and floating
// VPN button in the app's theme, over the core's own VPN side on the program's channels and a
// loopback stand-in of the service. It stands in for the app's entry. Arguments:
//   --report=PATH  lines "client ID", "primary RRGGBB", "tonal RRGGBB", "state NAME" for every
//                  tunnel state, "busy true|false" for every change of the busy flag and
//                  "start N" for every "startVpn" passed on
//   --dark         the dark theme instead of the light one
// Each "startVpn" is held back for five seconds before it goes to the program, so that the test
// sees the controls while a connect runs.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/core/models/server.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/core_entry.h"
#include "app/features/home/floating_vpn_button.h"
#include "app/features/home/home_layout.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/service_api.h"
#include "app/theme.h"
#include "core_report.h"
#include "core_vpn_side.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/channels/standard_codec.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/router/router.h"
#include "ui/state/provider_container.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/view.h"

namespace {

using namespace std::chrono_literals;

void report(const std::string& line) { core_report::line(line); }

std::string rgb(ui::Color color) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", unsigned(color.argb & 0xFFFFFF));
  return text;
}

// Holds each "startVpn" back for five seconds and counts them; everything else passes at once.
class HoldingMessenger final : public ui::BinaryMessenger {
 public:
  explicit HoldingMessenger(ui::BinaryMessenger& inner) : inner_(inner) {}

  void send(const std::string& channel, ui::Bytes message, Reply onReply) override {
    if (channel == "skelvan/vpn" && ui::decodeMethodCall(message).method == "startVpn") {
      report("start " + std::to_string(++starts_));
      ui::spawn(passLater(channel, std::move(message), std::move(onReply)));
      return;
    }
    inner_.send(channel, std::move(message), std::move(onReply));
  }
  void setMessageHandler(const std::string& channel, MessageHandler handler) override {
    inner_.setMessageHandler(channel, std::move(handler));
  }

 private:
  ui::Task<void> passLater(std::string channel, ui::Bytes message, Reply onReply) {
    co_await ui::delay(5s);
    inner_.send(channel, std::move(message), std::move(onReply));
  }

  ui::BinaryMessenger& inner_;
  int starts_ = 0;
};

struct HomeSide {
  HomeSide(ui::BinaryMessenger& programSide, const std::string& dir)
      : messenger(programSide), parts(messenger, dir + "/settings.json") {}

  HoldingMessenger messenger;
  test_support::FakeBillingService service;
  e2e::VpnSideParts parts;
  ui::ProviderContainer container{parts.overrides({
      app::billingApiServiceProvider.overrideWith(
          [this](ui::Ref&) { return app::testing::apiOf(service); }),
      // No release is newer: the vendor's site is not asked.
      app::updateCheckProvider.overrideWith(
          [](ui::Ref&) -> ui::Task<app::UpdateCheck> { co_return app::UpdateCheck{}; }),
  })};
  ui::Router router{ui::RouterConfig{.routes = {{"/", [](ui::BuildContext&, const ui::RouteState&) {
                                                   return app::FloatingButtonOverlay(
                                                       app::HomeLayout());
                                                 }}}}};
  ui::ProviderSubscription states;
  ui::ProviderSubscription busy;
};

ui::Task<void> prepare(HomeSide& side) {
  app::Server server = e2e::testServer();
  co_await side.container.read(app::serversProvider.notifier())->add(server);
  co_await side.container.read(app::defaultServerIdProvider.notifier())->set(server.id());
  co_await side.container.read(app::floatingButtonProvider.notifier())->set(true);
  report("client " + side.parts.repo->getOrCreateClientId());
  auto reportState = [](const ui::AsyncValue<app::VpnState>& status) {
    if (const app::VpnState* state = status.valueOrNull()) {
      report("state " + std::string(app::vpnStateName(*state)));
    }
  };
  // The screen may have seen the first state already.
  reportState(side.container.read(app::vpnStatusProvider));
  side.states = side.container.listen(
      app::vpnStatusProvider,
      [reportState](const auto*, const ui::AsyncValue<app::VpnState>& next) { reportState(next); });
  side.busy = side.container.listen(app::vpnBusyProvider, [](const bool*, const bool& next) {
    report(next ? "busy true" : "busy false");
  });
}

}  // namespace

void app::coreMain(const CoreHost& host) {
  bool dark = false;
  std::string reportPath;
  for (const std::string& arg : host.arguments) {
    if (arg.rfind("--report=", 0) == 0) reportPath = arg.substr(9);
    if (arg == "--dark") dark = true;
  }
  core_report::setPath(reportPath);
  const std::string dir = reportPath.substr(0, reportPath.rfind('/'));
  // Lives as long as the process, like the core's own objects.
  auto* side = new HomeSide(host.messenger, dir);
  const ui::ThemeData theme = dark ? AppTheme::dark() : AppTheme::light();
  report("primary " + rgb(theme.colorScheme.primary));
  report("tonal " + rgb(theme.colorScheme.secondaryContainer));
  ui::spawn(prepare(*side));
  host.view.runApp(std::make_shared<ui::ProviderScope>(
      side->container, ui::App({.title = "Orvandel Connect",
                                .theme = AppTheme::light(),
                                .darkTheme = AppTheme::dark(),
                                .themeMode = dark ? ui::ThemeMode::dark : ui::ThemeMode::light,
                                .locale = ui::Locale{"en", ""},
                                .delegates = {std::make_shared<AppLocalizationsDelegate>()},
                                .router = &side->router})));
}
