/*
 * Builds two cards: one for a server address with its login, and one for a relay that cannot be
 * reached. Each is a Consumer that looks up texts and theme when it builds, and leaves the work
 * behind its buttons to callbacks or helpers. The address travels in two forms: copying gives the
 * bare URL, while sharing and the QR code use a link that carries the login.
 */
#include "app/features/fileserver/connection_card.h"

#include "app/features/fileserver/connection_links.h"
#include "app/features/fileserver/share_access_button.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

// The builder runs after this function has returned, and again on rebuilds, so it captures the
// strings and the callback by value. `copy` receives either the URL or the password and has to
// work for both.
ui::WidgetPtr ConnectionCard(std::string url, std::string username, std::string password,
                             std::function<void(std::string)> copy) {
  return ui::make<ui::Consumer>([=](ui::BuildContext& context, ui::WidgetRef&) {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    // Runs on a tap, after the build is over, so it holds a SafeContext in place of the build's
    // own context, and a title already looked up. openLinkQr gets the link with the login and,
    // beside it, the bare URL.
    auto showQr = [page = ui::SafeContext(context), url, username, password,
                   title = t.fsConnection()] {
      openLinkQr(page, linkWithCredentials(url, username, password), url, title);
    };
    // The keys contain the URL, so cards for different addresses can stand side by side and each
    // button can still be found by its own key. The second row shows user name and password
    // together, but its button copies the password alone.
    return ui::Card(
        {.child = ui::Padding(
             ui::EdgeInsets::all(8),
             ui::Column(ui::FlexArgs{
                 .children =
                     {ui::Row(ui::FlexArgs{
                          .children = {ui::Expanded(ui::SelectableText(
                                           url, {.style = ui::TextStyle{.fontFamily = "monospace"},
                                                 .maxLines = 2})),
                                       ui::IconButton({.onPressed = [copy, url] { copy(url); },
                                                       .icon = ui::Icon({.name = "content_copy"}),
                                                       .tooltip = t.fsCopyAddress(),
                                                       .key = ui::Key("fs-copy:" + url)}),
                                       ShareAccessButton(
                                           linkWithCredentials(url, username, password),
                                           "fs-share:" + url),
                                       ui::IconButton({.onPressed = showQr,
                                                       .icon = ui::Icon({.name = "qr_code"}),
                                                       .tooltip = t.fsScanQr(),
                                                       .key = ui::Key("fs-qr:" + url)})}}),
                      ui::Row(ui::FlexArgs{
                          .children = {ui::Expanded(ui::Text(t.fsCredsLine(username, password),
                                                             {.style = theme.textTheme.bodySmall})),
                                       ui::IconButton(
                                           {.onPressed = [copy, password] { copy(password); },
                                            .icon = ui::Icon({.name = "key"}),
                                            .tooltip = t.fsCopyPassword()})}})},
                 .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                 .mainAxisSize = ui::MainAxisSize::min})),
         .key = ui::Key("fs-card:" + url)});
  });
}

// The host only fills in the message. The card neither probes the relay nor retries; its one
// button runs onChoose, and the caller decides when the card is shown or goes away.
ui::WidgetPtr RelayUnreachableBanner(std::string host, std::function<void()> onChoose) {
  return ui::make<ui::Consumer>([=](ui::BuildContext& context, ui::WidgetRef&) {
    const auto& t = ui::Localizations::textsOf<AppLocalizations>(context);
    const auto& scheme = ui::Theme::of(context).colorScheme;
    // Icon and background use the matching pair onErrorContainer and errorContainer, which keeps
    // the icon readable in light and dark themes. The key is fixed, unlike those of the connection
    // cards, since it names no host.
    return ui::Card(
        {.child = ui::Padding(
             ui::EdgeInsets::all(12),
             ui::Column(ui::FlexArgs{
                 .children = {ui::ListTile({.leading = ui::Icon({.name = "cloud_off",
                                                                 .color = scheme.onErrorContainer}),
                                            .title = ui::Text(t.fsRelayUnreachableTitle()),
                                            .subtitle = ui::Text(t.fsRelayUnreachableBody(host))}),
                              ui::Align(
                                  ui::Alignment::centerRight(),
                                  ui::TextButton({.onPressed = onChoose,
                                                  .child = ui::Text(t.fsRelayUnreachableAction()),
                                                  .key = ui::Key("fs-relay-choose")}))},
                 .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                 .mainAxisSize = ui::MainAxisSize::min})),
         .color = scheme.errorContainer,
         .key = ui::Key("fs-relay-unreachable")});
  });
}

}  // namespace app
