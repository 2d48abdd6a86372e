#pragma once

// Texts shown as QR codes, and the login QR that carries an account's credentials to another
// device: "skelvan://login?u=<login>&p=<password>", the password only when there is one.

#include <optional>
#include <string>
#include <string_view>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/key.h"
#include "ui/widgets/widget.h"

namespace app {

// 220 pixels, error correction L, black on white with a border of 10 pixels.
ui::WidgetPtr CredentialQrCode(std::string payload, ui::Key key = {});

// Completes when the dialog closes, by its "Done" button or by dismissing it.
ui::Task<void> showQrDialog(ui::BuildContext& context, std::string payload, std::string caption,
                            std::string title);
// The same after a wait: nothing opens once the screen has gone.
ui::Task<void> showQrDialog(const ui::SafeContext& context, std::string payload,
                            std::string caption, std::string title);

struct LoginQr {
  std::string login;
  std::string password;
  friend bool operator==(const LoginQr&, const LoginQr&) = default;
};

// The password may be empty; it is then left out.
std::string buildLoginQrPayload(std::string_view login, std::string_view password);
// None for any other text, and for a login QR without a login.
std::optional<LoginQr> parseLoginQr(std::string_view text);

// The text the scan page read; none when the page was left without one.
ui::Task<std::optional<std::string>> scanQr(ui::BuildContext& context);

}  // namespace app
