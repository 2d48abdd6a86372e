#include "app/features/webdav/webdav_connection_form.h"

#include "app/core/util/text.h"
#include "app/features/providers/app_wide_providers.h"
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

using Close = ui::Close<WebDavConnection>;

class ConnectionForm : public ui::ConsumerStatefulWidget {
 public:
  ConnectionForm(std::optional<WebDavConnection> initial, Close close)
      : initial(std::move(initial)), close(std::move(close)) {}
  std::unique_ptr<ui::StateBase> createState() const override;

  std::optional<WebDavConnection> initial;
  Close close;
};

class ConnectionFormState : public ui::ConsumerState<ConnectionForm> {
 public:
  void initState() override {
    if (const auto& c = widget().initial) {
      name_.setText(c->name);
      url_.setText(c->url);
      login_.setText(c->username);
      pass_.setText(c->password);
    }
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& theme = ui::Theme::of(context);
    ui::Widgets fields{
        ui::TextField({.controller = &name_,
                       .label = t.serversFieldName(),
                       .prefixIcon = ui::Icon({.name = "label"}),
                       .autofocus = true,
                       .key = ui::Key("wc-name")}),
        ui::SizedBox(std::nullopt, 12.0),
        ui::TextField({.controller = &url_,
                       .label = t.serversFieldAddress(),
                       .hint = t.wcAddressHint(),
                       .prefixIcon = ui::Icon({.name = "link"}),
                       .suffix = ui::IconButton({.onPressed = [this] { pasteUrl(); },
                                                 .icon = ui::Icon({.name = "content_paste"}),
                                                 .tooltip = t.fbPaste(),
                                                 .key = ui::Key("wc-paste")}),
                       .keyboard = ui::KeyboardKind::url,
                       .onChanged = [this](const std::string& text) { onUrlChanged(text); },
                       .key = ui::Key("wc-url")}),
        ui::SizedBox(std::nullopt, 12.0),
        ui::TextField({.controller = &login_,
                       .label = t.premiumLoginField(),
                       .prefixIcon = ui::Icon({.name = "person"}),
                       .key = ui::Key("wc-login")}),
        ui::SizedBox(std::nullopt, 12.0),
        ui::TextField({.controller = &pass_,
                       .label = t.premiumPasswordField(),
                       .prefixIcon = ui::Icon({.name = "lock"}),
                       .suffix = ui::IconButton(
                           {.onPressed = [this] { setState([this] { obscure_ = !obscure_; }); },
                            .icon = ui::Icon({.name = obscure_ ? "visibility" : "visibility_off"}),
                            .key = ui::Key("wc-eye")}),
                       .obscure = obscure_,
                       .key = ui::Key("wc-pass")})};
    if (error_) {
      fields.push_back(ui::SizedBox(std::nullopt, 8.0));
      fields.push_back(ui::Text(
          *error_, {.style = theme.textTheme.bodySmall.merge({.color = theme.colorScheme.error})}));
    }
    Close close = widget().close;
    return ui::AlertDialog(
        {.title = ui::Text(t.wcEditTitle()),
         .content = ui::Column({.children = std::move(fields),
                                .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                .mainAxisSize = ui::MainAxisSize::min}),
         .actions = {ui::TextButton({.onPressed = [close] { close.dismiss(); },
                                     .child = ui::Text(t.miscCancel())}),
                     ui::FilledButton({.onPressed = [this] { submit(); },
                                       .child = ui::Text(t.serversSave()),
                                       .key = ui::Key("wc-save")})},
         .scrollable = true});
  }

 private:
  void onUrlChanged(const std::string& text) {
    if (text.find('@') == std::string::npos || text.find("://") == std::string::npos) return;
    auto parts = WebDavConnection::parseUrl(text);
    if (parts.user.empty() && parts.password.empty()) return;
    setState([&] {
      url_.setText(parts.url);
      login_.setText(parts.user);
      pass_.setText(parts.password);
    });
  }

  void pasteUrl() {
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      auto read = c.read(clipboardProvider)->text();
      std::string text(trimText((co_await std::move(read)).value_or("")));
      if (text.empty()) co_return;
      setState([&] { url_.setText(text); });
      onUrlChanged(text);
    });
  }

  void submit() {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context());
    auto parts = WebDavConnection::parseUrl(url_.text());
    std::string url(trimText(parts.url));
    std::string name(trimText(name_.text()));
    if (name.empty() || url.empty()) {
      setState([&] { error_ = t.wcNeedNameAddr(); });
      return;
    }
    const auto& initial = widget().initial;
    widget().close(WebDavConnection{initial ? initial->id : "", name, url,
                                    login_.text().empty() ? parts.user : login_.text(),
                                    pass_.text().empty() ? parts.password : pass_.text()});
  }

  ui::TextEditingController name_, url_, login_, pass_;
  bool obscure_ = true;
  std::optional<std::string> error_;
};

std::unique_ptr<ui::StateBase> ConnectionForm::createState() const {
  return std::make_unique<ConnectionFormState>();
}

}  // namespace

ui::Task<std::optional<WebDavConnection>> showWebDavConnectionForm(
    const ui::SafeContext& context, std::optional<WebDavConnection> initial) {
  return context.showDialog<WebDavConnection>(
      [initial = std::move(initial)](ui::BuildContext&, const Close& close) -> ui::WidgetPtr {
        return std::make_shared<ConnectionForm>(initial, close);
      });
}

}  // namespace app
