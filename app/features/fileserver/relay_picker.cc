#include "app/features/fileserver/relay_picker.h"

#include "app/core/network/billing_api_service.h"
#include "app/features/fileserver/active_file_server.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

// The preference goes to the service too, so that the slot's other installs follow it.
ui::Task<void> pushToServer(ui::ProviderContainer& app, std::string host) {
  try {
    co_await app.read(billingApiServiceProvider)
        ->updateFsSettings(app.read(activeSlotIdProvider), std::nullopt, std::nullopt, host);
  } catch (const std::exception&) {
  }
}

ui::Task<std::string> detectAndPush(ui::ProviderContainer& app) {
  auto controller = app.read(activeFileServerCtrlProvider);
  std::string host = co_await controller->detectFastestRelay();
  co_await pushToServer(app, host);
  co_return host;
}

ui::Task<void> selectAndPush(ui::ProviderContainer& app, std::string host) {
  co_await app.read(activeFileServerCtrlProvider)->selectRelay(host);
  co_await pushToServer(app, host);
}

class ServerPickerSheet : public ui::ConsumerStatefulWidget {
 public:
  explicit ServerPickerSheet(ui::Close<std::string> close)
      : ui::ConsumerStatefulWidget(ui::Key("fs-relay-picker")), close(std::move(close)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  ui::Close<std::string> close;
};

class ServerPickerSheetState : public ui::ConsumerState<ServerPickerSheet> {
 public:
  void initState() override {
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      co_await refreshRelays(c);
      setState([] {});
    });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    auto controller = ref().watch(activeFileServerCtrlProvider);
    const auto& state = ref().watch(activeFileServerProvider);
    std::string selected = controller->preferredRelayHost();
    if (selected.empty()) selected = state.remoteRelayHost;
    ui::Widgets rows{
        ui::Padding(ui::EdgeInsets::all(16), ui::Text(t.fsServerPickTitle())),
        ui::ListTile({.leading = detecting_
                                     ? ui::SizedBox(20.0, 20.0, ui::CircularProgressIndicator())
                                     : ui::Icon({.name = "speed"}),
                      .title = ui::Text(detecting_ ? t.fsServerDetecting() : t.fsServerAuto()),
                      .subtitle = detecting_ ? nullptr : ui::Text(t.fsServerAutoDesc()),
                      .onTap = [this] { automatic(); },
                      .enabled = !detecting_,
                      .key = ui::Key("fs-relay-auto")}),
        ui::Divider(),
        ui::Padding(ui::EdgeInsets::symmetric(4, 16), ui::Text(t.fsServerManualHint())),
    };
    for (const auto& host : controller->relayHosts()) {
      auto choose = [this, host] { manual(host); };
      rows.push_back(
          ui::ListTile({.leading = ui::Radio({.selected = host == selected, .onSelected = choose}),
                        .title = ui::Text(host),
                        .onTap = choose,
                        .key = ui::Key("fs-relay:" + host)}));
    }
    return ui::SingleChildScrollView(
        {.child = ui::Column(ui::FlexArgs{.children = std::move(rows),
                                          .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                          .mainAxisSize = ui::MainAxisSize::min})});
  }

 private:
  void automatic() {
    setState([this] { detecting_ = true; });
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      auto detected = ui::runToEnd(detectAndPush(c.container()));
      std::string host = co_await std::move(detected);
      widget().close(host);
    });
  }

  void manual(std::string host) {
    if (detecting_) return;
    ui::spawnFor(*this, [this, host](ui::SafeContext c) -> ui::Task<void> {
      auto selecting = ui::runToEnd(selectAndPush(c.container(), host));
      co_await selecting;
      widget().close(host);
    });
  }

  bool detecting_ = false;
};

std::unique_ptr<ui::StateBase> ServerPickerSheet::createState() const {
  return std::make_unique<ServerPickerSheetState>();
}

}  // namespace

ui::Task<void> refreshRelays(ui::SafeContext c) {
  auto api = c.read(billingApiServiceProvider);
  auto controller = c.read(activeFileServerCtrlProvider);
  try {
    auto relays = co_await api->getFsRelays();
    if (!relays.empty()) co_await controller->setFsRelays(std::move(relays));
  } catch (const std::exception&) {
  }
}

ui::Task<void> openServerPicker(ui::SafeContext c) {
  auto sheet = c.showModalBottomSheet<std::string>(
      [](ui::BuildContext&, const ui::Close<std::string>& close) {
        return ui::make<ServerPickerSheet>(close);
      },
      {.showDragHandle = true, .scrollControlled = true});
  auto host = co_await std::move(sheet);
  if (!host) co_return;
  c.hideMessage();
  c.showMessage(c.texts<AppLocalizations>().fsServerSaved(*host));
}

}  // namespace app
