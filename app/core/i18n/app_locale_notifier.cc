/*
 * Keeps the chosen interface language in step between the routing repository, the published state
 * and the service. A user's choice is written to the repository, then published, then queued for a
 * report; a language from the account takes the first two steps only, so it is not echoed back.
 * Reports go through a one-place queue emptied by a single task.
 */
#include "app/core/i18n/app_locale_notifier.h"

#include <utility>

#include "app/core/network/billing_api_service.h"
#include "ui/loop/future.h"

namespace app {
namespace {

// A missing and an empty code both mean no choice; "de" becomes the locale de without a country.
std::optional<ui::Locale> languageOnly(const std::optional<std::string>& code) {
  if (!code || code->empty()) return std::nullopt;
  return ui::Locale{*code, ""};
}

}  // namespace

BillingAppLocaleReport::BillingAppLocaleReport(std::shared_ptr<BillingApiService> api)
    : api_(std::move(api)) {}

ui::Task<void> BillingAppLocaleReport::send(std::string clientId, std::string languageCode) {
  co_await api_->updateFsSettings(std::move(clientId), std::nullopt, std::move(languageCode));
}

std::optional<ui::Locale> AppLocaleNotifier::build(ui::Ref& ref) {
  return languageOnly(ref.watch(routingRepositoryProvider)->getAppLocale());
}

ui::Task<void> AppLocaleNotifier::set(std::optional<ui::Locale> locale) {
  // Set before the first suspension, so that account data arriving while the store is being
  // written no longer replaces the choice.
  userChoseThisRun_ = true;
  std::optional<std::string> code;
  if (locale) code = locale->language;
  co_await ref().read(routingRepositoryProvider)->setAppLocale(code);
  setState(languageOnly(code));
  pushToServer(code.value_or(""));
}

ui::Task<void> AppLocaleNotifier::adoptFromServer(std::optional<std::string> languageCode) {
  if (userChoseThisRun_) co_return;
  std::optional<ui::Locale> next = languageOnly(languageCode);
  const std::optional<ui::Locale>& current = state();
  if ((next ? next->language : "") == (current ? current->language : "") &&
      next.has_value() == current.has_value()) {
    // Nothing changed, so neither the store nor the listeners are touched.
    co_return;
  }
  std::optional<std::string> code;
  if (next) code = next->language;
  co_await ref().read(routingRepositoryProvider)->setAppLocale(code);
  setState(std::move(next));
}

void AppLocaleNotifier::pushToServer(std::string languageCode) {
  reports_->waiting = std::move(languageCode);
  // The running task finds the new code when its current send ends.
  if (reports_->sending) return;
  reports_->sending = true;
  ui::spawn(sendReports(reports_, ref().read(routingRepositoryProvider),
                        ref().read(appLocaleReportProvider)));
}

ui::Task<void> AppLocaleNotifier::sendReports(std::shared_ptr<Reports> reports,
                                              std::shared_ptr<RoutingRepository> repo,
                                              std::shared_ptr<AppLocaleReport> report) {
  while (reports->waiting) {
    std::string code = std::move(*reports->waiting);
    // Emptied before the send, so a choice made during the wait fills the place again and gets its
    // own round.
    reports->waiting.reset();
    try {
      // The client id is read anew in each round. A throw from either call must stay inside the
      // try, or `sending` would stay true and no later report would start.
      co_await report->send(repo->getOrCreateClientId(), std::move(code));
    } catch (...) {
      // A failed report is dropped: the choice stays on this device.
    }
  }
  reports->sending = false;
}

}  // namespace app
