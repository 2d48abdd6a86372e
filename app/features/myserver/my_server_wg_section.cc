/*
 * Draws the WireGuard section of the own server page: power, devices, the two-way route and the
 * settings. After its first frame the section has the controller refresh and then asks for the
 * route hint; each build works from the controller's watched state. Taps go the other way: a
 * callback asks the user if needed, then calls the controller, and the page follows the
 * controller's state. Callbacks that wait on a dialog use a SafeContext and copies of what they
 * need, because the page may be rebuilt or gone before the user answers.
 */
#include <utility>

#include "app/core/util/text.h"
#include "app/features/myserver/device_file_save.h"
#include "app/features/myserver/my_server_screen.h"
#include "app/features/myserver/my_server_widgets.h"
#include "app/features/myserver/self_server_wg_controller.h"
#include "app/features/premium/credential_qr.h"
#include "app/l10n/app_localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

using RouteHint = std::pair<std::string, std::string>;

// Reads the controller without watching it. The dialog callbacks call this after their dialog has
// closed, so they need not keep a reference while the user decides.
SelfServerWgController& wgOf(const ui::SafeContext& c) {
  return *c.read(selfServerWgControllerProvider.notifier());
}

// A number dialog that accepts digits only; none when cancelled or left empty.
ui::Task<std::optional<long long>> askNumber(ui::SafeContext c, std::string title, std::string hint,
                                             std::int64_t initial) {
  auto typed = showTextDialog(c, {.title = std::move(title),
                                  .initial = std::to_string(initial),
                                  .hint = std::move(hint),
                                  .keyboard = ui::KeyboardKind::number,
                                  .filter = "[0-9]*"});
  auto text = co_await std::move(typed);
  // The filter lets an empty field through, so the text still has to be parsed here; a cancelled
  // dialog gives no text at all and ends the same way, with no number.
  co_return text ? parsePlainNumber(*text) : std::nullopt;
}

// Asks for one number of the settings; one outside [low, high] changes nothing.
std::function<void()> editNumber(ui::BuildContext& context, SelfServerWgParams params,
                                 std::int64_t SelfServerWgParams::*field, std::string title,
                                 std::string hint, long long low, long long high) {
  // The member pointer lets one function edit different settings: the same code serves port with 1
  // to 65535 and mtu with 1280 to 1500. The callback copies its arguments, since it runs after
  // this function has returned.
  return ui::asyncCallback(context, [=](ui::SafeContext c) -> ui::Task<void> {
    auto asked = askNumber(c, title, hint, params.*field);
    auto number = co_await std::move(asked);
    // Both limits are allowed values: for mtu 1280 and 1500 pass, while 1279 ends here without a
    // message or a save.
    if (!number || *number < low || *number > high) co_return;
    SelfServerWgParams next = params;
    next.*field = *number;
    finishAnyway(wgOf(c).updateParams(next));
  });
}

// Takes the strings by value: a coroutine keeps such parameters in its own frame, so they last
// while the dialog is open even if the calling lambda is gone.
ui::Task<void> showDeviceQr(ui::SafeContext c, std::string conf, std::string name) {
  auto shown = showQrDialog(c, std::move(conf), c.texts<AppLocalizations>().myServerWgQrHint(),
                            std::move(name));
  co_await std::move(shown);
}

class MyServerWgSectionWidget : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

// Keeps what the controller's state does not hold: whether the group is open, and the route hint
// once found.
class MyServerWgSectionState : public ui::ConsumerState<MyServerWgSectionWidget> {
 public:
  void initState() override {
    open_ = storedGroupOpen(context(), kWgGroupOpenKey, false);
    // Waits for the first frame, so that the refresh does not start in the middle of building the
    // page.
    ui::addPostFrameCallback([alive = aliveFlag(), this] {
      // The section may be gone before the frame ends. The flag is captured by value and must be
      // checked before anything is reached through this.
      if (!*alive) return;
      ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
        auto& wg = wgOf(c);
        // The order matters: refresh brings in the stored settings first, and the hint, which
        // names the server's subnet, is asked for after that.
        auto refreshed = finishAnyway(wg.refresh());
        co_await refreshed;
        auto hint = finishAnyway(wg.routeHint());
        auto found = co_await hint;
        setState([this, &found] { routeHint_ = std::move(found); });
      });
    });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    const SelfServerWgState& state = ref().watch(selfServerWgControllerProvider);
    const bool autostart = ref().watch(selfServerWgAutostartProvider);
    // A running server opens the group whatever was remembered: with open_ false and the server
    // running, the group still gets true. open_ itself is not changed by this, so once the server
    // stops the remembered choice counts again.
    const bool open = open_ || state.run == SelfServerRunState::running;
    return StoredGroup(context, texts.myServerWgSection(), kWgGroupOpenKey, open,
                       {powerCard(context, state), devicesCard(context, state), routeCard(context),
                        settingsCard(context, state, autostart)},
                       [this](bool now) { open_ = now; });
  }

 private:
  ui::WidgetPtr powerCard(ui::BuildContext& context, const SelfServerWgState& state) {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    // Read, not watch: build already watches the state and hands it down, and this needs just the
    // object to call.
    auto& wg = *ref().read(selfServerWgControllerProvider.notifier());
    return PowerCard(context, {.run = state.run,
                               .error = state.error,
                               .busy = state.busy,
                               .onStart = [&wg] { finishAnyway(wg.start()); },
                               .onStop = [&wg] { finishAnyway(wg.stop()); },
                               .intro = ui::Text(texts.myServerWgIntro()),
                               .keyPrefix = "wg-"});
  }

  ui::WidgetPtr devicesCard(ui::BuildContext& context, const SelfServerWgState& state) {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    ui::Widgets children{ui::Text(texts.myServerWgDevices(),
                                  {.style = ui::Theme::of(context).textTheme.titleMedium}),
                         SmallText(context, texts.myServerWgDevicesDesc())};
    if (state.params.peers.empty())
      children.push_back(SmallText(context, texts.myServerWgNoDevices()));
    for (const auto& peer : state.params.peers) children.push_back(peerTile(context, state, peer));
    // A null handler disables the button, so no device can be added while the controller is busy.
    children.push_back(
        ui::FilledButton({.onPressed = state.busy ? nullptr : std::function<void()>([this] {
                            ui::spawnFor(*this, [](ui::SafeContext c) { return addDevice(c); });
                          }),
                          .child = ui::Text(texts.myServerWgAddDevice()),
                          .icon = ui::Icon({.name = "add"}),
                          .key = ui::Key("wg-add-device")}));
    return SectionCard(std::move(children), ui::Key("wg-devices"));
  }

  // Static, so the coroutine has no this to misuse if the section closes while a dialog is open;
  // it reaches the page through c.
  static ui::Task<void> addDevice(ui::SafeContext c) {
    const auto& texts = c.texts<AppLocalizations>();
    auto typed = showTextDialog(
        c, {.title = texts.myServerWgAddDevice(), .label = texts.myServerWgDeviceName()});
    auto name = co_await std::move(typed);
    // A cancelled dialog stops here. An empty name goes on to addPeer, unlike renaming, where a
    // blank one is ignored.
    if (!name) co_return;
    auto& wg = wgOf(c);
    auto adding = finishAnyway(wg.addPeer(*name));
    auto peer = co_await adding;
    if (!peer) {
      c.hideMessage();
      c.showMessage(texts.myServerErrKeygen());
      co_return;
    }
    // There is no file text while the external address is unknown. The device has been added all
    // the same, and its tile can offer the QR code later.
    auto conf = wg.peerConf(*peer);
    if (conf) co_await showDeviceQr(c, *conf, peer->name);
  }

  ui::WidgetPtr peerTile(ui::BuildContext& context, const SelfServerWgState& state,
                         const WgPeer& peer) {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    auto& wg = *ref().read(selfServerWgControllerProvider.notifier());
    const auto conf = wg.peerConf(peer);
    const std::string key = peer.publicKey;
    std::function<void()> copy, qr, save;
    // Without a file text these three handlers stay empty and their buttons are disabled. The
    // lambdas copy text and name because peer refers into the state's list, which can change
    // before a tap.
    if (conf) {
      copy = ui::asyncCallback(context,
                               [t = *conf](ui::SafeContext c) { return copyWithMessage(c, t); });
      qr = ui::asyncCallback(
          context, [t = *conf, n = peer.name](ui::SafeContext c) { return showDeviceQr(c, t, n); });
      save = ui::asyncCallback(context, [t = *conf, n = peer.name](ui::SafeContext c) {
        return saveDeviceFile(c, t, n);
      });
    }
    std::function<void()> rename, remove;
    // Changes to the list wait until the controller is free; copying, showing and saving leave the
    // list alone, so they stay available.
    if (!state.busy) {
      rename =
          ui::asyncCallback(context, [key, name = peer.name](ui::SafeContext c) -> ui::Task<void> {
            const auto& texts = c.texts<AppLocalizations>();
            auto typed = showTextDialog(c, {.title = texts.myServerWgRename(),
                                            .initial = name,
                                            .label = texts.myServerWgDeviceName()});
            auto text = co_await std::move(typed);
            // A blank name would leave the device without a readable title, so the old one is
            // kept.
            if (!text || trimText(*text).empty()) co_return;
            finishAnyway(wgOf(c).renamePeer(key, *text));
          });
      remove =
          ui::asyncCallback(context, [key, name = peer.name](ui::SafeContext c) -> ui::Task<void> {
            const auto& texts = c.texts<AppLocalizations>();
            auto sure = askYesNo(c, texts.fbDelete(), texts.myServerWgDeleteConfirm(name),
                                 texts.fbDelete());
            if (!co_await std::move(sure)) co_return;
            // Goes by key, not by position, since the list may have changed while the question was
            // open.
            finishAnyway(wgOf(c).removePeer(key));
          });
    }
    std::string subtitle = peer.address;
    if (peer.fullTunnel) subtitle += " • " + texts.myServerWgFullTunnel();
    return ui::ExpansionTile(
        {.leading = ui::Icon({.name = "devices"}),
         .title = ui::Text(peer.name),
         .subtitle = ui::Text(subtitle),
         .children =
             {ui::SwitchListTile(
                  {.title = ui::Text(texts.myServerWgFullTunnel()),
                   .subtitle = ui::Text(texts.myServerWgFullTunnelDesc()),
                   .value = peer.fullTunnel,
                   .onChanged =
                       state.busy
                           ? std::function<void(bool)>()
                           : [&wg, key](bool on) { finishAnyway(wg.setPeerFullTunnel(key, on)); },
                   .key = ui::Key("wg-full-tunnel:" + key)}),
              ui::Align(ui::Alignment::centerLeft(),
                        ui::SelectableText(conf.value_or(texts.myServerLinkEmpty()),
                                           {.style = ui::Theme::of(context).textTheme.bodySmall,
                                            .textAlign = ui::TextAlign::start,
                                            .key = ui::Key("wg-conf:" + key)})),
              ui::Wrap({.children = {ui::TonalButton({.onPressed = copy,
                                                      .child = ui::Text(texts.myServerCopy()),
                                                      .icon = ui::Icon({.name = "content_copy"}),
                                                      .key = ui::Key("wg-copy:" + key)}),
                                     ui::TonalButton({.onPressed = qr,
                                                      .child = ui::Text(texts.myServerShowQr()),
                                                      .icon = ui::Icon({.name = "qr_code"}),
                                                      .key = ui::Key("wg-qr:" + key)}),
                                     ui::TonalButton({.onPressed = save,
                                                      .child = ui::Text(texts.serversSave()),
                                                      .icon = ui::Icon({.name = "save"}),
                                                      .key = ui::Key("wg-save:" + key)}),
                                     ui::TextButton({.onPressed = rename,
                                                     .child = ui::Text(texts.myServerWgRename()),
                                                     .icon = ui::Icon({.name = "edit"}),
                                                     .key = ui::Key("wg-rename:" + key)}),
                                     ui::TextButton({.onPressed = remove,
                                                     .child = ui::Text(texts.fbDelete()),
                                                     .icon = ui::Icon({.name = "delete"}),
                                                     .key = ui::Key("wg-delete:" + key)})},
                        .spacing = 8,
                        .runSpacing = 8})},
         .key = ui::Key("wg-peer:" + key)});
  }

  ui::WidgetPtr routeCard(ui::BuildContext& context) {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    ui::Widgets children{
        ui::Row(ui::FlexArgs{
            .children = {ui::Icon({.name = "swap_horiz"}), ui::Gap(8),
                         ui::Expanded(
                             ui::Text(texts.myServerWgTwoWay(),
                                      {.style = ui::Theme::of(context).textTheme.titleMedium}))}}),
        SmallText(context, texts.myServerWgTwoWayDesc())};
    if (routeHint_) {
      std::string route = routeHint_->first + " → " + routeHint_->second;
      children.push_back(ui::SelectableText(route, {.key = ui::Key("wg-route")}));
      children.push_back(ui::Align(
          ui::Alignment::centerLeft(),
          ui::TonalButton(
              {.onPressed = ui::asyncCallback(
                   context, [route](ui::SafeContext c) { return copyWithMessage(c, route); }),
               .child = ui::Text(texts.myServerCopy()),
               .icon = ui::Icon({.name = "content_copy"}),
               .key = ui::Key("wg-route-copy")})));
    } else {
      children.push_back(SmallText(context, texts.myServerWgRouteUnknown(), std::nullopt,
                                   ui::Key("wg-route-unknown")));
    }
    return SectionCard(std::move(children), ui::Key("wg-route-card"));
  }

  ui::WidgetPtr settingsCard(ui::BuildContext& context, const SelfServerWgState& state,
                             bool autostart) {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    auto& wg = *ref().read(selfServerWgControllerProvider.notifier());
    const SelfServerWgParams params = state.params;
    auto editPort = editNumber(context, params, &SelfServerWgParams::port, texts.myServerPort(),
                               texts.myServerWgPortHint(), 1, 65535);
    auto editMtu = editNumber(context, params, &SelfServerWgParams::mtu, texts.myServerWgMtu(),
                              texts.myServerWgMtuHint(), 1280, 1500);
    auto regen = ui::asyncCallback(context, [](ui::SafeContext c) -> ui::Task<void> {
      const auto& texts = c.texts<AppLocalizations>();
      auto sure = askYesNo(c, texts.myServerRegenKeys(), texts.myServerWgRegenConfirm(),
                           texts.myServerRegenKeys());
      if (!co_await std::move(sure)) co_return;
      finishAnyway(wgOf(c).regenerateKeys());
    });
    // The two subnet rows have no handler and are there to read; an empty LAN subnet shows as a
    // dash.
    ui::Widgets rows{
        SettingRow(texts.myServerPort(), std::to_string(params.port) + " • UDP", editPort,
                   ui::Key("wg-port")),
        SettingRow(texts.myServerWgMtu(), std::to_string(params.mtu), editMtu, ui::Key("wg-mtu")),
        SettingRow(texts.myServerWgSubnet(), params.subnet, nullptr),
        SettingRow(texts.myServerLanSubnet(), params.lanSubnet.empty() ? "—" : params.lanSubnet,
                   nullptr)};
    // Autostart is kept apart from params and has its own setter, while the LAN switch saves a
    // whole copy of params with one flag changed.
    for (auto& row : ServerSwitches(
             context, autostart, [&wg](bool on) { finishAnyway(wg.setAutostart(on)); },
             params.allowLan,
             [&wg, params](bool on) {
               SelfServerWgParams next = params;
               next.allowLan = on;
               finishAnyway(wg.updateParams(next));
             },
             "wg-")) {
      rows.push_back(std::move(row));
    }
    rows.push_back(ui::ListTile({.title = ui::Text(texts.myServerRegenKeys()),
                                 .subtitle = ui::Text(texts.myServerWgRegenKeysDesc()),
                                 .trailing = ui::Icon({.name = "key", .size = 18}),
                                 .onTap = regen,
                                 .key = ui::Key("wg-regen")}));
    return SectionCard(std::move(rows), ui::Key("wg-settings"));
  }

  // The remembered choice, which can differ from what is on screen: a running server shows the
  // group open regardless.
  bool open_ = false;
  // Empty until the lookup after the first frame has found something. It is fetched once for this
  // state object, so a later change of network shows after the section is made anew.
  std::optional<RouteHint> routeHint_;
};

// Defined down here because the state class has to be complete before it can be created.
std::unique_ptr<ui::StateBase> MyServerWgSectionWidget::createState() const {
  return std::make_unique<MyServerWgSectionState>();
}

}  // namespace

// The one entry point for other files; the widget and its state stay in the unnamed namespace.
ui::WidgetPtr MyServerWgSection() { return ui::make<MyServerWgSectionWidget>(); }

}  // namespace app
