#pragma once

// The account screen's state, shared by the files of its frame, its account actions and its
// sign-in flows. Each action shows its progress and outcome only while the screen stands; the
// service calls and settings writes it started run to their end regardless (ui::runToEnd).

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/core/network/billing_api_service_records.h"
#include "app/features/premium/qr_link_screen.h"
#include "ui/loop/future.h"
#include "ui/screen/safe_context.h"
#include "ui/state/provider_container.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/text.h"

namespace app {

class AppLocalizations;
class BillingApiException;

class PremiumScreenWidget : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PremiumScreenState : public ui::ConsumerState<PremiumScreenWidget> {
 public:
  void initState() override;
  ui::WidgetPtr build(ui::BuildContext& context) override;

  // The message for a failure; none leaves the error line empty.
  static std::optional<std::string> errText(std::exception_ptr failure,
                                            const AppLocalizations& texts);

 private:
  // ---- Frame ----
  void refresh();
  ui::WidgetPtr loadFailedView(ui::BuildContext& context);
  ui::WidgetPtr signedOutView(ui::BuildContext& context);
  ui::WidgetPtr accountView(ui::BuildContext& context, const BillingAccount& account);
  ui::WidgetPtr errorText(ui::BuildContext& context);
  // Starts `action` for this screen when a control is used.
  std::function<void()> action(ui::Task<void> (PremiumScreenState::*run)(ui::SafeContext));

  // The action pattern.
  void begin();
  void failWith(std::optional<std::string> message);
  void fail(std::exception_ptr failure, const ui::SafeContext& c);
  void end();
  ui::Task<bool> confirm(ui::SafeContext c, std::string title, std::string body,
                         std::optional<std::string> confirmLabel = std::nullopt);
  ui::Task<std::optional<std::string>> promptText(
      ui::SafeContext c, std::string title, ui::KeyboardKind keyboard = ui::KeyboardKind::text);
  ui::Task<void> showLoginError(ui::SafeContext c, std::string detail);
  ui::ProviderContainer& container() { return *container_; }
  std::string clientId();

  // ---- Account actions ----
  ui::Task<void> setEmail(ui::SafeContext c);
  ui::Task<void> emailCredentials(ui::SafeContext c);
  ui::Task<void> showLoginQr(ui::SafeContext c, std::string login);
  ui::Task<std::optional<std::string>> promptQrPassword(ui::SafeContext c);
  ui::Task<void> openCabinet(ui::SafeContext c);
  ui::WidgetPtr deviceTile(ui::BuildContext& context, const BillingAccountDevice& device);
  ui::Task<void> renameDevice(ui::SafeContext c, BillingAccountDevice device);
  ui::Task<void> deleteDevice(ui::SafeContext c, BillingAccountDevice device);
  ui::Task<void> deleteCurrentDevice(ui::SafeContext c, BillingAccountDevice device);
  ui::Task<void> logout(ui::SafeContext c);
  ui::Task<void> deleteAccount(ui::SafeContext c);

  // ---- Sign-in flows ----
  ui::Task<void> promptLink(ui::SafeContext c, std::optional<std::string> initialLogin);
  ui::Task<std::optional<std::pair<std::string, std::string>>> promptLogin(
      ui::SafeContext c, std::string initialLogin);
  ui::Task<void> loginAsOther(ui::SafeContext c, std::optional<std::string> initialLogin);
  ui::Task<void> linkByCode(ui::SafeContext c);
  ui::Task<void> openQrLink(ui::SafeContext c, QrLinkMode mode);
  ui::Task<void> applyLogin(ui::SafeContext c, AppLoginResult result);
  ui::Task<void> createAccount(ui::SafeContext c);
  ui::Task<std::optional<std::pair<std::string, std::string>>> promptCreateAccount(
      ui::SafeContext c, std::string suggestedLogin);
  ui::Task<void> showBoundDeviceDialog(ui::SafeContext c, std::string detail);
  ui::Task<void> recoverBoundAccount(ui::SafeContext c);
  // A failed link or creation: the bound-device dialog, `text` in the error line for the
  // failure's own status, else the failure in the error line.
  ui::Task<void> reportFailure(ui::SafeContext c, std::exception_ptr failure, int status,
                               std::string text);
  // Another slot holds this account: it is active now; shows so.
  void switchedToExisting(const ui::SafeContext& c);

  bool busy_ = false;
  std::optional<std::string> error_;
  bool isTv_ = false;
  ui::ProviderContainer* container_ = nullptr;
};

// The HTTP status of a failure of the service; none for any other failure.
std::optional<int> statusOf(std::exception_ptr failure);

// A 409 whose detail says the device belongs to another account.
bool isBoundToOtherAccount(const BillingApiException& e);

// 12 characters from the letters and digits that cannot be mistaken for one another, drawn
// with a cryptographically secure generator.
std::string randomQrPassword();

}  // namespace app
