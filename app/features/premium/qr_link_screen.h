#pragma once

// Pairing two devices through a short-lived code of the service shown as a QR code: this
// signed-in device admits another one, or this device asks to be signed in by one that is.
// Opened as a page; in the sign-in mode it closes with the login once the other device
// approves, otherwise with none.

#include <optional>

#include "app/core/network/billing_api_service_records.h"
#include "ui/loop/task.h"
#include "ui/screen/safe_context.h"
#include "ui/widgets/widget.h"

namespace app {

enum class QrLinkMode { addDevice, signIn };

ui::WidgetPtr QrLinkScreen(QrLinkMode mode);

// Pushes the page and awaits its result.
ui::Task<std::optional<AppLoginResult>> openQrLink(const ui::SafeContext& context, QrLinkMode mode);

}  // namespace app
