#include "app/features/webdav/webdav_client_screen.h"

#include "app/core/util/uuid.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/premium/account_menu_button.h"
#include "app/features/premium/credential_qr.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/features/webdav/snack.h"
#include "app/features/webdav/webdav_browse_screen.h"
#include "app/features/webdav/webdav_connection_form.h"
#include "app/features/webdav/webdav_mount.h"
#include "app/features/webdav/webdav_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/router/navigator.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

enum class CardAction { copyLink, share, edit, remove };

ui::Task<void> mount(ui::SafeContext c, WebDavConnection connection) {
  const auto& t = c.texts<AppLocalizations>();
  snack(c, t.wcMounting());
  auto mounting = WebDavMount::mount(std::move(connection));
  const auto result = co_await std::move(mounting);
  snack(c, result.ok ? t.wcMounted() : t.wcMountFailed(result.error));
}

ui::Task<void> copyLink(ui::SafeContext c, WebDavConnection connection) {
  try {
    auto copying = c.read(clipboardProvider)->setText(connection.authUrl());
    co_await std::move(copying);
  } catch (const std::exception&) {
    co_return;
  }
  snack(c, c.texts<AppLocalizations>().wcCopied());
}

ui::Task<void> share(ui::SafeContext c, WebDavConnection connection) {
  try {
    auto sharing =
        c.read(desktopHandoffProvider)->shareText(connection.authUrl(), connection.title());
    co_await std::move(sharing);
  } catch (const std::exception&) {
    // Nothing to tell: the desktop has no handler for it.
  }
}

ui::Task<void> edit(ui::SafeContext c, WebDavConnection connection) {
  auto form = showWebDavConnectionForm(c, connection);
  auto edited = co_await std::move(form);
  if (!edited) co_return;
  auto controller = c.read(webDavClientProvider.notifier());
  co_await controller->update(std::move(*edited));
}

ui::Task<void> remove(ui::SafeContext c, WebDavConnection connection) {
  const auto& t = c.texts<AppLocalizations>();
  auto sure = c.confirm({.title = t.wcDeleteConfirm(connection.title()),
                         .confirmLabel = t.fbDelete(),
                         .cancelLabel = t.miscCancel()});
  if (!co_await std::move(sure)) co_return;
  auto controller = c.read(webDavClientProvider.notifier());
  co_await controller->remove(connection.id);
}

ui::Task<void> add(ui::SafeContext c) {
  auto form = showWebDavConnectionForm(c);
  auto added = co_await std::move(form);
  if (!added) co_return;
  added->id = randomUuid();
  auto controller = c.read(webDavClientProvider.notifier());
  co_await controller->add(std::move(*added));
}

ui::WidgetPtr connectionCard(ui::BuildContext& context, const WebDavConnection& connection) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  const auto& theme = ui::Theme::of(context);
  const bool own = connection.id == kOwnServersId;
  auto run = [&context, connection](ui::Task<void> (*action)(ui::SafeContext, WebDavConnection)) {
    return ui::asyncCallback(
        context, [action, connection](ui::SafeContext c) { return action(c, connection); });
  };
  auto open = [owner = ui::SafeContext(context), connection] {
    owner.push(
        ui::pageRoute([connection](ui::BuildContext&) { return WebDavBrowseScreen(connection); }));
  };
  auto showQr = ui::asyncCallback(context, [connection](ui::SafeContext c) {
    const auto& texts = c.texts<AppLocalizations>();
    return showQrDialog(c, connection.authUrl(), connection.url,
                        connection.name.empty() ? texts.wcTitle() : connection.name);
  });
  auto onMenu = [copy = run(copyLink), send = run(share), change = run(edit),
                 drop = run(remove)](const CardAction& action) {
    switch (action) {
      case CardAction::copyLink:
        return copy();
      case CardAction::share:
        return send();
      case CardAction::edit:
        return change();
      case CardAction::remove:
        return drop();
    }
  };
  auto menu = ui::PopupMenuButton<CardAction>(
      {.itemBuilder =
           [&t, own] {
             std::vector<ui::MenuItem<CardAction>> items{
                 {CardAction::copyLink, t.wcCopyLink(), "content_copy"},
                 {CardAction::share, t.wcShare(), "share"}};
             if (!own) {
               items.push_back({CardAction::edit, t.wcEdit(), "edit"});
               items.push_back({CardAction::remove, t.fbDelete(), "delete"});
             }
             return items;
           },
       .onSelected = onMenu,
       .icon = ui::Icon({.name = "more_vert"}),
       .key = ui::Key("wc-menu:" + connection.id)});
  std::string subtitle =
      connection.username.empty() ? connection.url : connection.username + "@" + connection.url;
  return ui::Card(
      {.child = ui::ListTile(
           {.leading = ui::Box({.child = ui::Icon({.name = own ? "devices_other" : "dns"}),
                                .color = theme.colorScheme.primaryContainer,
                                .radius = 20,
                                .padding = ui::EdgeInsets::all(8)}),
            .title = ui::Text(own ? t.wcMyDevices() : connection.title(),
                              {.maxLines = 1, .ellipsis = true}),
            .subtitle = ui::Text(subtitle, {.style = theme.textTheme.bodySmall.merge(
                                                {.color = theme.colorScheme.onSurfaceVariant}),
                                            .maxLines = 1,
                                            .ellipsis = true}),
            .trailing = ui::Row(ui::FlexArgs{
                .children = {ui::IconButton({.onPressed = run(mount),
                                             .icon = ui::Icon({.name = "storage"}),
                                             .tooltip = t.wcMountAsDrive(),
                                             .key = ui::Key("wc-mount:" + connection.id)}),
                             ui::IconButton({.onPressed = showQr,
                                             .icon = ui::Icon({.name = "qr_code"}),
                                             .tooltip = t.wcShareQr(),
                                             .key = ui::Key("wc-qr:" + connection.id)}),
                             std::move(menu)},
                .mainAxisSize = ui::MainAxisSize::min}),
            .onTap = open}),
       .key = ui::Key("wc-card:" + connection.id)});
}

ui::WidgetPtr emptyState(ui::BuildContext& context) {
  const auto& t = *ui::Localizations::of<AppLocalizations>(context);
  const auto& theme = ui::Theme::of(context);
  return ui::Center(ui::Padding(
      ui::EdgeInsets::all(24),
      ui::Column(
          {.children = {ui::Icon({.name = "cloud", .size = 64.0}), ui::SizedBox(std::nullopt, 12.0),
                        ui::Text(t.wcEmpty()), ui::SizedBox(std::nullopt, 8.0),
                        ui::Text(t.wcEmptyHint(),
                                 {.style = theme.textTheme.bodySmall.merge(
                                      {.color = theme.colorScheme.onSurfaceVariant}),
                                  .textAlign = ui::TextAlign::center})},
           .mainAxisAlignment = ui::MainAxisAlignment::center,
           .mainAxisSize = ui::MainAxisSize::min})));
}

class ConnectionsScreen : public ui::ConsumerWidget {
 public:
  ui::WidgetPtr build(ui::BuildContext& context, ui::WidgetRef& ref) const override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& list = ref.watch(webDavListProvider);
    ui::WidgetPtr body;
    if (list.empty()) {
      body = emptyState(context);
    } else {
      ui::Widgets cards;
      for (const auto& connection : list) cards.push_back(connectionCard(context, connection));
      body = ui::ListViewOf(std::move(cards), {8, 8, 8, 88});
    }
    return ui::Scaffold(
        {.appBar = ui::AppBar({.title = ui::Text(t.wcTitle()), .actions = {AccountMenuButton()}}),
         .body = std::move(body),
         .floatingActionButton =
             ui::FloatingActionButton({.onPressed = ui::asyncCallback(context, add),
                                       .child = ui::Text(t.wcAdd()),
                                       .icon = ui::Icon({.name = "add"}),
                                       .key = ui::Key("wc-add")}),
         .key = ui::Key("page:/webdav-client")});
  }
};

}  // namespace

ui::WidgetPtr WebDavClientScreen() { return std::make_shared<ConnectionsScreen>(); }

}  // namespace app
