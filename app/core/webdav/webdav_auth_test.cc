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
};

// Many connections from one peer guess no faster than one: while a refusal is held back, the
// peer's other attempts wait unchecked.
TEST_F(WebDavAuthTest, ParallelGuessesFromOnePeerAreCheckedOneAtATime) {
  constexpr int kGuesses = 20;
  constexpr int kFree = FailureThrottle::kFreeFailures;
  auto timersBefore = loop_.pendingTimers();
  std::vector<ui::Future<platform::http::HttpResponse>> answers;
  for (int i = 0; i < kGuesses; ++i) {
    answers.push_back(ui::start(
        client_.send({"GET", url("/"), {{"Authorization", testing::basicAuth(kUser, "guess")}}})));
  }
  auto answered = [&] {
    return std::count_if(answers.begin(), answers.end(), [](auto& a) { return a.isCompleted(); });
  };
  // The free guesses are answered at once; every other attempt waits on a timer.
  ASSERT_TRUE(loop_.runUntil([&] {
    return answered() == kFree && loop_.pendingTimers() >= timersBefore + kGuesses - kFree;
  }));

  // The waits double from one second: guesses are checked at 0, 1, 3, 7 and 15 seconds and
  // answered a wait later, the one checked at 15 s at 31 s.
  auto answeredAfter = [&](ui::Duration step, long expected) {
    loop_.pump(step);
    loop_.runUntil([&] { return answered() >= expected; });
    loop_.runUntil([&] { return answered() > expected; }, 200ms);
    return answered();
  };
  EXPECT_EQ(answeredAfter(30s, kFree + 4), kFree + 4);
  EXPECT_EQ(answeredAfter(1s, kFree + 5), kFree + 5);
  // Then one every 30 seconds; none is lost.
  EXPECT_EQ(answeredAfter(30s, kFree + 6), kFree + 6);
  EXPECT_EQ(answeredAfter(30s * (kGuesses - kFree - 6), kGuesses), kGuesses);
  for (auto& answer : answers) EXPECT_EQ(answer.await_resume().status, 401);
}

}  // namespace
}  // namespace app::webdav
