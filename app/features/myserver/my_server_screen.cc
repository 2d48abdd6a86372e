/*
 * Draws the page for the user's own servers: an introduction, a connect bar, two collapsible
 * groups and a further section. ProxyCards watches the proxy controller's state and the autostart
 * setting, so a change in either rebuilds its four cards. Presses go the other way, to the
 * controller, and what they change shows up through the watched state. Actions that open a dialog
 * or show a message run as coroutines on a SafeContext, and the page asks the controller for a
 * refresh once, after its first frame.
 */
#include "app/features/myserver/my_server_screen.h"

#include "app/core/vpn/vpn_errors.h"
#include "app/features/myserver/my_server_widgets.h"
#include "app/features/myserver/self_server_controller.h"
#include "app/features/premium/account_menu_button.h"
#include "app/features/premium/credential_qr.h"
#include "app/l10n/app_localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

constexpr double kPageWidth = 820;

// Reads the controller without watching it, so calling this from a build adds no dependency;
// rebuilds come from the watches in ProxyCards::build.
SelfServerController& proxyOf(ui::BuildContext& context) {
  return *ui::ProviderScope::containerOf(context).read(selfServerControllerProvider.notifier());
}

// The Expanded gives the text the width left beside the icon, so that a long line wraps instead of
// overflowing the row.
ui::WidgetPtr bullet(ui::BuildContext& context, std::string icon, std::string text) {
  return ui::Row(
      ui::FlexArgs{.children = {ui::Icon({.name = std::move(icon), .size = 18}), ui::Gap(10),
                                ui::Expanded(SmallText(context, std::move(text)))},
                   .crossAxisAlignment = ui::CrossAxisAlignment::start});
}

ui::WidgetPtr intro(ui::BuildContext& context) {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  return SectionCard(
      {ui::Row(ui::FlexArgs{.children = {ui::Icon({.name = "home", .size = 28}), ui::Gap(12),
                                         ui::Expanded(ui::Text(texts.myServerSubtitle()))},
                            .crossAxisAlignment = ui::CrossAxisAlignment::start}),
       bullet(context, "public", texts.myServerCapInternet()),
       bullet(context, "desktop_windows", texts.myServerCapRdp()),
       bullet(context, "lan", texts.myServerCapLan()),
       bullet(context, "alt_route", texts.myServerExitDirectDesc())},
      ui::Key("intro"));
}

// An icon and a text in one colour.
ui::WidgetPtr statusLine(std::string icon, std::string text, ui::Color color, ui::Key key) {
  return ui::Row(ui::FlexArgs{
      .children = {ui::Icon({.name = std::move(icon), .size = 18, .color = color}), ui::Gap(8),
                   ui::Expanded(ui::Text(std::move(text), {.style = ui::TextStyle{.color = color},
                                                           .key = std::move(key)}))},
      .crossAxisAlignment = ui::CrossAxisAlignment::start});
}

class ProxyCards : public ui::ConsumerWidget {
 public:
  // Both watches sit here and the cards get plain values. The state is passed on by reference, so
  // callbacks that run after the build must copy what they need from it.
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const SelfServerState& state = ref.watch(selfServerControllerProvider);
    const bool autostart = ref.watch(selfServerAutostartProvider);
    return ui::Column(ui::FlexArgs{
        .children = {powerCard(context, state), accessCard(context, state),
                     linkCard(context, state), settingsCard(context, state, autostart)},
        .crossAxisAlignment = ui::CrossAxisAlignment::stretch});
  }

 private:
  // The callbacks hold the controller rather than the state, so a press acts on what the
  // controller knows at that moment and not on what this build displayed.
  static ui::WidgetPtr powerCard(ui::BuildContext& context, const SelfServerState& state) {
    auto& proxy = proxyOf(context);
    return PowerCard(context, {.run = state.run,
                               .error = state.error,
                               .busy = state.busy,
                               .onStart = [&proxy] { finishAnyway(proxy.start()); },
                               .onStop = [&proxy] { finishAnyway(proxy.stop()); },
                               .keyPrefix = "proxy-"});
  }

  static ui::WidgetPtr accessCard(ui::BuildContext& context, const SelfServerState& state) {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& scheme = ui::Theme::of(context).colorScheme;
    auto& proxy = proxyOf(context);
    ui::WidgetPtr status;
    // The order matters: a router may accept the port mapping although the server sits behind
    // CGNAT, and then the error must win over the "mapping works" line. The last case covers a
    // failed mapping as well as one not yet tried, so it is worded and coloured as information.
    if (behindCgnat(state)) {
      status = statusLine("error", texts.myServerCgnat(), scheme.error, ui::Key("upnp-line"));
    } else if (state.upnp.ok) {
      status =
          statusLine("check_circle", texts.myServerUpnpOk(), scheme.primary, ui::Key("upnp-line"));
    } else {
      status = statusLine("info", texts.myServerUpnpFail(), scheme.onSurfaceVariant,
                          ui::Key("upnp-line"));
    }
    // The host known at this build is copied in as the dialog's starting text, empty when there is
    // none, because the state reference must not be used once the dialog is open.
    auto editHost = ui::asyncCallback(
        context, [host = state.externalHost.value_or("")](ui::SafeContext c) -> ui::Task<void> {
          const auto& texts = c.texts<AppLocalizations>();
          auto typed = showTextDialog(c, {.title = texts.myServerManualHost(),
                                          .initial = host,
                                          .hint = texts.myServerManualHostHint()});
          auto text = co_await std::move(typed);
          // Only a closed dialog without an answer stops here; an emptied field is still an answer
          // and goes on to setManualHost.
          if (!text) co_return;
          // The controller is looked up after the wait, through the SafeContext, instead of being
          // held while the dialog is open.
          auto& proxy = *c.read(selfServerControllerProvider.notifier());
          finishAnyway(proxy.setManualHost(*text));
        });
    return SectionCard(
        {ui::Text(texts.myServerAccessTitle(),
                  {.style = ui::Theme::of(context).textTheme.titleMedium}),
         ui::Row(
             ui::FlexArgs{.children = {ui::Icon({.name = "language", .size = 18}), ui::Gap(8),
                                       ui::Expanded(ui::Text(texts.myServerExternalIp() + ": " +
                                                                 state.externalHost.value_or("—"),
                                                             {.key = ui::Key("external-host")}))}}),
         std::move(status),
         ui::Wrap(
             {.children = {ui::TonalButton(
                               {.onPressed = state.busy ? nullptr : std::function<void()>([&proxy] {
                                  // The button has this callback only when the card was built
                                  // while not busy. The explicit std::function gives both branches
                                  // of the conditional one type, which nullptr and a lambda do not
                                  // have in common.
                                  finishAnyway(proxy.recheck());
                                }),
                                .child = ui::Text(texts.myServerRecheck()),
                                .icon = ui::Icon({.name = "refresh"}),
                                .key = ui::Key("recheck")}),
                           ui::TextButton({.onPressed = editHost,
                                           .child = ui::Text(texts.myServerManualHost()),
                                           .key = ui::Key("set-host")})},
              .spacing = 12,
              .runSpacing = 8})},
        ui::Key("access-card"));
  }

  // The key names the row for both of its widgets: "port" gives "param:port" for the text and
  // "copy-param:port" for the button.
  static ui::WidgetPtr paramRow(ui::BuildContext& context, std::string label, std::string value,
                                const std::string& key) {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    // The dash is the callers' mark for a value that is not known, so such a row gets an empty
    // callback and the dash cannot be copied. A caller that uses another placeholder would make it
    // copyable.
    auto copy = value == "—" ? std::function<void()>()
                             : ui::asyncCallback(context, [value](ui::SafeContext c) {
                                 return copyWithMessage(c, value);
                               });
    return ui::Row(ui::FlexArgs{
        .children = {ui::Expanded(ui::Column(ui::FlexArgs{
                         .children = {SmallText(context, std::move(label)),
                                      ui::SelectableText(value, {.key = ui::Key("param:" + key)})},
                         .crossAxisAlignment = ui::CrossAxisAlignment::start})),
                     ui::IconButton({.onPressed = copy,
                                     .icon = ui::Icon({.name = "content_copy", .size = 18}),
                                     .tooltip = texts.myServerCopy(),
                                     .key = ui::Key("copy-param:" + key)})}});
  }

  static ui::WidgetPtr linkCard(ui::BuildContext& context, const SelfServerState& state) {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    // The link is asked of the controller and is not itself watched; it is recomputed here because
    // a change of the watched state rebuilds the card.
    const auto link = proxyOf(context).currentLink();
    ui::Widgets children{ui::Text(texts.myServerLinkTitle(),
                                  {.style = ui::Theme::of(context).textTheme.titleMedium})};
    // The limit of three lines affects the display alone; the copy and QR actions below take the
    // whole link.
    children.push_back(ui::Text(link.value_or(texts.myServerLinkEmpty()),
                                {.style = ui::Theme::of(context).textTheme.bodySmall,
                                 .maxLines = 3,
                                 .ellipsis = true,
                                 .key = ui::Key("share-link")}));
    // These stay empty while there is no link, so the three buttons keep their place in the card
    // but have nothing to run.
    std::function<void()> copy, qr, connect;
    if (link) {
      // The link is copied into the closure because the local one is gone by the time the button
      // is pressed.
      copy = ui::asyncCallback(context,
                               [l = *link](ui::SafeContext c) { return copyWithMessage(c, l); });
      qr = ui::asyncCallback(context, [l = *link](ui::SafeContext c) -> ui::Task<void> {
        const auto& texts = c.texts<AppLocalizations>();
        auto shown = showQrDialog(c, l, texts.myServerQrHint(), texts.myServerTitle());
        co_await std::move(shown);
      });
      // Unlike the two actions above, this one captures no link: the controller decides at the
      // press what to connect to.
      connect = ui::asyncCallback(context, [](ui::SafeContext c) -> ui::Task<void> {
        auto& proxy = *c.read(selfServerControllerProvider.notifier());
        auto connected = finishAnyway(proxy.connectToThisServer());
        // The wait has to be inside the try, since a failure of the task is thrown where it is
        // awaited. Handlers are tried in order, so the special case stands before the general one
        // to keep its own message.
        try {
          co_await connected;
        } catch (const VpnOwnedByOtherAccount&) {
          c.showMessage(c.texts<AppLocalizations>().homeVpnBusyOtherAccount());
        } catch (const std::exception&) {
          c.showMessage(c.texts<AppLocalizations>().myServerConnectFailed());
        }
      });
    }
    children.push_back(
        ui::Wrap({.children = {ui::TonalButton({.onPressed = copy,
                                                .child = ui::Text(texts.myServerCopy()),
                                                .icon = ui::Icon({.name = "content_copy"}),
                                                .key = ui::Key("copy-link")}),
                               ui::TonalButton({.onPressed = qr,
                                                .child = ui::Text(texts.myServerShowQr()),
                                                .icon = ui::Icon({.name = "qr_code"}),
                                                .key = ui::Key("link-qr")}),
                               ui::FilledButton({.onPressed = connect,
                                                 .child = ui::Text(texts.myServerConnect()),
                                                 .icon = ui::Icon({.name = "vpn_lock"}),
                                                 .key = ui::Key("connect-own")})},
                  .spacing = 8,
                  .runSpacing = 8}));
    const auto& params = state.params;
    // The separate values are listed only for a complete set of parameters. The address comes from
    // the state and not from the parameters, so it can still be a dash here.
    if (params.isComplete()) {
      ui::Widgets rows{paramRow(context, texts.myServerFieldAddress(),
                                state.externalHost.value_or("—"), "address"),
                       paramRow(context, texts.myServerPort(), std::to_string(params.port), "port"),
                       paramRow(context, texts.myServerFieldUuid(), params.uuid, "uuid"),
                       paramRow(context, texts.myServerFieldPbk(), params.publicKey, "pbk")};
      // The short id is optional, so a server without one gets no row instead of an empty one.
      if (!params.shortId.empty()) {
        rows.push_back(paramRow(context, texts.myServerFieldSid(), params.shortId, "sid"));
      }
      rows.push_back(paramRow(context, texts.myServerDecoy(), params.decoy, "decoy"));
      children.push_back(ui::ExpansionTile({.title = ui::Text(texts.myServerParamsTitle()),
                                            .children = std::move(rows),
                                            .key = ui::Key("params")}));
    }
    return SectionCard(std::move(children), ui::Key("link-card"));
  }

  static ui::WidgetPtr settingsCard(ui::BuildContext& context, const SelfServerState& state,
                                    bool autostart) {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    auto& proxy = proxyOf(context);
    // A copy, because the callbacks below run after this build, when the state reference may no
    // longer be valid. Each edit changes one field of such a copy and hands the whole set to
    // updateParams, so the other fields travel along unchanged.
    const SelfServerParams params = state.params;
    auto editPort = ui::asyncCallback(context, [params](ui::SafeContext c) -> ui::Task<void> {
      const auto& texts = c.texts<AppLocalizations>();
      auto typed = showTextDialog(c, {.title = texts.myServerPort(),
                                      .initial = std::to_string(params.port),
                                      .hint = texts.myServerPortHint(),
                                      .keyboard = ui::KeyboardKind::number});
      auto text = co_await std::move(typed);
      // A cancelled dialog and text that is not a number both end up as no port. Together with the
      // range check this means that 443 is saved, while "abc", 0 and 70000 leave the port as it
      // was.
      const auto port = text ? parsePlainNumber(*text) : std::nullopt;
      if (!port || *port < 1 || *port > 65535) co_return;
      SelfServerParams next = params;
      next.port = *port;
      finishAnyway(c.read(selfServerControllerProvider.notifier())->updateParams(next));
    });
    auto regen = ui::asyncCallback(context, [](ui::SafeContext c) -> ui::Task<void> {
      const auto& texts = c.texts<AppLocalizations>();
      // New keys are made only after a yes; any other outcome ends the action before the
      // controller is called.
      auto sure =
          askYesNo(c, texts.myServerRegenKeys(), texts.myServerRegenConfirm(), texts.premiumOk());
      if (!co_await std::move(sure)) co_return;
      finishAnyway(c.read(selfServerControllerProvider.notifier())->regenerateKeys());
    });
    // The port row gets an edit callback; the decoy row gets none and only displays its value.
    ui::Widgets rows{SettingRow(texts.myServerPort(), std::to_string(params.port), editPort,
                                ui::Key("proxy-port")),
                     SettingRow(texts.myServerDecoy(), params.decoy, nullptr)};
    // The two switches take different paths: autostart has a provider of its own and is set by
    // setAutostart, while LAN access is a field of the parameters and goes through updateParams.
    for (auto& row : ServerSwitches(
             context, autostart, [&proxy](bool on) { finishAnyway(proxy.setAutostart(on)); },
             params.allowLan,
             [&proxy, params](bool on) {
               SelfServerParams next = params;
               next.allowLan = on;
               finishAnyway(proxy.updateParams(next));
             },
             "proxy-")) {
      rows.push_back(std::move(row));
    }
    // An empty subnet is displayed as a dash, and the row has no callback to change it.
    rows.push_back(SettingRow(texts.myServerLanSubnet(),
                              params.lanSubnet.empty() ? "—" : params.lanSubnet, nullptr));
    rows.push_back(ui::ListTile({.title = ui::Text(texts.myServerRegenKeys()),
                                 .subtitle = ui::Text(texts.myServerRegenKeysDesc()),
                                 .trailing = ui::Icon({.name = "key", .size = 18}),
                                 .onTap = regen,
                                 .key = ui::Key("proxy-regen")}));
    return SectionCard(std::move(rows), ui::Key("proxy-settings"));
  }
};

class MyServerScreenWidget : public ui::StatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

// Keeps the open state of the two groups across rebuilds of the page. The proxy state is not held
// here but watched further down, in ProxyCards, so its changes need no rebuild of the whole page.
class MyServerScreenState : public ui::State<MyServerScreenWidget> {
 public:
  void initState() override {
    // Read before the first build, so that the groups appear at once as they were left. The last
    // arguments match the initial values of the members.
    clientOpen_ = storedGroupOpen(context(), kClientGroupOpenKey, true);
    vlessOpen_ = storedGroupOpen(context(), kVlessGroupOpenKey, false);
    auto& proxy = proxyOf(context());
    // The refresh waits for the end of the frame because it may change provider state, which must
    // not happen while widgets are being built. The page can be gone by then, so the callback
    // checks the shared alive flag first and uses the controller fetched above instead of the
    // context.
    ui::addPostFrameCallback([alive = aliveFlag(), &proxy] {
      if (*alive) finishAnyway(proxy.refresh());
    });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    // The group callbacks only record the new value, without asking for a rebuild; the next build
    // for another reason then passes on the current position and not the one read at the start.
    ui::Widgets items{
        intro(context), MyServerConnectBar(),
        StoredGroup(context, texts.myServerClientTitle(), kClientGroupOpenKey, clientOpen_,
                    {MyServerClientCard()}, [this](bool open) { clientOpen_ = open; }),
        StoredGroup(context, texts.myServerVlessSection(), kVlessGroupOpenKey, vlessOpen_,
                    {ui::make<ProxyCards>()}, [this](bool open) { vlessOpen_ = open; }),
        MyServerWgSection()};
    return ui::Scaffold(
        {.appBar = ui::AppBar(
             {.title = ui::Text(texts.myServerTitle()), .actions = {AccountMenuButton()}}),
         .body = ui::SingleChildScrollView(
             {.child = ui::Center(ui::ConstrainedBox(
                  ui::Constraints{.maxWidth = kPageWidth},
                  ui::Column(ui::FlexArgs{.children = std::move(items),
                                          .crossAxisAlignment = ui::CrossAxisAlignment::stretch}))),
              .padding = ui::EdgeInsets::all(12)}),
         .key = ui::Key("page:/my-server")});
  }

 private:
  bool clientOpen_ = true;
  bool vlessOpen_ = false;
};

// Defined after the state class because each needs the other: the state names the widget as its
// template argument, and this function needs the complete state type.
std::unique_ptr<ui::StateBase> MyServerScreenWidget::createState() const {
  return std::make_unique<MyServerScreenState>();
}

}  // namespace

// The one way in from outside, as the widget and its state are local to this file.
ui::WidgetPtr MyServerScreen() { return ui::make<MyServerScreenWidget>(); }

}  // namespace app
