#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/core/webdav/dav_auth.h"
#include "app/core/webdav/webdav_test_support.h"

namespace app::webdav {
namespace {

using namespace std::chrono_literals;

class WebDavAuthTest : public testing::WebDavFixture {
 protected:
  void SetUp() override { startServer(); }

  std::vector<ui::Future<platform::http::HttpResponse>> guessInParallel(int count) {
    std::vector<ui::Future<platform::http::HttpResponse>> answers;
    for (int i = 0; i < count; ++i) {
      answers.push_back(ui::start(client_.send(
          {"GET", url("/"), {{"Authorization", testing::basicAuth(kUser, "guess")}}})));
    }
    return answers;
  }
  // Until the free guesses are answered and every other attempt waits on a timer.
  bool heldBack(const std::vector<ui::Future<platform::http::HttpResponse>>& answers,
                std::size_t timersBefore) {
    return loop_.runUntil([&] {
      return answered(answers) == FailureThrottle::kFreeFailures &&
             loop_.pendingTimers() >=
                 timersBefore + answers.size() - FailureThrottle::kFreeFailures;
    });
  }
  static long answered(const std::vector<ui::Future<platform::http::HttpResponse>>& answers) {
    return std::count_if(answers.begin(), answers.end(), [](auto& a) { return a.isCompleted(); });
  }
};

// Many connections from one peer guess no faster than one: while a refusal is held back, the
// peer's other attempts wait unchecked.
TEST_F(WebDavAuthTest, ParallelGuessesFromOnePeerAreCheckedOneAtATime) {
  constexpr int kGuesses = 20;
  constexpr int kFree = FailureThrottle::kFreeFailures;
  auto timersBefore = loop_.pendingTimers();
  auto answers = guessInParallel(kGuesses);
  ASSERT_TRUE(heldBack(answers, timersBefore));

  // The waits double from one second: guesses are checked at 0, 1, 3, 7 and 15 seconds and
  // answered a wait later, the one checked at 15 s at 31 s.
  auto answeredAfter = [&](ui::Duration step, long expected) {
    loop_.pump(step);
    loop_.runUntil([&] { return answered(answers) >= expected; });
    loop_.runUntil([&] { return answered(answers) > expected; }, 200ms);
    return answered(answers);
  };
  EXPECT_EQ(answeredAfter(30s, kFree + 4), kFree + 4);
  EXPECT_EQ(answeredAfter(1s, kFree + 5), kFree + 5);
  // Then one every 30 seconds; none is lost.
  EXPECT_EQ(answeredAfter(30s, kFree + 6), kFree + 6);
  EXPECT_EQ(answeredAfter(30s * (kGuesses - kFree - 6), kGuesses), kGuesses);
  for (auto& answer : answers) EXPECT_EQ(answer.await_resume().status, 401);
}

// Held attempts are requests in progress: a stop cuts them rather than waiting them out.
TEST_F(WebDavAuthTest, StoppingCutsHeldAttempts) {
  auto timersBefore = loop_.pendingTimers();
  auto answers = guessInParallel(FailureThrottle::kFreeFailures + 3);
  ASSERT_TRUE(heldBack(answers, timersBefore));
  auto stopped = ui::start(server_->stop());
  EXPECT_TRUE(loop_.runUntil([&] { return stopped.isCompleted(); }, 5s));
  EXPECT_TRUE(loop_.runUntil([&] { return answered(answers) == long(answers.size()); }, 5s));
  EXPECT_EQ(loop_.pendingTimers(), timersBefore - 1);  // the server's own is gone too
}

}  // namespace
}  // namespace app::webdav
