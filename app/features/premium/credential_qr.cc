/*
 * Writes an account's login and password as one URI, shows such a text as a QR code in a dialog,
 * and reads a scanned URI back into its parts. buildLoginQrPayload and parseLoginQr are two halves
 * of one format and share the scheme and host constants, so a change to the escaping or the
 * parameter names on one side must be matched on the other. Both showQrDialog overloads get their
 * content from qrDialog and differ only in the context that opens it. scanQr hands back the raw
 * text and leaves its parsing to the caller.
 */
#include "app/features/premium/credential_qr.h"

#include <algorithm>
#include <boost/url/parse.hpp>

#include "app/core/models/server_config_error.h"
#include "app/core/models/share_uri.h"
#include "app/core/util/text.h"
#include "app/features/servers/qr_scan_screen.h"
#include "app/l10n/app_localizations.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/theme/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

constexpr double kQrSize = 220;
constexpr double kQrMargin = 10;
// This and kHost must stay in lower case, because the parser lowercases what it read before
// comparing.
constexpr std::string_view kScheme = "skelvan";
constexpr std::string_view kHost = "login";

// Takes an unsigned char so that UTF-8 bytes from 0x80 up fall outside the ranges and get escaped
// instead of comparing as negative numbers.
bool keptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos;
}

// A form-encoded query component.
std::string encodeComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Reading each byte as unsigned keeps both indexes into kHex within 0 to 15: "é" is the bytes C3
  // A9 and becomes %C3%A9.
  for (unsigned char c : text) {
    if (keptAsIs(c)) {
      out += char(c);
    } else if (c == ' ') {
      // Since a plus stands for a blank, a real plus must not be among the kept characters: "c+d"
      // is written as "c%2Bd".
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void appendParameter(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  if (!value.empty()) out += "=" + encodeComponent(value);
}

ui::TypedBuildFn<bool> qrDialog(std::string payload, std::string caption, std::string title) {
  // The builder outlives this call, so it owns its strings. It copies them into the widgets and
  // keeps its own, which lets it build the dialog more than once.
  return [payload = std::move(payload), caption = std::move(caption), title = std::move(title)](
             ui::BuildContext& dialog, const ui::Close<bool>& close) {
    const auto& texts = *ui::Localizations::of<AppLocalizations>(dialog);
    const auto& styles = ui::Theme::of(dialog).textTheme;
    auto content = ui::Column(
        {.children = {ui::Text(caption,
                               {.style = styles.bodySmall, .textAlign = ui::TextAlign::center}),
                      ui::SizedBox(std::nullopt, 12.0),
                      ui::Box({.child = CredentialQrCode(payload, ui::Key("credential-qr")),
                               .color = ui::Color(0xFFFFFFFF),
                               .radius = 12,
                               .padding = ui::EdgeInsets::all(8)})},
         .crossAxisAlignment = ui::CrossAxisAlignment::center,
         .mainAxisSize = ui::MainAxisSize::min});
    return ui::AlertDialog({.title = ui::Text(title),
                            .content = std::move(content),
                            .actions = {ui::FilledButton({.onPressed = [close] { close(true); },
                                                          .child = ui::Text(texts.miscDone()),
                                                          .autofocus = true})},
                            .scrollable = true});
  };
}

}  // namespace

ui::WidgetPtr CredentialQrCode(std::string payload, ui::Key key) {
  return ui::QrCode(
      {.data = std::move(payload), .size = kQrSize, .margin = kQrMargin, .key = std::move(key)});
}

ui::Task<void> showQrDialog(ui::BuildContext& context, std::string payload, std::string caption,
                            std::string title) {
  // The context reference is used only before the wait. The bool that the dialog gives is dropped,
  // as "Done" and dismissal end alike here.
  auto closed = ui::showDialog<bool>(
      context, qrDialog(std::move(payload), std::move(caption), std::move(title)));
  co_await std::move(closed);
}

ui::Task<void> showQrDialog(const ui::SafeContext& context, std::string payload,
                            std::string caption, std::string title) {
  auto closed =
      context.showDialog<bool>(qrDialog(std::move(payload), std::move(caption), std::move(title)));
  co_await std::move(closed);
}

std::string buildLoginQrPayload(std::string_view login, std::string_view password) {
  std::string text = std::string(kScheme) + "://" + std::string(kHost) + "?";
  appendParameter(text, "u", login);
  // Login "ann" with password "p w" gives "u=ann&p=p+w"; without a password the text ends after
  // the login.
  if (!password.empty()) {
    text += "&";
    appendParameter(text, "p", password);
  }
  return text;
}

std::optional<LoginQr> parseLoginQr(std::string_view text) {
  // Trimming comes first because the check below refuses blanks, which are then left only inside
  // the text, as in "u=ann smith".
  text = trimText(text);
  // A URI is printable ASCII; the URI reader is not shown anything else, as some other bytes
  // trip its internal checks.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; })) {
    return std::nullopt;
  }
  auto uri = boost::urls::parse_uri(text);
  // Requires the "//" part: "skelvan:login?u=ann" is a valid URI but has no authority and is
  // refused.
  if (!uri || !uri->has_authority()) return std::nullopt;
  if (asciiLowercase(uri->scheme()) != kScheme) return std::nullopt;
  if (asciiLowercase(uri->host()) != kHost) return std::nullopt;
  std::map<std::string, std::string, std::less<>> parameters;
  try {
    // The query is handed over still encoded, so an escaped ampersand inside a value, %26, is not
    // taken for a separator.
    parameters = queryParameters(std::string_view(uri->encoded_query()));
  } catch (const ServerConfigFormatError&) {
    return std::nullopt;  // escapes that do not decode to UTF-8
  }
  LoginQr found;
  // Lookup by name makes the order of parameters irrelevant, and a missing "p" simply leaves the
  // password empty.
  if (auto u = parameters.find("u"); u != parameters.end()) found.login = u->second;
  if (auto p = parameters.find("p"); p != parameters.end()) found.password = p->second;
  // Covers a missing "u", a bare "u" and "u=" alike.
  if (found.login.empty()) return std::nullopt;
  return found;
}

ui::Task<std::optional<std::string>> scanQr(ui::BuildContext& context) {
  return ui::pushPage<std::string>(
      ui::Navigator::of(context),
      [](ui::BuildContext&, const ui::Close<std::string>&) { return QrScanScreen(); });
}

}  // namespace app
