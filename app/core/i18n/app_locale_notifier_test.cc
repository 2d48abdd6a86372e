/*
 * Tests of AppLocaleNotifier against a real repository from the fixture and a fake report whose
 * replies the test controls. Each choice or adoption runs to its end on the fixture's loop, after
 * which the tests look at the published state, the stored code and the codes sent. Holding replies
 * open makes the queue of reports visible. Calling startRun() again stands for a restart of the
 * app: the notifier is new, the repository and the recorded reports stay.
 */
#include "app/core/i18n/app_locale_notifier.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/storage/repository_fixture.h"
#include "ui/loop/future.h"
#include "ui/state/provider_container.h"

namespace app {
namespace {

// Records each report and holds it open until the test answers it.
class FakeReport : public AppLocaleReport {
 public:
  ui::Task<void> send(std::string clientId, std::string languageCode) override {
    // Recorded before the wait, so a test sees a report as sent while it is still unanswered.
    sent.push_back({std::move(clientId), std::move(languageCode)});
    ui::Completer<void> reply;
    // The queued copy completes the same future this coroutine waits for.
    replies.push_back(reply);
    co_await reply.future();
  }
  // Answers the oldest open report; one must be open, as front() on an empty deque is undefined.
  void answer(bool ok = true) {
    ui::Completer<void> reply = replies.front();
    replies.pop_front();
    if (ok) {
      reply.complete();
    } else {
      reply.completeError(std::make_exception_ptr(std::runtime_error("offline")));
    }
  }

  std::vector<std::pair<std::string, std::string>> sent;
  std::deque<ui::Completer<void>> replies;
};

class AppLocaleNotifierTest : public testing::RepositoryFixture {
 protected:
  AppLocaleNotifierTest() {
    // Counts errors that escape a task, so a test can show that a failed report does not.
    loop_.setErrorHandler([this](std::exception_ptr) { ++loopErrors_; });
    startRun();
  }
  // Reports still on their way hold their tasks; they end before the loop does.
  ~AppLocaleNotifierTest() override {
    while (!report_->replies.empty()) report_->answer();
    // Lets the answered tasks finish while the loop, a member of the base fixture, still exists.
    loop_.pump();
  }

  // A new container, as at the start of a run.
  void startRun() {
    container_.reset();
    // The fixture owns the repository, so this pointer only lends it and its deleter does nothing.
    std::shared_ptr<RoutingRepository> repo(&this->repo(), [](RoutingRepository*) {});
    container_ = std::make_unique<ui::ProviderContainer>(
        std::vector<ui::Override>{routingRepositoryProvider.overrideWithValue(repo),
                                  appLocaleReportProvider.overrideWithValue(report_)});
  }

  std::optional<ui::Locale> state() { return container_->read(appLocaleProvider); }
  std::shared_ptr<AppLocaleNotifier> notifier() {
    return container_->read(appLocaleProvider.notifier());
  }
  void choose(std::optional<ui::Locale> locale) { finish(notifier()->set(std::move(locale))); }
  void adopt(std::optional<std::string> code) { finish(notifier()->adoptFromServer(code)); }
  std::vector<std::string> sentCodes() {
    std::vector<std::string> codes;
    for (const auto& [clientId, code] : report_->sent) codes.push_back(code);
    return codes;
  }

  std::shared_ptr<FakeReport> report_ = std::make_shared<FakeReport>();
  std::unique_ptr<ui::ProviderContainer> container_;
  int loopErrors_ = 0;
};

TEST_F(AppLocaleNotifierTest, StartsFromTheStoredChoice) {
  EXPECT_EQ(state(), std::nullopt);
  // Written behind the notifier's back, so it takes a new container to see it.
  finish(repo().setAppLocale("de"));
  startRun();
  EXPECT_EQ(state(), (ui::Locale{"de", ""}));
}

TEST_F(AppLocaleNotifierTest, ChoiceIsStoredPublishedAndReportedForTheActiveAccount) {
  choose(ui::Locale{"it", ""});
  EXPECT_EQ(state(), (ui::Locale{"it", ""}));
  EXPECT_EQ(repo().getAppLocale(), "it");
  ASSERT_EQ(report_->sent.size(), 1u);
  EXPECT_EQ(report_->sent[0].first, repo().getOrCreateClientId());
  EXPECT_EQ(report_->sent[0].second, "it");
}

TEST_F(AppLocaleNotifierTest, FollowingTheSystemRemovesTheKeyAndReportsAnEmptyCode) {
  choose(ui::Locale{"it", ""});
  // Without this answer the second report would wait behind "it" and the empty code would not be
  // sent yet.
  report_->answer();
  choose(std::nullopt);
  EXPECT_EQ(state(), std::nullopt);
  EXPECT_EQ(repo().getAppLocale(), std::nullopt);
  EXPECT_FALSE(store().containsKey("skelvan.app.locale.v1"));
  EXPECT_EQ(sentCodes(), (std::vector<std::string>{"it", ""}));
}

TEST_F(AppLocaleNotifierTest, AdoptsTheAccountLanguageUntilTheUserChooses) {
  struct Case {
    std::optional<std::string> account;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {"fr", "fr"}, {"", std::nullopt}, {std::nullopt, std::nullopt}, {"de", "de"}};
  for (const Case& c : cases) {
    // Each case starts from a stored "de" and a new notifier, so no case depends on the one
    // before. The case "de" takes the path where nothing changes.
    finish(repo().setAppLocale("de"));
    startRun();
    adopt(c.account);
    EXPECT_EQ(repo().getAppLocale(), c.result) << c.account.value_or("(none)");
    EXPECT_EQ(state() ? std::optional(state()->language) : std::nullopt, c.result);
  }
  // Adopting a language from the account must not report it back.
  EXPECT_TRUE(report_->sent.empty());

  choose(ui::Locale{"it", ""});
  adopt("fr");
  EXPECT_EQ(state(), (ui::Locale{"it", ""}));
  EXPECT_EQ(repo().getAppLocale(), "it");

  // A new run forgets the choice.
  startRun();
  // The flag that blocks adoption lives in the notifier, not in the store, so the stored "it"
  // gives way to "fr" here.
  adopt("fr");
  EXPECT_EQ(state(), (ui::Locale{"fr", ""}));
}

TEST_F(AppLocaleNotifierTest, ReportsOneAtATimeSoTheLastChoiceWins) {
  choose(ui::Locale{"de", ""});
  choose(ui::Locale{"fr", ""});
  choose(ui::Locale{"es", ""});
  // The report of "de" is still open; "fr" took the waiting place and "es" replaced it, so "fr" is
  // never sent.
  EXPECT_EQ(sentCodes(), std::vector<std::string>{"de"});

  // A failure must not stop the task: the waiting "es" still goes out.
  report_->answer(/*ok=*/false);
  loop_.pump();
  EXPECT_EQ(sentCodes(), (std::vector<std::string>{"de", "es"}));
  report_->answer();
  loop_.pump();

  // The queue has run empty by now, so this choice has to start a new task.
  choose(ui::Locale{"it", ""});
  EXPECT_EQ(sentCodes(), (std::vector<std::string>{"de", "es", "it"}));
  report_->answer();
  loop_.pump();
  EXPECT_EQ(loopErrors_, 0);
  EXPECT_EQ(state(), (ui::Locale{"it", ""}));
}

}  // namespace
}  // namespace app
