#pragma once

// The account screen's card of how to sign in to the account (login, contact e-mail, the
// password this device holds) with the account's credential actions, and the text entry of the
// account dialogs that a remote control can operate.

#include <functional>
#include <optional>
#include <string>

#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/widget.h"

namespace app {

struct AccountCredsCardArgs {
  std::string email;
  std::optional<std::string> contactEmail;
  // The password this device holds for the slot.
  std::optional<std::string> password;
  bool hasPassword = false;
  // An absent action disables its button.
  std::function<void()> onShowLoginQr;
  std::function<void()> onAddDeviceQr;
  std::function<void()> onSetEmail;
  std::function<void()> onEmailCredentials;
  std::function<void()> onOpenCabinet;
};
ui::WidgetPtr AccountCredsCard(AccountCredsCardArgs args);

// The part of an e-mail before its first "@", or the whole text without one.
std::string loginOfEmail(const std::string& email);

struct TvTextFieldArgs {
  std::string label;
  std::string value;
  std::function<void(const std::string&)> onChanged;
  bool obscure = false;
  bool autofocus = false;
};
// A focusable tile that opens the on-screen keyboard instead of taking typed text.
ui::WidgetPtr TvTextField(TvTextFieldArgs args);

}  // namespace app
