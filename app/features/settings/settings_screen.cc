/*
 * Lays out the settings page as one scrolling column of rows. Most switches are made by
 * holderSwitch, which watches a provider and hands changes to its notifier, so such a row redraws
 * by itself while the page stays stateless. Other rows open a route, a sheet or a dialog through a
 * safe context taken at build time. The rows come in three runs joined in order: the app's own,
 * those of the VPN section, and the files, update and about rows.
 */
#include "app/features/settings/settings_screen.h"

#include <string>
#include <utility>
#include <vector>

#include "app/core/i18n/app_locale_notifier.h"
#include "app/core/network/service_hosts.h"
#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/app_lock/app_lock_controller.h"
#include "app/features/fileserver/sync_actions.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/help/how_it_works.h"
#include "app/features/premium/account_menu_button.h"
#include "app/features/providers/app_settings_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/floating_button_providers.h"
#include "app/features/providers/providers.h"
#include "app/features/settings/app_settings_tiles.h"
#include "app/features/settings/language_picker.h"
#include "app/features/settings/settings_tiles.h"
#include "app/features/settings/update_tile.h"
#include "app/features/settings/vpn_settings_section.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/router/router.h"
#include "ui/screen/safe_context.h"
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

using Texts = AppLocalizations;

// A switch over a state holder whose notifier stores it.
template <class P>
ui::WidgetPtr holderSwitch(const P& provider, std::string icon, SettingsText title,
                           SettingsText subtitle, std::string key) {
  // The builder runs after this function has returned, and again at each change of the provider,
  // so it captures its arguments by value. The texts come as getters and are looked up at each
  // build.
  return ui::make<ui::Consumer>(
      [provider, icon, title, subtitle, key](ui::BuildContext& context, ui::WidgetRef& ref) {
        const auto& t = ui::Localizations::textsOf<Texts>(context);
        return settingSwitch(context, (t.*title)(), (t.*subtitle)(), icon, ref.watch(provider), key,
                             [provider](ui::SafeContext c, bool on) -> ui::Task<void> {
                               // The watched state is what moves the switch: the notifier changes
                               // it and the Consumer builds again.
                               co_await c.read(provider.notifier())->set(on);
                             });
      });
}

ui::WidgetPtr languageTile() {
  return ui::make<ui::Consumer>([](ui::BuildContext& context, ui::WidgetRef& ref) {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    return ui::ListTile(
        {.leading = ui::Icon({.name = "translate"}),
         .title = ui::Text(t.language()),
         .subtitle = ui::Text(LanguagePicker::label(t, ref.watch(appLocaleProvider))),
         .trailing = ui::Icon({.name = "chevron_right"}),
         .onTap = [page = ui::SafeContext(context)] { ui::spawnFor(page, LanguagePicker::show); },
         .key = ui::Key("settings-language")});
  });
}

ui::WidgetPtr appLockTile() {
  return ui::make<ui::Consumer>([](ui::BuildContext& context, ui::WidgetRef& ref) {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    // Watched, so the hint under the title changes as soon as a PIN is set or removed on the lock
    // page.
    const bool pin = ref.watch(appLockControllerProvider).hasPin;
    return ui::ListTile({.leading = ui::Icon({.name = "lock"}),
                         .title = ui::Text(t.privLockCaption()),
                         .subtitle = ui::Text(pin ? t.privLockOnHintActive() : t.privLockNote()),
                         .trailing = ui::Icon({.name = "chevron_right"}),
                         .onTap = [page = ui::SafeContext(context)] { page.push("/app-lock"); },
                         .key = ui::Key("settings:/app-lock")});
  });
}

ui::WidgetPtr hiddenFilesSwitch() {
  return ui::make<ui::Consumer>([](ui::BuildContext& context, ui::WidgetRef& ref) {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    return settingSwitch(
        context, t.fbShowHidden(), t.fbShowHiddenDesc(), "visibility",
        ref.watch(showHiddenFilesProvider), "settings-hidden-files",
        [](ui::SafeContext c, bool on) -> ui::Task<void> {
          // This holder is set and stored in two steps, unlike those behind holderSwitch. The
          // state comes first, so the switch and whatever else watches it follow at once and do
          // not wait for the write.
          c.read(showHiddenFilesProvider.notifier())->setState(on);
          co_await c.read(sharedPreferencesProvider)->setBool("fb_show_hidden", on);
        });
  });
}

// The site's address without its scheme.
std::string siteHost() {
  std::string_view site = service_hosts::kSiteBase;
  auto scheme = site.find("://");
  return std::string(scheme == std::string_view::npos ? site : site.substr(scheme + 3));
}

// The path is appended as it stands, so it is either empty, for the site's front page, or starts
// with a slash. It is taken by value because the coroutine still needs it after its caller has
// returned.
ui::Task<void> openSite(ui::SafeContext c, std::string path) {
  auto handoff = c.read(desktopHandoffProvider);
  try {
    co_await handoff->open(std::string(service_hosts::kSiteBase) + path);
  } catch (const std::exception&) {
    // Nothing to open it with: the tile stays as it is.
  }
}

ui::Task<void> showAbout(ui::SafeContext c) {
  // The version is awaited before the dialog opens, so the dialog is built once with its final
  // text.
  auto version = co_await c.read(vpnPlatformChannelProvider)->appVersion();
  struct Link {
    SettingsText text;
    const char* path;
  };
  // Static, so the dialog's builder can use the table without capturing it, even when it builds
  // again later. Each path also ends the key of its button, so the paths must differ from one
  // another.
  static const Link kLinks[] = {{&Texts::aboutPrivacy, "/app-privacy-policy"},
                                {&Texts::aboutDataCollection, "/app-data-collection"},
                                {&Texts::aboutLicenses, "/licenses.txt"},
                                {&Texts::aboutTerms, "/app-terms-of-service"},
                                {&Texts::aboutOferta, "/app-oferta"}};
  // Nothing closes this dialog with a value; the bool only fills the type, and the result is
  // awaited just to last until the dialog has closed.
  auto shown =
      c.showDialog<bool>([name = version.name](ui::BuildContext& context, const ui::Close<bool>&) {
        const auto& t = ui::Localizations::textsOf<Texts>(context);
        ui::Widgets children{ui::Text(t.aboutBody())};
        bool first = true;
        for (const auto& link : kLinks) {
          // Each button takes a context of the dialog, not of the page, and its own copy of the
          // path. The exchange yields true on the first pass and false after it, so the first link
          // alone asks for the focus.
          children.push_back(ui::TextButton(
              {.onPressed =
                   [page = ui::SafeContext(context), path = std::string(link.path)] {
                     ui::spawnFor(page, [path](ui::SafeContext c) { return openSite(c, path); });
                   },
               .child = ui::Text((t.*link.text)()),
               .autofocus = std::exchange(first, false),
               .key = ui::Key(std::string("about:") + link.path)}));
        }
        // An empty version name is shown as a dash, so the line is not left blank.
        return ui::AboutDialog({.applicationName = "Orvandel Connect VPN",
                                .applicationVersion = name.empty() ? "—" : name,
                                .children = std::move(children),
                                .closeLabel = t.miscClose()});
      });
  co_await std::move(shown);
}

// An empty subtitle becomes a null widget, not an empty text, so the row has no second line; the
// about row uses this. The icon colour is optional and is given only by the reset row, which takes
// the theme's error colour.
ui::WidgetPtr actionTile(ui::BuildContext& context, std::string icon, std::string title,
                         std::string subtitle, ui::WidgetPtr trailing, std::function<void()> tap,
                         std::string key, std::optional<ui::Color> iconColor = std::nullopt) {
  return ui::ListTile({.leading = ui::Icon({.name = std::move(icon), .color = iconColor}),
                       .title = ui::Text(std::move(title)),
                       .subtitle = subtitle.empty() ? nullptr : ui::Text(std::move(subtitle)),
                       .trailing = std::move(trailing),
                       .onTap = std::move(tap),
                       .key = ui::Key(std::move(key))});
}

class Settings : public ui::StatelessWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) const override {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    // The tap handlers run long after build has returned, so they copy this safe context and do
    // not refer to the build context.
    const ui::SafeContext page(context);
    // The order in this list is the order on the screen, and each section header must stand right
    // before its rows. The help text and other plain strings are looked up here, while the
    // switches look theirs up in their own builders.
    ui::Widgets rows{
        ConnectedServerTile(),
        sectionHeader(&Texts::sectionApp),
        languageTile(),
        ThemeTile(),
        appLockTile(),
        holderSwitch(launchOnBootProvider, "power", &Texts::launchOnBoot, &Texts::launchOnBootDesc,
                     "settings-launch-on-boot"),
        holderSwitch(launchMinimizedProvider, "minimize", &Texts::launchMinimized,
                     &Texts::launchMinimizedDesc, "settings-launch-minimized"),
        holderSwitch(showNotificationProvider, "notifications", &Texts::trayTitleNotification,
                     &Texts::trayDescNotification, "settings-notification"),
        holderSwitch(floatingButtonProvider, "vpn_lock", &Texts::floatingButton,
                     &Texts::floatingButtonDescDesktop, "settings-floating-button"),
        holderSwitch(screenshotButtonProvider, "screenshot_monitor", &Texts::qsScreenshotButton,
                     &Texts::qsScreenshotButtonDesc, "settings-screenshot-button"),
        holderSwitch(notesButtonProvider, "content_paste", &Texts::notesButton,
                     &Texts::notesButtonDesc, "settings-notes-button"),
        holderSwitch(voiceButtonProvider, "mic", &Texts::voiceButton, &Texts::voiceButtonDesc,
                     "settings-voice-button"),
        holderSwitch(textNoteButtonProvider, "note_add", &Texts::textNoteButton,
                     &Texts::textNoteButtonDesc, "settings-text-note-button"),
        DefaultCameraTile(),
        actionTile(
            context, "help_outline", t.helpTitle(), t.helpButtonsDesc(), nullptr,
            [page] {
              ui::spawnFor(page, [](ui::SafeContext c) -> ui::Task<void> {
                auto shown = showHowItWorks(c.context());
                co_await std::move(shown);
              });
            },
            "settings-help"),
        AutoUpdateTile(),
        BetaChannelTile(),
        BatteryTile(),
        OemHelperTile(),
        sectionHeader(&Texts::sectionPaste),
        PasteFormatTile(),
    };
    // The VPN rows arrive as a list of any length, which an initializer cannot take in. This is
    // why the page is put together in three parts, with these rows between the paste formats and
    // the files section.
    for (auto& row : vpnSettingsSection()) rows.push_back(std::move(row));
    ui::Widgets tail{
        sectionHeader(&Texts::sectionFiles),
        holderSwitch(remoteAccessAutoStartProvider, "public", &Texts::remoteAccessAutoStart,
                     &Texts::remoteAccessAutoStartDesc, "settings-remote-access"),
        hiddenFilesSwitch(),
        actionTile(
            context, "rule_folder", t.fsIgnoreRules(), t.fsIgnoreRulesDesc(), nullptr,
            [page] { page.push("/ignore-rules"); }, "settings:/ignore-rules"),
        actionTile(
            context, "restart_alt", t.fsResetSync(), t.fsResetSyncDesc(), nullptr,
            [page] { ui::spawnFor(page, confirmResetSync); }, "settings-reset-sync",
            ui::Theme::of(context).colorScheme.error),
        UpdateTile(),
        routeTile("receipt_long", &Texts::logs, &Texts::logsDesc, "/logs"),
        actionTile(
            context, "language", t.settingsWebsite(), siteHost(), ui::Icon({.name = "open_in_new"}),
            [page] { ui::spawnFor(page, [](ui::SafeContext c) { return openSite(c, ""); }); },
            "settings-website"),
        actionTile(
            context, "info_outline", t.about(), "", ui::Icon({.name = "chevron_right"}),
            [page] { ui::spawnFor(page, showAbout); }, "settings-about"),
    };
    for (auto& row : tail) rows.push_back(std::move(row));
    // The column sits in a scroll view, where height is not bounded, so it takes only the height
    // of its rows; stretch gives them the full width. All rows are built together, including those
    // out of sight.
    return ui::Scaffold(
        {.appBar =
             ui::AppBar({.title = ui::Text(t.settingsTitle()), .actions = {AccountMenuButton()}}),
         .body = ui::SafeArea(ui::SingleChildScrollView(
             {.child =
                  ui::Column(ui::FlexArgs{.children = std::move(rows),
                                          .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                          .mainAxisSize = ui::MainAxisSize::min}),
              .padding = {0, 0, 0, 24}})),
         .key = ui::Key("page:/settings")});
  }
};

}  // namespace

ui::WidgetPtr SettingsScreen() { return std::make_shared<Settings>(); }

}  // namespace app
