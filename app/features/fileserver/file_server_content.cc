#include "app/features/fileserver/file_server_content.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "app/core/network/billing_api_service.h"
#include "app/core/network/relay_hosts.h"
#include "app/core/util/text.h"
#include "app/features/fileserver/active_file_server.h"
#include "app/features/fileserver/connection_card.h"
#include "app/features/fileserver/connection_links.h"
#include "app/features/fileserver/file_server_account.h"
#include "app/features/fileserver/file_server_providers.h"
#include "app/features/fileserver/relay_picker.h"
#include "app/features/premium/device_name_dialog.h"
#include "app/features/providers/app_settings_providers.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/providers/providers.h"
#include "app/l10n/app_localizations.h"
#include "platform/file_chooser/file_chooser.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/state/provider_container.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

constexpr std::array<int, 6> kAutoOffMinutes = {0, 15, 30, 60, 120, 240};

std::optional<int> parsePort(std::string_view text) {
  text = trimText(text);
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

ui::WidgetPtr heading(const ui::ThemeData& theme, std::string text) {
  return ui::Padding(ui::EdgeInsets{16, 16, 16, 4},
                     ui::Text(std::move(text), {.style = theme.textTheme.titleSmall}));
}

ui::WidgetPtr switchCard(ui::WidgetPtr icon, std::string title, std::string subtitle, bool value,
                         std::function<void(bool)> onChanged, std::string key) {
  return ui::Card({.child = ui::SwitchListTile({.title = ui::Text(std::move(title)),
                                                .subtitle = ui::Text(std::move(subtitle)),
                                                .secondary = std::move(icon),
                                                .value = value,
                                                .onChanged = std::move(onChanged),
                                                .key = ui::Key(key)})});
}

// A rename of this device at the service; the account is loaded again after it.
ui::Task<void> renameCurrentDevice(ui::SafeContext c, BillingAccountDevice device) {
  const auto& t = c.texts<AppLocalizations>();
  const std::string current = device.name.value_or("");
  auto answer = askDeviceName(c, current, t.fsDeviceNameLabel());
  auto name = co_await std::move(answer);
  if (!name || name->empty() || *name == current) co_return;
  auto api = c.read(billingApiServiceProvider);
  auto clientId = c.read(activeSlotIdProvider);
  try {
    auto renamed = ui::runToEnd(api->renameDevice(clientId, device.deviceId, *name));
    co_await renamed;
  } catch (const std::exception& e) {
    c.showMessage(t.fsOpFailedGeneric() + ": " + e.what());
    co_return;
  }
  invalidateActiveAccount(c.container());
  c.showMessage(t.fsSaved());
}

// A chosen folder for the slot; the file server installs the send-to script with it.
ui::Task<void> pickFolder(ui::SafeContext c) {
  const auto& t = c.texts<AppLocalizations>();
  auto chooser = c.read(fileChooserProvider);
  auto controller = c.read(activeFileServerCtrlProvider);
  auto chosen = chooser->openFolder(t.fsSharedFolder(), controller->state().config.rootPath);
  auto path = co_await std::move(chosen);
  if (!path) co_return;
  if (path->starts_with("content://")) {
    c.showMessage(t.fsPickNotDirect());
    co_return;
  }
  try {
    auto set = ui::runToEnd(controller->setRoot(*path));
    co_await set;
  } catch (const FolderRootConflict& conflict) {
    c.showMessage(t.fsFolderTakenByOtherAccount(conflict.otherRoot()));
  }
}

// A folder for a slot without one, and the share agents in line with the stored shares.
ui::Task<void> prepare(std::shared_ptr<FileServerController> controller) {
  co_await controller->ensureDefaultRoot();
  co_await controller->syncShares();
}

class FileServerContentState : public ui::ConsumerState<FileServerContent> {
 public:
  void initState() override {
    const auto& config = ref().read(activeFileServerProvider).config;
    username_.setText(config.username);
    password_.setText(config.password);
    port_.setText(std::to_string(config.port));
    ui::addPostFrameCallback(*this, [this] {
      ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
        auto controller = c.read(activeFileServerCtrlProvider);
        auto ready = ui::runToEnd(prepare(controller));
        co_await ready;
        // The password comes from the secret store only now.
        if (password_.text().empty()) password_.setText(controller->state().config.password);
        co_await refreshRelays(c);
      });
    });
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    syncFileServerFromAccount(ref().container());
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    const FileServerState& state = ref().watch(activeFileServerProvider);
    auto controller = ref().watch(activeFileServerCtrlProvider);
    const auto& account = ref().watch(accountProvider(ref().watch(activeSlotIdProvider)));
    std::optional<BillingAccount> loaded =
        account.hasValue() ? *account.valueOrNull() : std::optional<BillingAccount>();
    const auto& config = state.config;
    ui::SafeContext page(context);

    ui::Widgets rows{
        ui::Padding(ui::EdgeInsets{16, 8, 16, 8},
                    ui::Text(t.fsTitle(), {.style = theme.textTheme.titleLarge})),
        ui::Card({.child = ui::Padding(ui::EdgeInsets::all(12), ui::Text(t.fsIntro())),
                  .color = theme.colorScheme.primaryContainer}),
    };

    const bool canToggle = state.running || (!config.rootPath.empty() && !config.password.empty());
    rows.push_back(switchCard(
        ui::Icon(
            {.name = state.running ? "cloud_done" : "cloud_off",
             .color = state.running ? std::optional(theme.colorScheme.primary) : std::nullopt}),
        state.running ? t.fsAccessOn() : t.fsAccessOff(),
        state.running ? t.fsPortStatus(state.boundPort) : t.fsAccessOffHint(), state.running,
        canToggle ? std::function<void(bool)>([this](bool) {
          ui::spawnFor(*this, [](ui::SafeContext c) -> ui::Task<void> {
            auto toggled = ui::runToEnd(c.read(activeFileServerCtrlProvider)->toggle());
            co_await toggled;
          });
        })
                  : std::function<void(bool)>(),
        "fs-access"));

    rows.push_back(switchCard(
        ui::Icon({.name = config.remoteEnabled ? "public" : "public_off"}), t.fsRemoteTitle(),
        !state.running         ? t.fsRemoteEnableAbove()
        : config.remoteEnabled ? t.fsRemoteEnabledDesc()
                               : t.fsRemoteDisabledDesc(),
        config.remoteEnabled,
        state.running ? std::function<void(bool)>([this](bool on) {
          ui::spawnFor(*this, [on](ui::SafeContext c) -> ui::Task<void> {
            auto set =
                ui::runToEnd(c.read(activeFileServerCtrlProvider)->setRemoteEnabled(on, true));
            co_await set;
          });
        })
                      : std::function<void(bool)>(),
        "fs-remote"));

    rows.push_back(switchCard(
        ui::Icon({.name = "rocket_launch"}), t.remoteAccessAutoStart(),
        t.remoteAccessAutoStartDesc(), ref().watch(remoteAccessAutoStartProvider),
        [this](bool on) {
          ui::spawnFor(*this, [on](ui::SafeContext c) -> ui::Task<void> {
            co_await c.read(remoteAccessAutoStartProvider.notifier())->set(on);
          });
        },
        "fs-remote-autostart"));

    std::vector<std::string> autoOffItems;
    for (int minutes : kAutoOffMinutes) {
      autoOffItems.push_back(minutes == 0 ? t.fsAutoOffAlwaysOn() : t.fsAutoOffMinutes(minutes));
    }
    const int autoOffShown = autoOffValue(config.remoteAutoOffMinutes);
    rows.push_back(ui::Card(
        {.child = ui::Column(ui::FlexArgs{
             .children =
                 {ui::ListTile({.leading = ui::Icon({.name = "timer"}),
                                .title = ui::Text(t.fsAutoOffTitle()),
                                .trailing = ui::Dropdown(
                                    {.items = std::move(autoOffItems),
                                     .selected =
                                         int(std::ranges::find(kAutoOffMinutes, autoOffShown) -
                                             kAutoOffMinutes.begin()),
                                     .onChanged =
                                         [this](int index) {
                                           const int minutes = kAutoOffMinutes[std::size_t(index)];
                                           ui::spawnFor(
                                               *this,
                                               [minutes](ui::SafeContext c) -> ui::Task<void> {
                                                 auto set = ui::runToEnd(
                                                     c.read(activeFileServerCtrlProvider)
                                                         ->setRemoteAutoOffMinutes(minutes));
                                                 co_await set;
                                               });
                                         },
                                     .dense = true,
                                     .key = ui::Key("fs-auto-off")})}),
                  ui::Padding(ui::EdgeInsets{16, 0, 16, 12},
                              ui::Text(t.fsAutoOffHint(), {.style = theme.textTheme.bodySmall}))},
             .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
             .mainAxisSize = ui::MainAxisSize::min})}));

    if (auto device = currentAccountDevice(loaded)) {
      std::string name(device->name ? trimText(*device->name) : std::string_view());
      rows.push_back(ui::Card(
          {.child = ui::ListTile(
               {.leading = ui::Icon({.name = "devices"}),
                .title = ui::Text(t.fsThisDevice()),
                .subtitle = ui::Text(name.empty() ? t.fsDeviceNoName() : name),
                .trailing = ui::IconButton({.onPressed =
                                                [this, device = *device] {
                                                  ui::spawnFor(*this, [device](ui::SafeContext c) {
                                                    return renameCurrentDevice(c, device);
                                                  });
                                                },
                                            .icon = ui::Icon({.name = "edit"}),
                                            .tooltip = t.fsDeviceRenameTitle()})}),
           .key = ui::Key("fs-this-device")}));
    }

    if (state.error) {
      rows.push_back(ui::Padding(
          ui::EdgeInsets::symmetric(4, 16),
          ui::Text(*state.error, {.style = ui::TextStyle{.color = theme.colorScheme.error},
                                  .key = ui::Key("fs-error")})));
    }

    rows.push_back(heading(theme, t.fsSharedFolder()));
    rows.push_back(
        ui::Card({.child = ui::ListTile(
                      {.leading = ui::Icon({.name = "folder"}),
                       .title = config.rootPath.empty()
                                    ? ui::Text(t.fsNoFolder())
                                    : ui::SelectableText(config.rootPath, {.maxLines = 4}),
                       .trailing = ui::TextButton({.onPressed =
                                                       [this] {
                                                         ui::spawnFor(*this, [](ui::SafeContext c) {
                                                           return pickFolder(c);
                                                         });
                                                       },
                                                   .child = ui::Text(t.fsChoose()),
                                                   .key = ui::Key("fs-choose-folder")})})}));

    rows.push_back(heading(theme, t.fsAccessSection()));
    rows.push_back(credentialFields(t));

    if (state.running) {
      rows.push_back(heading(theme, t.fsConnection()));
      auto copy = [page](std::string text) {
        ui::spawnFor(page, [text](ui::SafeContext c) -> ui::Task<void> {
          auto copied = c.read(clipboardProvider)->setText(text);
          co_await copied;
          c.showMessage(c.texts<AppLocalizations>().fsCopied());
        });
      };
      auto card = [&](const std::string& url) {
        return ConnectionCard(url, config.username, config.password, copy);
      };
      if (state.lanUrls.empty()) {
        rows.push_back(ui::Card(
            {.child = ui::Padding(ui::EdgeInsets::all(12), ui::Text(t.fsNoNetworkAddress())),
             .key = ui::Key("fs-no-address")}));
      } else if (state.lanUrls.size() == 1) {
        rows.push_back(card(state.lanUrls[0]));
      } else {
        ui::Widgets others;
        for (std::size_t i = 1; i < state.lanUrls.size(); ++i)
          others.push_back(card(state.lanUrls[i]));
        rows.push_back(ui::ExpansionTile({.title = card(state.lanUrls[0]),
                                          .children = std::move(others),
                                          .key = ui::Key("fs-lan-more")}));
      }
      auto openPicker = [this] {
        ui::spawnFor(*this, [](ui::SafeContext c) { return openServerPicker(c); });
      };
      if (config.remoteEnabled && state.relayUnreachableHost) {
        rows.push_back(
            RelayUnreachableBanner(migrateRelayHost(*state.relayUnreachableHost), openPicker));
      }
      const std::string remote = controller->remoteUrl();
      if (config.remoteEnabled && !remote.empty()) {
        rows.push_back(heading(theme, t.fsFromAnywhere()));
        rows.push_back(card(remote));
        std::string relay = controller->preferredRelayHost();
        if (relay.empty()) relay = state.remoteRelayHost;
        rows.push_back(ui::ListTile({.leading = ui::Icon({.name = "dns"}),
                                     .title = ui::Text(t.fsServerButton()),
                                     .subtitle = ui::Text(migrateRelayHost(relay)),
                                     .onTap = openPicker,
                                     .key = ui::Key("fs-relay-row")}));
      }
    }

    return ui::Column(ui::FlexArgs{.children = std::move(rows),
                                   .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                   .mainAxisSize = ui::MainAxisSize::min});
  }

 private:
  ui::WidgetPtr credentialFields(const AppLocalizations& t) {
    auto generate = [this] {
      password_.setText(generateFsPassword(secureDrawBelow));
      setState([this] { hidden_ = false; });
    };
    auto save = [this] {
      ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
        const auto& texts = c.texts<AppLocalizations>();
        std::string user(trimText(username_.text()));
        std::string password = password_.text();
        if (user.empty() || password.empty()) {
          c.showMessage(texts.fsCredsRequired());
          co_return;
        }
        auto saving = ui::runToEnd(
            saveFileServerCreds(c.container(), user, password, parsePort(port_.text())));
        auto failure = co_await std::move(saving);
        c.showMessage(failure ? texts.fsOpFailedGeneric() + ": " + *failure : texts.fsSaved());
      });
    };
    return ui::Padding(
        ui::EdgeInsets::symmetric(0, 4),
        ui::Column(
            {.children =
                 {ui::TextField(
                      {.controller = &username_, .label = t.fsLogin(), .key = ui::Key("fs-user")}),
                  ui::Gap(8),
                  ui::TextField(
                      {.controller = &password_,
                       .label = t.premiumPasswordField(),
                       .suffix = ui::Row(ui::FlexArgs{
                           .children =
                               {ui::IconButton(
                                    {.onPressed = generate,
                                     .icon = ui::Icon({.name = "casino"}),
                                     .tooltip =
                                         t.fsGeneratePassword()}),
                                ui::IconButton(
                                    {.onPressed =
                                         [this] { setState([this] { hidden_ = !hidden_; }); },
                                     .icon = ui::Icon(
                                         {.name = hidden_ ? "visibility" : "visibility_off"}),
                                     .tooltip = t.premiumPasswordField(),
                                     .key = ui::Key("fs-password-eye")})},
                           .mainAxisSize = ui::MainAxisSize::min}),
                       .obscure = hidden_,
                       .key = ui::Key("fs-password")}),
                  ui::Gap(8),
                  ui::Row(ui::FlexArgs{
                      .children = {ui::SizedBox(120.0, {},
                                                ui::TextField({.controller = &port_,
                                                               .label = t.myServerPort(),
                                                               .keyboard = ui::KeyboardKind::number,
                                                               .key = ui::Key("fs-port")})),
                                   ui::Gap(12),
                                   ui::FilledButton({.onPressed = save,
                                                     .child = ui::Text(t.serversSave()),
                                                     .key = ui::Key("fs-save")})}})},
             .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
             .mainAxisSize = ui::MainAxisSize::min}));
  }

  ui::TextEditingController username_;
  ui::TextEditingController password_;
  ui::TextEditingController port_;
  bool hidden_ = true;
};

}  // namespace

std::unique_ptr<ui::StateBase> FileServerContent::createState() const {
  return std::make_unique<FileServerContentState>();
}

int autoOffValue(int minutes) {
  return std::ranges::find(kAutoOffMinutes, minutes) != kAutoOffMinutes.end() ? minutes : 0;
}

ui::Task<std::optional<std::string>> saveFileServerCreds(ui::ProviderContainer& app,
                                                         std::string username, std::string password,
                                                         std::optional<int> port) {
  const std::string slotId = app.read(activeSlotIdProvider);
  auto controller = app.read(fileServerControllerProvider(slotId));
  auto known = app.read(accountProvider(slotId));
  const bool hasAccount = known.hasValue() && known.valueOrNull()->has_value();
  co_await controller->ensurePasswordLoaded();
  std::optional<std::string> failure;
  bool sent = false;
  try {
    co_await app.read(billingApiServiceProvider)->updateFsSettings(slotId, password);
    sent = true;
  } catch (const std::exception& e) {
    if (hasAccount) failure = e.what();
  }
  // Reloaded before the store: the account still held would put the old password back.
  if (sent) invalidateActiveAccount(app);
  const auto& config = controller->state().config;
  if (failure) password = config.password;
  if (username != config.username || password != config.password) {
    co_await controller->setCredentials(username, password);
  }
  if (port && *port >= 1 && *port <= 65535) co_await controller->setPort(*port);
  co_return failure;
}

}  // namespace app
