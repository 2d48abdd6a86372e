#pragma once

// The interface language the user chose for this device, or none to follow the system. The
// choice is stored, reported to the service as a setting of the active account, and taken over
// from the account when its data arrives, unless the user chose in this run.

#include <memory>
#include <optional>
#include <string>

#include "app/features/providers/app_wide_providers.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/task.h"
#include "ui/state/notifier.h"
#include "ui/state/provider.h"

namespace app {

class BillingApiService;

// Tells the service which language an account uses.
class AppLocaleReport {
 public:
  virtual ~AppLocaleReport() = default;
  // An empty code means the system's language.
  virtual ui::Task<void> send(std::string clientId, std::string languageCode) = 0;
};

// The report as the account's file-server setting "ui_locale".
class BillingAppLocaleReport final : public AppLocaleReport {
 public:
  explicit BillingAppLocaleReport(std::shared_ptr<BillingApiService> api);
  ui::Task<void> send(std::string clientId, std::string languageCode) override;

 private:
  std::shared_ptr<BillingApiService> api_;
};

inline const auto appLocaleReportProvider = ui::Provider<std::shared_ptr<AppLocaleReport>>(
    [](ui::Ref&) { return detail::mustBeSupplied<AppLocaleReport>("appLocaleReportProvider"); });

class AppLocaleNotifier : public ui::Notifier<std::optional<ui::Locale>> {
 public:
  std::optional<ui::Locale> build(ui::Ref& ref) override;

  // The user's choice: stored, then published; the report to the service goes on by itself.
  ui::Task<void> set(std::optional<ui::Locale> locale);

  // The account's language, unless the user chose in this run; an empty code means none.
  ui::Task<void> adoptFromServer(std::optional<std::string> languageCode);

 private:
  // Reports run one at a time and a newer choice replaces a waiting one, so the service ends
  // up with the last choice even when an older report is still on its way.
  struct Reports {
    std::optional<std::string> waiting;
    bool sending = false;
  };
  static ui::Task<void> sendReports(std::shared_ptr<Reports> reports,
                                    std::shared_ptr<RoutingRepository> repo,
                                    std::shared_ptr<AppLocaleReport> report);
  void pushToServer(std::string languageCode);

  bool userChoseThisRun_ = false;
  // Shared with the report task, which may outlive the notifier.
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
};

inline const auto appLocaleProvider = ui::NotifierProvider<AppLocaleNotifier>();

}  // namespace app
