#include "app/app.h"

#include "app/app_links.h"
#include "app/core/diagnostics/ui_self_heal_scope.h"
#include "app/core/i18n/app_locale_notifier.h"
#include "app/core/i18n/app_locales.h"
#include "app/features/app_lock/app_lock_gate.h"
#include "app/features/app_lock/app_lock_settings_screen.h"
#include "app/features/fileserver/ignore_rules_screen.h"
#include "app/features/folder_browser/folder_browser_screen.h"
#include "app/features/home/floating_vpn_button.h"
#include "app/features/home/home_screen.h"
#include "app/features/logs/logs_screen.h"
#include "app/features/myserver/my_server_screen.h"
#include "app/features/onboarding/data_collection_gate.h"
#include "app/features/premium/confirm_login_screen.h"
#include "app/features/premium/premium_screen.h"
#include "app/features/premium/reset_password_screen.h"
#include "app/features/providers/app_settings_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/quick_settings/quick_settings_screen.h"
#include "app/features/routing/mock_location_screen.h"
#include "app/features/routing/routing_screen.h"
#include "app/features/routing/split_tunnel_screen.h"
#include "app/features/servers/add_server_screen.h"
#include "app/features/servers/edit_server_screen.h"
#include "app/features/servers/server_list_screen.h"
#include "app/features/settings/settings_screen.h"
#include "app/features/shell/app_shell.h"
#include "app/features/tray/tray_bridge.h"
#include "app/features/webdav/webdav_client_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/startup_services.h"
#include "app/theme.h"
#include "ui/app/app.h"
#include "ui/focus/shortcuts.h"
#include "ui/loop/future.h"
#include "ui/router/router.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/element.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

constexpr double kTextScale = 1.1;
constexpr const char* kTitle = "Orvandel Connect VPN";

// Every screen of the app, in the shell.
std::vector<ui::GoRoute> routes() {
  return {
      {"/", [](ui::BuildContext&, const ui::RouteState&) { return ui::make<HomeScreen>(); }},
      {"/quick-settings",
       [](ui::BuildContext&, const ui::RouteState&) { return ui::make<QuickSettingsScreen>(); }},
      {"/servers", [](ui::BuildContext&, const ui::RouteState&) { return ServerListScreen(); }},
      {"/servers/add", [](ui::BuildContext&, const ui::RouteState&) { return AddServerScreen(); }},
      {"/servers/edit/:id",
       [](ui::BuildContext&, const ui::RouteState& state) {
         return EditServerScreen(state.param("id"));
       }},
      {"/routing", [](ui::BuildContext&, const ui::RouteState&) { return RoutingScreen(); }},
      {"/split-tunneling",
       [](ui::BuildContext&, const ui::RouteState&) { return SplitTunnelScreen(); }},
      {"/settings", [](ui::BuildContext&, const ui::RouteState&) { return SettingsScreen(); }},
      {"/app-lock",
       [](ui::BuildContext&, const ui::RouteState&) { return AppLockSettingsScreen(); }},
      {"/ignore-rules",
       [](ui::BuildContext&, const ui::RouteState&) { return ui::make<IgnoreRulesScreen>(); }},
      {"/premium", [](ui::BuildContext&, const ui::RouteState&) { return PremiumScreen(); }},
      {"/reset-password",
       [](ui::BuildContext&, const ui::RouteState& state) {
         return ResetPasswordScreen(state.query("token"));
       }},
      {"/confirm-login",
       [](ui::BuildContext&, const ui::RouteState& state) {
         return ConfirmLoginScreen(state.query("token"), false);
       }},
      {"/confirm-contact",
       [](ui::BuildContext&, const ui::RouteState& state) {
         return ConfirmLoginScreen(state.query("token"), true);
       }},
      {"/logs", [](ui::BuildContext&, const ui::RouteState&) { return LogsScreen(); }},
      {"/folder-browser",
       [](ui::BuildContext&, const ui::RouteState&) { return ui::make<FolderBrowserScreen>(); }},
      {"/webdav-client",
       [](ui::BuildContext&, const ui::RouteState&) { return WebDavClientScreen(); }},
      {"/mock-location",
       [](ui::BuildContext&, const ui::RouteState&) { return MockLocationScreen(); }},
      {"/my-server", [](ui::BuildContext&, const ui::RouteState&) { return MyServerScreen(); }},
  };
}

// What every routed page sits in, from the outside in.
ui::WidgetPtr wrapPage(ui::BuildContext& context, ui::WidgetPtr page) {
  double scale = ui::MediaQuery::of(context).textScale * kTextScale;
  if (!page) page = ui::SizedBox();
  return ui::TextScale(scale, UiSelfHealScope(GreenBackground(
                                  AppLockGate(DataCollectionGate(FloatingButtonOverlay(page))))));
}

// A remote's OK key: types into a text field through the on-screen keyboard, presses anything
// else.
struct TvOkIntent : ui::Intent {};

ui::Shortcuts::Map tvOkShortcuts() {
  return {{{ui::LogicalKey::select}, ui::intent<TvOkIntent>()},
          {{ui::LogicalKey::gameButtonA}, ui::intent<TvOkIntent>()}};
}

class RootApp : public ui::ConsumerStatefulWidget {
 public:
  explicit RootApp(std::optional<std::string> initialLink) : initialLink(std::move(initialLink)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  std::optional<std::string> initialLink;
};

class RootAppState : public ui::ConsumerState<RootApp> {
 public:
  void initState() override {
    router_ = std::make_unique<ui::Router>(ui::RouterConfig{
        .initialLocation = "/",
        .shell = ui::ShellRoute{
            .navigatorKey = shellKey_,
            .builder =
                [](ui::BuildContext&, const ui::RouteState& state, ui::WidgetPtr child) {
                  return AppShell(state.location, std::move(child));
                },
            .routes = routes()}});
    if (widget().initialLink) handleLink(*widget().initialLink);
  }
  ui::WidgetPtr build(ui::BuildContext&) override {
    auto slot = ref().watch(activeSlotIdProvider);
    ref().listen(accountProvider(slot), [this](const auto*, const auto& next) {
      if (!next.hasValue()) return;
      std::optional<std::string> language;
      if (next.value()) language = next.value()->uiLocale;
      afterProviderFlush(*this, [this, language] {
        ui::spawn(ref().read(appLocaleProvider.notifier())->adoptFromServer(language));
      });
    });
    auto chosen = ref().watch(appLocaleProvider);
    return TrayBridge(
        shellKey_,
        ui::App({.title = kTitle,
                 .theme = AppTheme::light(),
                 .darkTheme = AppTheme::dark(),
                 .themeMode = ref().watch(appThemeModeProvider),
                 .locale = chosen,
                 .supportedLocales = AppLocales::supported(),
                 .localeResolution =
                     [chosen](const std::optional<ui::Locale>& system,
                              const std::vector<ui::Locale>& supported) {
                       if (chosen) return *chosen;
                       return AppLocales::resolve(system.value_or(ui::Locale{"en", ""}), supported);
                     },
                 .delegates = {std::make_shared<AppLocalizationsDelegate>()},
                 .router = router_.get(),
                 .builder = wrapPage,
                 .shortcuts = tvOkShortcuts(),
                 .actions = {
                     ui::action<TvOkIntent>([this](const TvOkIntent&, ui::BuildContext* focused) {
                       return tvOk(*focused);
                     })}}));
  }

 private:
  bool tvOk(ui::BuildContext& focused) {
    ui::FocusNode* primary = focused.view().focusManager().primaryFocus();
    if (primary && primary->isTextField && primary->context()) {
      ref().read(onScreenKeyboardProvider)->show(*primary->context());
      return true;
    }
    return ui::Actions::invoke(focused, ui::ActivateIntent());
  }

  void handleLink(const std::string& link) {
    if (auto location = appLinkLocation(link)) router_->go(*location);
  }

  ui::GlobalKey shellKey_{"shell"};
  std::unique_ptr<ui::Router> router_;
};

std::unique_ptr<ui::StateBase> RootApp::createState() const {
  return std::make_unique<RootAppState>();
}

}  // namespace

ui::WidgetPtr SkelvanApp(std::optional<std::string> initialLink) {
  return std::make_shared<RootApp>(std::move(initialLink));
}

}  // namespace app
