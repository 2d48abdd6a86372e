/*
 * Builds the settings rows that keep a state of their own or open a choice. The two switches, the
 * camera row and the paste formats read the routing repository at each build, so their handlers
 * write to it first and then call setState to have the new value drawn. The battery and firmware
 * rows instead keep the program's answers, which coroutines started in initState fetch through the
 * VPN channel. The theme row keeps nothing and follows its provider. The functions at the end wrap
 * these pieces as plain widgets.
 */
#include "app/features/settings/app_settings_tiles.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/vpn/vpn_platform_channel.h"
#include "app/features/providers/app_settings_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/settings/settings_tiles.h"
#include "app/l10n/app_localizations.h"
#include "ui/app/app.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/time.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using Texts = AppLocalizations;

// Serves both the tile's subtitle and the rows of the sheet, so the two use the same words.
std::string themeLabel(const Texts& t, ui::ThemeMode mode) {
  switch (mode) {
    case ui::ThemeMode::light:
      return t.themeLight();
    case ui::ThemeMode::dark:
      return t.themeDark();
    default:
      return t.themeSystem();
  }
}

ui::Task<void> pickTheme(ui::SafeContext c) {
  const ui::ThemeMode current = c.read(appThemeModeProvider);
  auto picked = c.showModalBottomSheet<ui::ThemeMode>(
      [current](ui::BuildContext& context, const ui::Close<ui::ThemeMode>& close) {
        const auto& t = ui::Localizations::textsOf<Texts>(context);
        ui::Widgets rows;
        for (auto mode : {ui::ThemeMode::system, ui::ThemeMode::light, ui::ThemeMode::dark}) {
          // The key carries the number of the enum value, so reordering ThemeMode would change the
          // keys while the rows look the same.
          rows.push_back(radioRow(
              mode == current, themeLabel(t, mode), "", [close, mode] { close(mode); },
              ui::Key("theme:" + std::to_string(int(mode)))));
        }
        return sheetColumn(std::move(rows));
      });
  auto mode = co_await std::move(picked);
  // A sheet closed without a pick gives no mode and changes nothing; system is a real pick and is
  // set like the other two.
  if (mode) co_await c.read(appThemeModeProvider.notifier())->set(*mode);
}

// Redraws after its change: it shows what the store holds, not a state holder.
class StoredSwitch : public ui::ConsumerStatefulWidget {
 public:
  using Read = bool (RoutingRepository::*)();
  using Write = ui::Task<void> (RoutingRepository::*)(bool);
  using Tell = ui::Task<void> (VpnPlatformChannel::*)(bool);

  // The three member pointers make one class serve several settings: read is called in build,
  // write and tell in change. They are called unchecked, so none may be null. The key names the
  // row for finding it and has no part in the storing.
  StoredSwitch(SettingsText title, SettingsText subtitle, std::string icon, Read read, Write write,
               Tell tell, std::string key)
      : title(title),
        subtitle(subtitle),
        icon(std::move(icon)),
        read(read),
        write(write),
        tell(tell),
        key(std::move(key)) {}
  std::unique_ptr<ui::StateBase> createState() const override;

  // Pointers to text getters, not strings: the words are looked up in the context's texts at each
  // build.
  SettingsText title, subtitle;
  std::string icon;
  Read read;
  Write write;
  Tell tell;
  std::string key;
};

class StoredSwitchState : public ui::ConsumerState<StoredSwitch> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    const auto& w = widget();
    auto repo = ref().read(routingRepositoryProvider);
    return ui::SwitchListTile({.title = ui::Text((t.*w.title)()),
                               .subtitle = ui::Text((t.*w.subtitle)()),
                               .secondary = ui::Icon({.name = w.icon}),
                               .value = ((*repo).*w.read)(),
                               .onChanged = [this](bool on) { ui::spawn(change(on)); },
                               .key = ui::Key(w.key)});
  }

 private:
  // The order matters: the store is written first, then the program is told, then the row is
  // redrawn. A write that throws ends the coroutine before the program hears of a value that was
  // not stored, while a failed tell is swallowed and the redraw still comes.
  ui::Task<void> change(bool on) {
    auto repo = ref().read(routingRepositoryProvider);
    auto channel = ref().read(vpnPlatformChannelProvider);
    co_await ((*repo).*widget().write)(on);
    try {
      co_await ((*channel).*widget().tell)(on);
    } catch (const std::exception&) {
      // The program does not act on it; the setting is stored all the same.
    }
    // No field changes here; the call only asks for a build, and that build reads the new value
    // from the repository.
    setState([] {});
  }
};

std::unique_ptr<ui::StateBase> StoredSwitch::createState() const {
  return std::make_unique<StoredSwitchState>();
}

// No camera facility is registered on this desktop: photos come from the program's own camera
// window, so the list of known cameras stays empty.
class CameraTile : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class CameraTileState : public ui::ConsumerState<CameraTile> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    const std::string stored = ref().read(routingRepositoryProvider)->getDefaultCameraName();
    // An empty stored name means the system's camera, so it gets a text of its own; a stored name
    // is shown as it is, above the description.
    const std::string current = stored.empty() ? t.settingsDefaultCameraSystem() : stored;
    return ui::ListTile({.leading = ui::Icon({.name = "photo_camera"}),
                         .title = ui::Text(t.settingsDefaultCamera()),
                         .subtitle = ui::Text(current + "\n" + t.settingsDefaultCameraDesc()),
                         .trailing = ui::Icon({.name = "chevron_right"}),
                         .onTap = [this] { choose(); },
                         .key = ui::Key("settings-camera")});
  }

 private:
  void choose() {
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      // Read again at the tap, so the dialog marks what is stored now.
      const std::string stored = ref().read(routingRepositoryProvider)->getDefaultCameraName();
      auto picked = c.showDialog<std::string>([stored](ui::BuildContext& context,
                                                       const ui::Close<std::string>& close) {
        const auto& t = ui::Localizations::textsOf<Texts>(context);
        // The system row is marked only while no name is stored. If one is, no row is marked, and
        // picking the system row clears it by closing with an empty string.
        return ui::SimpleDialog(
            {.title = ui::Text(t.settingsDefaultCamera()),
             .options = {
                 radioRow(
                     stored.empty(), t.settingsDefaultCameraSystem(), "",
                     [close] { close(std::string()); }, ui::Key("camera:system")),
                 ui::Padding({24, 4, 24, 8},
                             ui::Text(t.cameraNone(),
                                      {.style = ui::Theme::of(context).textTheme.bodySmall}))}});
      });
      auto name = co_await std::move(picked);
      // Two kinds of nothing meet here: no result means the dialog was dismissed and the setting
      // stays, while an empty string is the system row and must be stored. Testing name for
      // emptiness instead would make that row do nothing.
      if (!name) co_return;
      co_await ref().read(routingRepositoryProvider)->setDefaultCameraName(*name);
      setState([] {});
    });
  }
};

std::unique_ptr<ui::StateBase> CameraTile::createState() const {
  return std::make_unique<CameraTileState>();
}

class Battery : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class BatteryState : public ui::ConsumerState<Battery> {
 public:
  // The user may have changed the exemption in the system's settings meanwhile; some systems
  // report it a moment late.
  void initState() override {
    // The only place that asks for the firmware kind; later checks read the exemption alone.
    ui::spawn(load());
    lifecycle_ = std::make_unique<ui::AppLifecycleListener>(
        ui::View::of(context()), ui::View::LifecycleListener{.onStateChange = [this](auto state) {
          // Coming back to the app triggers one read at once and another 1500 ms later, which
          // catches a late report. The timer sits in a member so that dispose can reach it.
          if (state != ui::AppLifecycleState::resumed) return;
          ui::spawn(readGranted());
          recheck_ = ui::Timer::oneShot(std::chrono::milliseconds(1500),
                                        [this] { ui::spawn(readGranted()); });
        }});
  }
  void dispose() override {
    // The timer's and the listener's callbacks both hold this state, so both are stopped before it
    // goes.
    recheck_.cancel();
    lifecycle_.reset();
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    const ui::Color green{0xFF2E7D32}, blueGrey{0xFF607D8B}, orange{0xFFF57C00};
    // The first match wins: no answer yet, granted, refused on MIUI, refused elsewhere. With
    // granted_ false and miui_ true the row says batteryUnknownMiui under a blue-grey icon, as a
    // refusal is not taken at its word there, yet it can still be tapped.
    std::string subtitle = !granted_   ? t.batteryLoading()
                           : *granted_ ? t.batteryOk()
                           : miui_     ? t.batteryUnknownMiui()
                                       : t.batteryOn();
    // A missing answer counts as not granted here, so the row shows the orange alert icon beside
    // the loading text until load is done.
    const bool ok = granted_.value_or(false);
    ui::WidgetPtr icon = ok      ? ui::Icon({.name = "battery_charging_full", .color = green})
                         : miui_ ? ui::Icon({.name = "battery_unknown", .color = blueGrey})
                                 : ui::Icon({.name = "battery_alert", .color = orange});
    std::function<void()> tap;
    // Only a known refusal gives the row something to do; while loading or once granted, tap stays
    // an empty function.
    if (granted_ && !*granted_) tap = [this] { ui::spawn(request()); };
    return ui::ListTile({.leading = std::move(icon),
                         .title = ui::Text(t.batteryTitle()),
                         .subtitle = ui::Text(subtitle),
                         .trailing = ok ? ui::Icon({.name = "check_circle", .color = green})
                                        : ui::Icon({.name = "chevron_right"}),
                         .onTap = std::move(tap),
                         .key = ui::Key("settings-battery")});
  }

 private:
  ui::Task<void> load() {
    auto channel = ref().read(vpnPlatformChannelProvider);
    auto oem = co_await channel->oemInfo();
    auto granted = co_await channel->isIgnoringBatteryOptimizations();
    // Both answers are awaited first and set in one step, so no frame shows a refusal on MIUI with
    // the general text.
    setState([&] {
      miui_ = oem.isMiui;
      granted_ = granted;
    });
  }
  ui::Task<void> request() {
    co_await ref().read(vpnPlatformChannelProvider)->requestIgnoreBatteryOptimizations();
    // The request's return says nothing about the user's answer, so the state is asked for again.
    // An exemption given later is picked up when the app resumes.
    co_await readGranted();
  }
  ui::Task<void> readGranted() {
    auto granted =
        co_await ref().read(vpnPlatformChannelProvider)->isIgnoringBatteryOptimizations();
    setState([&] { granted_ = granted; });
  }

  // Empty until the first answer, which build must tell apart from a refusal.
  std::optional<bool> granted_;
  bool miui_ = false;
  std::unique_ptr<ui::AppLifecycleListener> lifecycle_;
  ui::Timer recheck_;
};

std::unique_ptr<ui::StateBase> Battery::createState() const {
  return std::make_unique<BatteryState>();
}

class OemHelper : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class OemHelperState : public ui::ConsumerState<OemHelper> {
 public:
  void initState() override { ui::spawn(load()); }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    // The row takes no room until load brings an answer that calls the firmware aggressive;
    // setState then makes it appear.
    if (!oem_.aggressive) return ui::SizedBox(0.0, 0.0);
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    // Turns a channel method into a tap handler. The handler copies the method pointer because it
    // runs after build, and with it this local lambda, has ended; the channel is looked up at the
    // tap.
    auto open = [this](ui::Task<void> (VpnPlatformChannel::*call)()) {
      return [this, call] {
        auto channel = ref().read(vpnPlatformChannelProvider);
        ui::spawn(((*channel).*call)());
      };
    };
    // The aggressive flag decides whether the tile shows, isMiui only which title it has, so other
    // firmware gets the general title.
    return ui::ExpansionTile(
        {.leading = ui::Icon({.name = "warning", .color = ui::Color{0xFFF57C00}}),
         .title = ui::Text(oem_.isMiui ? t.oemTitleMiui() : t.oemTitleGeneric()),
         .subtitle = ui::Text(t.oemSubtitle()),
         .children = {ui::Padding({16, 0, 16, 8}, ui::Text(t.oemBody())),
                      ui::ListTile({.title = ui::Text(t.oemAutostart()),
                                    .onTap = open(&VpnPlatformChannel::openAutostartSettings)}),
                      ui::ListTile({.title = ui::Text(t.oemBatteryPerms()),
                                    .subtitle = ui::Text(t.oemBatteryPermsSub()),
                                    .onTap = open(&VpnPlatformChannel::openAppDetailsSettings)})},
         .key = ui::Key("settings-oem")});
  }

 private:
  ui::Task<void> load() {
    auto oem = co_await ref().read(vpnPlatformChannelProvider)->oemInfo();
    setState([&] { oem_ = oem; });
  }

  OemInfo oem_;
};

std::unique_ptr<ui::StateBase> OemHelper::createState() const {
  return std::make_unique<OemHelperState>();
}

class PasteFormats : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PasteFormatsState : public ui::ConsumerState<PasteFormats> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    auto repo = ref().read(routingRepositoryProvider);
    // Values are what is stored and labels what is shown, paired by index. With "md" stored the
    // text row selects 1 and shows MD; picking item 0 saves "txt". A stored value that is neither
    // of the two shows as the first, and nothing is written until the user picks.
    auto row = [this](std::string title, std::array<const char*, 2> values,
                      std::array<const char*, 2> labels, const std::string& current,
                      ui::Task<void> (RoutingRepository::*store)(std::string), std::string key) {
      return ui::ListTile(
          {.title = ui::Text(std::move(title)),
           .trailing = ui::Dropdown(
               {.items = {labels[0], labels[1]},
                .selected = current == values[1] ? 1 : 0,
                .onChanged = [this, values,
                              store](int i) { ui::spawn(save(store, values[std::size_t(i)])); },
                .key = ui::Key(key)})});
    };
    return ui::Column(ui::FlexArgs{
        .children = {row(t.pasteImageFmt(), {"jpg", "png"}, {"JPG", "PNG"},
                         repo->pasteImageFormat(), &RoutingRepository::setPasteImageFormat,
                         "settings-paste-image"),
                     row(t.pasteTextFmt(), {"txt", "md"}, {"TXT", "MD"}, repo->pasteTextFormat(),
                         &RoutingRepository::setPasteTextFormat, "settings-paste-text"),
                     ui::Padding({16, 0, 16, 8},
                                 ui::Text(t.pasteFormatNote(),
                                          {.style = ui::Theme::of(context).textTheme.bodySmall}))},
        .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
        .mainAxisSize = ui::MainAxisSize::min});
  }

 private:
  // The value comes in as a string of the coroutine's own, so it lasts through the write whatever
  // becomes of the dropdown that started it.
  ui::Task<void> save(ui::Task<void> (RoutingRepository::*store)(std::string), std::string value) {
    auto repo = ref().read(routingRepositoryProvider);
    co_await ((*repo).*store)(std::move(value));
    // The dropdown's selection is worked out from the repository in build, so it needs a rebuild
    // once the write has ended.
    setState([] {});
  }
};

std::unique_ptr<ui::StateBase> PasteFormats::createState() const {
  return std::make_unique<PasteFormatsState>();
}

}  // namespace

// Watches the provider, so a mode set by pickTheme redraws the subtitle without any setState.
ui::WidgetPtr ThemeTile() {
  return ui::make<ui::Consumer>([](ui::BuildContext& context, ui::WidgetRef& ref) {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    return ui::ListTile(
        {.leading = ui::Icon({.name = "palette"}),
         .title = ui::Text(t.theme()),
         .subtitle = ui::Text(themeLabel(t, ref.watch(appThemeModeProvider))),
         .trailing = ui::Icon({.name = "chevron_right"}),
         .onTap = [page = ui::SafeContext(context)] { ui::spawnFor(page, pickTheme); },
         .key = ui::Key("settings-theme")});
  });
}

ui::WidgetPtr DefaultCameraTile() { return std::make_shared<CameraTile>(); }

// Switching it on runs setAutoUpdateEnabled(true) on the repository and then
// scheduleAutoUpdate(true) on the channel.
ui::WidgetPtr AutoUpdateTile() {
  return std::make_shared<StoredSwitch>(
      &Texts::autoUpdate, &Texts::autoUpdateDesc, "system_update",
      &RoutingRepository::isAutoUpdateEnabled, &RoutingRepository::setAutoUpdateEnabled,
      &VpnPlatformChannel::scheduleAutoUpdate, "settings-auto-update");
}

// The two setBetaChannel functions belong to different classes: the repository's stores the
// choice, the channel's tells the program.
ui::WidgetPtr BetaChannelTile() {
  return std::make_shared<StoredSwitch>(
      &Texts::betaChannel, &Texts::betaChannelDesc, "science", &RoutingRepository::isBetaChannel,
      &RoutingRepository::setBetaChannel, &VpnPlatformChannel::setBetaChannel, "settings-beta");
}

ui::WidgetPtr BatteryTile() { return std::make_shared<Battery>(); }
ui::WidgetPtr OemHelperTile() { return std::make_shared<OemHelper>(); }
ui::WidgetPtr PasteFormatTile() { return std::make_shared<PasteFormats>(); }

}  // namespace app
