#pragma once

// Basic authentication of the server's one user: the check never tells by its timing how much
// of a guess was right, and a peer that keeps guessing wrong is answered ever more slowly.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ui/loop/future.h"
#include "ui/loop/loop.h"
#include "ui/loop/task.h"

namespace app::webdav {

enum class AuthOutcome { granted, missing, refused };

class BasicAuthenticator {
 public:
  BasicAuthenticator(std::string_view user, std::string_view password);

  // `authorization` is the request's header, nothing when absent. An absent header, another
  // scheme or a value that does not decode is `missing`: no guess was made.
  AuthOutcome check(std::optional<std::string_view> authorization) const;

 private:
  std::array<unsigned char, 32> user_;
  std::array<unsigned char, 32> password_;
};

// Failed guesses per peer address, whatever connection they came on. The first few cost
// nothing; each one after them waits twice as long as the one before, up to a ceiling, and
// while it waits the peer's other attempts wait too, so that parallel connections guess no
// faster than one. A success, or a quiet spell, forgives.
class FailureThrottle {
 public:
  static constexpr int kFreeFailures = 5;
  static constexpr ui::Duration kFirstWait = std::chrono::seconds(1);
  static constexpr ui::Duration kLongestWait = std::chrono::seconds(30);
  static constexpr ui::Duration kForgetAfter = std::chrono::minutes(15);
  static constexpr std::size_t kPeersKept = 4096;

  // Before the peer's credentials are checked: waits until no refusal of the peer is held
  // back any more.
  ui::Task<void> awaitTurn(std::string peer);
  // The wait before the refusal of this failure is answered.
  ui::Duration noteFailure(const std::string& peer, ui::TimePoint now);
  void noteSuccess(const std::string& peer);

  // Waits on the loop's clock, unless cut short.
  ui::Task<void> holdBack(ui::Duration wait);
  // Every wait ends at once, throwing WaitCut: the server stops and cuts its requests.
  void cutWaits();
  struct WaitCut : std::runtime_error {
    WaitCut() : std::runtime_error("the server stopped") {}
  };

 private:
  struct Record {
    int failures = 0;
    ui::TimePoint last;
    ui::TimePoint heldUntil;
  };
  std::map<std::string, Record, std::less<>> peers_;
  struct Waiter {
    ui::Completer<void> done;
    ui::Loop::TimerId timer;
  };
  std::map<std::uint64_t, Waiter> waiters_;
  std::uint64_t nextWaiter_ = 0;
};

// Standard Base64 with padding; nothing for anything else.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace app::webdav
