/*
 * Builds the VPN rows of the settings page, mostly as separate consumers, so that a change in a
 * watched provider can redraw a row on its own. Taps start coroutines bound to the page or the
 * tile, which write through a provider's notifier or the VPN controller; the watched state then
 * brings the result back to the row. Auto-connect and boot VPN can both meet a tunnel that another
 * slot owns, and both then put the same hand-off question. Boot VPN and repair also hold a busy
 * flag, which keeps a second run from starting while the first is suspended.
 */
#include "app/features/settings/vpn_settings_section.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/models/ad_block_mode.h"
#include "app/core/vpn/vpn_errors.h"
#include "app/features/home/vpn_handoff.h"
#include "app/features/providers/app_settings_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/routing_providers.h"
#include "app/features/providers/vpn_providers.h"
#include "app/features/routing/routing_quick_controls.h"
#include "app/features/settings/settings_tiles.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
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

// One ad-block mode with its texts, shared by the sheet's rows and the subtitle of the settings
// tile. The texts are plain pointers, so they have to be string literals or otherwise outlive the
// table.
struct AdBlockChoice {
  AdBlockMode mode;
  const char* label;
  const char* description;
};
// The order here is the order of the rows in the sheet. The "off" entry has to stay first, because
// adBlockLabel falls back to entry 0. A mode added to the enum needs an entry here, or it cannot
// be picked and its tile reads as switched off.
constexpr std::array<AdBlockChoice, 4> kAdBlockChoices{{
    {AdBlockMode::off, "Выключено", "Без блокировки рекламы"},
    {AdBlockMode::adguardDns, "AdGuard DNS", "DNS на 94.140.14.14 — лёгкая блокировка"},
    {AdBlockMode::builtinDomains, "Встроенный список", "Встроенный список ~200 ad-доменов"},
    {AdBlockMode::geosite, "geosite (полный)", "geosite.dat: десятки тысяч ad-доменов"},
}};

const char* adBlockLabel(AdBlockMode mode) {
  for (const auto& choice : kAdBlockChoices) {
    if (choice.mode == mode) return choice.label;
  }
  // Reached only for a mode that has no entry in the table.
  return kAdBlockChoices[0].label;
}

// In the order of the server record's kinds.
constexpr std::array<const char*, 7> kProtocolLabels{
    "WireGuard", "VLESS", "Shadowsocks", "Trojan", "VMess", "Hysteria2", "TUIC"};

// Watches the status and the server list, so a change in either rebuilds the tile; the active id
// is only read at that moment and triggers no rebuild itself.
ui::WidgetPtr connectedServer(ui::BuildContext& context, ui::WidgetRef& ref) {
  const auto& status = ref.watch(vpnStatusProvider);
  // hasValue() comes first because the status may still be loading or have failed; both cases give
  // the empty box, as does any state other than connected.
  if (!status.hasValue() || status.value() != VpnState::connected) return ui::SizedBox(0.0, 0.0);
  const auto& servers = ref.watch(serversProvider);
  const auto active = ref.read(vpnControllerProvider)->activeOutboundId();
  // The dash stays when there is no active id or when no server in the list carries it.
  std::string subtitle = "—";
  for (const auto& server : servers) {
    if (active && server.id() == *active) {
      // The kind's index is the position in kProtocolLabels, so a new kind needs its label at the
      // same place. Index 1 turns a server named "Home" into "Home · VLESS".
      subtitle = server.name() + " · " + kProtocolLabels[server.kind().index()];
      break;
    }
  }
  const auto& t = ui::Localizations::textsOf<Texts>(context);
  return ui::ListTile(
      {.leading = ui::Icon({.name = "dns", .color = ui::Theme::of(context).colorScheme.primary}),
       .title = ui::Text(t.connectedServer()),
       .subtitle = ui::Text(subtitle),
       .key = ui::Key("settings-connected-server")});
}

// Auto-connect belongs to one slot at a time; a tunnel of another slot is offered over.
ui::Task<void> turnAutoConnect(ui::SafeContext c, bool on) {
  auto notifier = c.read(autoConnectOnLaunchProvider.notifier());
  // Switching off ends here: it concerns no other slot, and a running tunnel is left as it is.
  if (!on) {
    co_await notifier->set();
    co_return;
  }
  // The answer lists the names of the slots that lost auto-connect to this one; it is empty when
  // none had it, and then no warning is shown.
  auto turnedOff = co_await notifier->enableExclusive();
  if (!turnedOff.empty()) {
    std::string names;
    // The separator is chosen before the name is appended, so the first name gets none: "A" and
    // "B" become "A, B".
    for (const auto& name : turnedOff) names += (names.empty() ? "" : ", ") + name;
    c.showMessage(c.texts<Texts>().autoConnectExclusiveWarn(names));
  }
  auto repo = c.read(routingRepositoryProvider);
  const std::string self = repo->getOrCreateClientId();
  const auto owner = repo->getVpnOwnerSlot();
  const auto status = c.read(vpnStatusProvider);
  // A paused tunnel counts as running, since it still belongs to its owner and can be handed over.
  const bool running = status.hasValue() && (status.value() == VpnState::connected ||
                                             status.value() == VpnState::connecting ||
                                             status.value() == VpnState::paused);
  // The question makes sense only for a running tunnel whose known owner is a different slot. The
  // page is checked last because it may have gone during the await above, and the dialog needs its
  // context.
  if (!running || !owner || *owner == self || !c.mounted()) co_return;
  try {
    auto handedOff = confirmAndHandoffVpn(c.context(), c.container(), *owner);
    co_await std::move(handedOff);
  } catch (const std::exception&) {
    // Auto-connect stays on whatever the hand-off did.
  }
}

// The daemon keeps the boot-time VPN; the switch shows its answer, read again after the change.
ui::Task<void> turnBootVpn(ui::SafeContext c, bool on) {
  auto& container = c.container();
  // bootVpnSwitch watches this flag and offers no change handler while it is up, so two changes
  // cannot overlap.
  auto busy = container.read(bootVpnBusyProvider.notifier());
  busy->setState(true);
  // Lowered however this ends, also when the page goes during the hand-off question (which
  // drops this coroutine); posted, since that may happen in the middle of a frame.
  struct Lower {
    // A copy of the notifier handle, not a reference, so that the guard does not depend on the
    // coroutine's other locals.
    decltype(busy) flag;
    ~Lower() {
      // The handle is copied once more into the posted function, which runs after this guard has
      // been destroyed.
      ui::Loop::current().post([flag = flag] { flag->setState(false); });
    }
  } lower{busy};
  auto controller = container.read(vpnControllerProvider);
  bool failed = false;
  try {
    // Carries the owner out of the catch block below, because C++ does not allow co_await inside a
    // handler and the question has to be awaited.
    std::optional<std::string> owner;
    try {
      co_await controller->setBootVpnEnabled(on);
    } catch (const VpnOwnedByOtherAccount& e) {
      owner = e.ownerSlot();
    }
    // Without a foreign owner the first call has already made the change, and proceed stays true.
    // With one, it becomes true only if the user agrees to the hand-off, and the call is then made
    // a second time. A page that has gone counts as a refusal.
    bool proceed = true;
    if (owner) {
      proceed = false;
      if (c.mounted()) {
        auto handedOff = confirmAndHandoffVpn(c.context(), container, *owner);
        proceed = co_await std::move(handedOff);
      }
      if (proceed) co_await controller->setBootVpnEnabled(on);
    }
    // Runs only after the boot VPN change went through. Switching boot VPN off leaves launch on
    // boot untouched, since the user may want the app to start without a tunnel.
    if (proceed && on) co_await container.read(launchOnBootProvider.notifier())->set(true);
  } catch (const std::exception&) {
    // Only noted here; the recovery below covers a failure of either attempt, of the hand-off and
    // of the launch setting.
    failed = true;
  }
  if (failed) {
    // Drops the cached state so that the switch is read afresh and does not keep a value from
    // before the failed change.
    container.invalidate(bootVpnProvider);
    c.showMessage(c.texts<Texts>().bootVpnFailed());
  }
}

ui::WidgetPtr bootVpnSwitch(ui::BuildContext& context, ui::WidgetRef& ref) {
  const auto& t = ui::Localizations::textsOf<Texts>(context);
  const auto& state = ref.watch(bootVpnProvider);
  const bool busy = ref.watch(bootVpnBusyProvider);
  // Null while there is no state to show; the switch then stands at off and cannot be moved.
  const BootVpnState* value = state.valueOrNull();
  // Stays empty while a change is running or the state is unknown, which leaves the switch without
  // a handler.
  std::function<void(bool)> change;
  if (!busy && value) {
    // The handler runs long after this build has returned, so it keeps a SafeContext of its own
    // instead of the reference to the build context.
    change = [page = ui::SafeContext(context)](bool on) {
      ui::spawnFor(page, [on](ui::SafeContext c) { return turnBootVpn(c, on); });
    };
  }
  return ui::SwitchListTile(
      {.title = ui::Text(t.bootVpn()),
       .subtitle = ui::Text(state.hasError() ? t.bootVpnFailed() : t.bootVpnDesc()),
       .secondary = ui::Icon({.name = "power_settings_new"}),
       .value = value && value->enabled,
       .onChanged = std::move(change),
       .key = ui::Key("settings-boot-vpn")});
}

ui::Task<void> pickAdBlock(ui::SafeContext c) {
  // Read once before the sheet opens: it marks the selected row, and it is compared with the pick
  // afterwards.
  const AdBlockMode current = c.read(adBlockModeProvider);
  auto picked = c.showModalBottomSheet<AdBlockMode>(
      [current](ui::BuildContext& context, const ui::Close<AdBlockMode>& close) {
        const auto& t = ui::Localizations::textsOf<Texts>(context);
        const auto& theme = ui::Theme::of(context);
        ui::Widgets rows{
            ui::Padding({16, 8, 16, 4},
                        ui::Text(t.adBlock(), {.style = theme.textTheme.titleMedium.merge(
                                                   {.fontWeight = ui::FontWeight::bold})})),
            ui::Padding({16, 0, 16, 8},
                        ui::Text(t.adBlockSheetDesc(), {.style = theme.textTheme.bodySmall}))};
        // Each row closes the sheet with its own mode, which becomes the result awaited below.
        // Both the mode and the close callback are copied, because the tap comes after this
        // builder has returned.
        for (const auto& choice : kAdBlockChoices) {
          rows.push_back(radioRow(
              choice.mode == current, choice.label, choice.description,
              [close, mode = choice.mode] { close(mode); },
              ui::Key(std::string("adblock:") + std::string(storedName(choice.mode)))));
        }
        return sheetColumn(std::move(rows));
      },
      {.scrollControlled = true});
  auto mode = co_await std::move(picked);
  // No value means the sheet was dismissed without a pick. Picking the current mode again is
  // skipped too, so it causes no needless write.
  if (mode && *mode != current) co_await c.read(adBlockModeProvider.notifier())->set(*mode);
}

// Stateful because the progress of a repair concerns this tile alone and needs no provider.
class RepairTile : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class RepairTileState : public ui::ConsumerState<RepairTile> {
 public:
  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<Texts>(context);
    return ui::ListTile(
        {.leading = ui::Icon({.name = "build"}),
         .title = ui::Text(t.repairTitle()),
         .subtitle = ui::Text(t.repairDesc()),
         .trailing =
             busy_ ? ui::SizedBox(18.0, 18.0, ui::CircularProgressIndicator({.strokeWidth = 2}))
                   : ui::Icon({.name = "refresh"}),
         .onTap = [this] { repair(); },
         .key = ui::Key("settings-repair")});
  }

 private:
  void repair() {
    // The tile stays tappable during a repair, so this check is what stops a second one.
    if (busy_) return;
    setState([this] { busy_ = true; });
    // Bound to this state object, whose members the coroutine uses after it resumes.
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      // Starts as false, so a repair that throws and one that returns false both end in the
      // failure message.
      bool ok = false;
      try {
        ok = co_await ref().read(vpnRotationProvider)->repairConnection();
      } catch (const std::exception&) {
        // A repair that throws did not refresh anything.
      }
      // Placed after the try block so that the spinner stops on success and on failure alike;
      // otherwise every later tap would be ignored.
      setState([this] { busy_ = false; });
      c.showMessage(ok ? c.texts<Texts>().repairOk() : c.texts<Texts>().repairFail());
    });
  }

  bool busy_ = false;
};

std::unique_ptr<ui::StateBase> RepairTile::createState() const {
  return std::make_unique<RepairTileState>();
}

}  // namespace

ui::WidgetPtr ConnectedServerTile() { return ui::make<ui::Consumer>(connectedServer); }

// The order of this list is the order on the page. Rows that depend on a provider get their own
// consumer, while plain links to other screens need none.
std::vector<ui::WidgetPtr> vpnSettingsSection() {
  return {
      sectionHeader(&Texts::sectionVpn),
      ui::make<ui::Consumer>([](ui::BuildContext& context, ui::WidgetRef& ref) {
        const auto& t = ui::Localizations::textsOf<Texts>(context);
        return settingSwitch(context, "Kill switch", t.killSwitchDesc(), "shield",
                             ref.watch(killSwitchProvider), "settings-kill-switch",
                             [](ui::SafeContext c, bool on) -> ui::Task<void> {
                               co_await c.read(killSwitchProvider.notifier())->set(on);
                             });
      }),
      ui::make<ui::Consumer>([](ui::BuildContext& context, ui::WidgetRef& ref) {
        const auto& t = ui::Localizations::textsOf<Texts>(context);
        return settingSwitch(context, t.autoConnect(), t.autoConnectDesc(), "play_circle",
                             ref.watch(autoConnectOnLaunchProvider), "settings-auto-connect",
                             turnAutoConnect);
      }),
      ui::make<ui::Consumer>(bootVpnSwitch),
      routeTile("alt_route", &Texts::routes, &Texts::routesDesc, "/routing"),
      routeTile("call_split", &Texts::split, &Texts::splitDesc, "/split-tunneling"),
      ui::Center(ui::make<RoutingQuickControls>()),
      ui::make<ui::Consumer>([](ui::BuildContext& context, ui::WidgetRef& ref) {
        const auto& t = ui::Localizations::textsOf<Texts>(context);
        return settingSwitch(context, t.ruWideDomains(), t.ruWideDomainsDesc(), "language",
                             ref.watch(ruWideDomainsProvider), "settings-ru-wide",
                             [](ui::SafeContext c, bool on) -> ui::Task<void> {
                               // The new value is set and awaited before the controller reapplies,
                               // so that an active tunnel is rebuilt with it and not with the old
                               // one.
                               co_await c.read(ruWideDomainsProvider.notifier())->set(on);
                               co_await c.read(vpnControllerProvider)->reapplyIfActive();
                             });
      }),
      ui::make<ui::Consumer>([](ui::BuildContext& context, ui::WidgetRef& ref) {
        const auto& t = ui::Localizations::textsOf<Texts>(context);
        return ui::ListTile(
            {.leading = ui::Icon({.name = "block"}),
             .title = ui::Text(t.adBlock()),
             .subtitle = ui::Text(adBlockLabel(ref.watch(adBlockModeProvider))),
             .trailing = ui::Icon({.name = "chevron_right"}),
             .onTap = [page = ui::SafeContext(context)] { ui::spawnFor(page, pickAdBlock); },
             .key = ui::Key("settings-adblock")});
      }),
      routeTile("dns", &Texts::servers, &Texts::serversDesc, "/servers"),
      ui::make<RepairTile>(),
  };
}

}  // namespace app
