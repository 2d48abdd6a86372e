/*
 * Builds the account card and a text field that is filled in through an on-screen keyboard. The
 * card is stateless: it picks its rows from the arguments, so a change appears when the caller
 * builds it again. Each row pairs a visible value with a separate text to copy, which lets a
 * masked password still be copied in full. The text field holds no edited text either: it opens
 * the keyboard with the current value and hands a confirmed result to the owner's callback.
 */
#include "app/features/premium/account_creds_card.h"

#include "app/features/keyboard/tv_keyboard.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations.h"
#include "ui/clipboard/clipboard.h"
#include "ui/overlay/dialogs.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/stateful_builder.h"
#include "ui/widgets/text.h"
#include "ui/widgets/view.h"

namespace app {

namespace {

// One fixed width for the label of each row, so that the values start at the same position.
constexpr double kLabelColumn = 90;

std::string bullets(const std::string& text) {
  std::string out;
  // One per character as a reader sees it: count the bytes that start a UTF-8 sequence.
  for (unsigned char c : text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped. "é" is 0xC3 0xA9: 0xC3 &
    // 0xC0 is 0xC0 and adds a bullet, 0xA9 & 0xC0 is 0x80 and does not, so two bytes give one
    // bullet.
    if ((c & 0xC0) != 0x80) out += "•";
  }
  return out;
}

ui::WidgetPtr copyButton(ui::BuildContext& context, std::string text) {
  const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
  // Captures the text alone. The clipboard and the message strings are taken from the SafeContext
  // when the button is pressed, not from the build that made it.
  auto copy = ui::asyncCallback(context, [text](ui::SafeContext c) -> ui::Task<void> {
    auto clipboard = c.read(clipboardProvider);
    // Awaited so that the "copied" message follows a finished write; if the write throws, no
    // message is shown.
    co_await clipboard->setText(text);
    c.showMessage(c.texts<AppLocalizations>().fsCopied());
  });
  return ui::IconButton(
      {.onPressed = copy, .icon = ui::Icon({.name = "content_copy"}), .tooltip = texts.fbCopy()});
}

ui::WidgetPtr smallText(ui::BuildContext& context, std::string text) {
  return ui::Text(std::move(text), {.style = ui::Theme::of(context).textTheme.bodySmall});
}

// A password held on the device: hidden until the user asks to read it.
ui::WidgetPtr revealablePassword(std::string password) {
  // Starts hidden. The flag lives in the builder's local state, so showing the password does not
  // involve the card around it.
  return ui::StatefulBuilder<bool>(
      false, [password](ui::BuildContext&, ui::LocalState<bool>& shown) {
        // A copy of the flag for this build: the text, the icon and the press handler all go by
        // the same value, and the handler sets its opposite.
        bool on = *shown;
        return ui::Row(
            {ui::Flexible(ui::Text(on ? password : bullets(password),
                                   {.maxLines = 1, .ellipsis = true, .selectable = on})),
             ui::IconButton({.onPressed = [&shown, on] { shown.set(!on); },
                             .icon = ui::Icon({.name = on ? "visibility_off" : "visibility"}),
                             .key = ui::Key("reveal-password")})});
      });
}

// Lists login, contact e-mail and, where there is no contact e-mail, the password, followed by the
// actions. The conditions are worked out once at the top of build(), so a row's value, its copy
// button and the wording of the e-mail action agree with each other.
class CredsCard : public ui::StatelessWidget {
 public:
  explicit CredsCard(AccountCredsCardArgs args) : args_(std::move(args)) {}

  ui::WidgetPtr build(ui::BuildContext& context) const override {
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    const std::string login = loginOfEmail(args_.email);
    // An empty string counts as no contact e-mail, the same as an absent one.
    const bool hasContact = args_.contactEmail && !args_.contactEmail->empty();
    ui::Widgets rows{
        ui::Text(texts.premiumAccount(), {.style = ui::Theme::of(context).textTheme.titleMedium}),
        row(context, texts.premiumLoginField(), ui::SelectableText(login), login,
            ui::IconButton({.onPressed = args_.onShowLoginQr,
                            .icon = ui::Icon({.name = "qr_code"}),
                            .tooltip = texts.premiumShowLoginQr()})),
        row(context, texts.premiumEmailRowLabel(),
            hasContact ? ui::SelectableText(*args_.contactEmail)
                       : smallText(context, texts.premiumEmailNotSet()),
            hasContact ? args_.contactEmail : std::nullopt)};
    // With a contact e-mail the password row is left out altogether, even if this device holds a
    // password.
    if (!hasContact) {
      const bool held = args_.password && !args_.password->empty();
      // Three outcomes: a password held here can be revealed; one that exists but is not held here
      // is reported as set on another device; otherwise it is reported as not set. hasPassword
      // matters only when nothing is held.
      ui::WidgetPtr value =
          held ? revealablePassword(*args_.password)
               : smallText(context, args_.hasPassword ? texts.premiumPasswordSetOtherDevice()
                                                      : texts.premiumPasswordNotSet());
      // The copy text is the password itself, not what the row displays, so copying works while
      // bullets are shown. Without a held password the row gets no copy button.
      rows.push_back(
          row(context, texts.premiumPasswordField(), value, held ? args_.password : std::nullopt));
    }
    rows.push_back(ui::Divider());
    rows.push_back(action("qr_code", texts.premiumAddDeviceQr(), args_.onAddDeviceQr));
    rows.push_back(action("email",
                          hasContact ? texts.premiumChangeEmail() : texts.premiumSetEmailAction(),
                          args_.onSetEmail));
    rows.push_back(action("mail", texts.premiumEmailCredsAction(), args_.onEmailCredentials));
    rows.push_back(action("account_circle", texts.premiumOpenCabinet(), args_.onOpenCabinet));
    return ui::Card(
        {.child = ui::Padding(ui::EdgeInsets::all(16),
                              ui::Column({.children = std::move(rows),
                                          .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                          .spacing = 8})),
         .key = ui::Key("account-creds")});
  }

 private:
  // The value widget and copyText are independent: the row never derives one from the other. An
  // absent copyText means no copy button, and extra, when given, stands before that button.
  static ui::WidgetPtr row(ui::BuildContext& context, std::string label, ui::WidgetPtr value,
                           std::optional<std::string> copyText, ui::WidgetPtr extra = nullptr) {
    ui::Widgets children{ui::SizedBox(kLabelColumn, std::nullopt, smallText(context, label)),
                         ui::Expanded(std::move(value))};
    if (extra) children.push_back(std::move(extra));
    if (copyText) children.push_back(copyButton(context, *copyText));
    return ui::Row(std::move(children));
  }

  static ui::WidgetPtr action(std::string icon, std::string text, std::function<void()> onPressed) {
    return ui::OutlinedButton({.onPressed = std::move(onPressed),
                               .child = ui::Text(std::move(text)),
                               .icon = ui::Icon({.name = std::move(icon), .size = 18})});
  }

  AccountCredsCardArgs args_;
};

// Shows the value it was given, masked if asked. A confirmed entry goes to onChanged, and the tile
// changes when its owner rebuilds it with the new value.
class TvField : public ui::StatelessWidget {
 public:
  explicit TvField(TvTextFieldArgs args) : args_(std::move(args)) {}

  ui::WidgetPtr build(ui::BuildContext& context) const override {
    const auto& theme = ui::Theme::of(context);
    const auto& texts = ui::Localizations::textsOf<AppLocalizations>(context);
    ui::WidgetPtr shown;
    // Emptiness is tested before masking, so an empty password field shows the hint rather than a
    // blank line.
    if (args_.value.empty()) {
      shown = ui::Text(texts.miscTapOkToType(),
                       {.style = ui::TextStyle{.color = theme.colorScheme.outline},
                        .maxLines = 1,
                        .ellipsis = true});
    } else {
      shown = ui::Text(args_.obscure ? bullets(args_.value) : args_.value,
                       {.maxLines = 1, .ellipsis = true});
    }
    // The arguments are copied into the callback because it runs after build() has returned and
    // waits for the keyboard without relying on this widget.
    auto open = ui::asyncCallback(context, [args = args_](ui::SafeContext c) -> ui::Task<void> {
      auto typed = showTvKeyboard(c, args.value, args.obscure, args.label);
      auto text = co_await std::move(typed);
      // No result means the keyboard was left without confirming, and the owner hears nothing. An
      // empty string is a real result: the user cleared the field.
      if (text && args.onChanged) args.onChanged(*text);
    });
    return ui::Card({.child = ui::ListTile({.leading = ui::Icon({.name = "keyboard"}),
                                            .title = smallText(context, args_.label),
                                            .subtitle = std::move(shown),
                                            .onTap = std::move(open),
                                            .autofocus = args_.autofocus})});
  }

 private:
  TvTextFieldArgs args_;
};

}  // namespace

// Without an "@", find returns npos and substr takes the whole text. "a@b@c" gives "a", and a text
// that starts with "@" gives an empty login.
std::string loginOfEmail(const std::string& email) { return email.substr(0, email.find('@')); }

ui::WidgetPtr AccountCredsCard(AccountCredsCardArgs args) {
  return std::make_shared<CredsCard>(std::move(args));
}

ui::WidgetPtr TvTextField(TvTextFieldArgs args) {
  return std::make_shared<TvField>(std::move(args));
}

}  // namespace app
