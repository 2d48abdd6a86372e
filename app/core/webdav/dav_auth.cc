/*
 * Checks Basic credentials against stored digests and slows down peers that fail repeatedly. The
 * throttle keeps two maps: failure records by peer, which decide how long a refusal is held, and
 * the waits now running, which a timer or cutWaits ends. awaitTurn comes before the check; its
 * result then goes to noteFailure or noteSuccess.
 */
#include "app/core/webdav/dav_auth.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>

#include "app/core/util/text.h"

namespace app::webdav {

namespace {

// SHA-256 gives 32 bytes for input of any length, so the later comparisons cover equal lengths.
std::array<unsigned char, 32> digestOf(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits tell how many continuation bytes follow: 0xC3 gives one, 0xE2 two,
    // 0xF0 three; a stray continuation byte gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // For a multi-byte character, the last byte it needs must lie within the text.
    if (extra < 0 || i + extra >= text.size() + (extra == 0)) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pads = 0;
    std::uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding counts only in the last group's third and fourth places. "TWE=" has one pad and
      // yields the two bytes "Ma"; a letter after a pad is refused below.
      if (c == '=' && last && k >= 2) {
        ++pads;
        group <<= 6;
        continue;
      }
      int v = value(c);
      if (v < 0 || pads > 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    out += static_cast<char>((group >> 16) & 0xff);
    if (pads < 2) out += static_cast<char>((group >> 8) & 0xff);
    if (pads < 1) out += static_cast<char>(group & 0xff);
  }
  return out;
}

BasicAuthenticator::BasicAuthenticator(std::string_view user, std::string_view password)
    : user_(digestOf(user)), password_(digestOf(password)) {}

AuthOutcome BasicAuthenticator::check(std::optional<std::string_view> authorization) const {
  if (!authorization || !authorization->starts_with("Basic ")) return AuthOutcome::missing;
  auto decoded = decodeBase64(trimText(authorization->substr(6)));
  if (!decoded || !validUtf8(*decoded)) return AuthOutcome::missing;
  // Split at the first colon, so a password may hold colons itself: "ann:a:b" is user "ann" with
  // password "a:b".
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return AuthOutcome::missing;
  auto user = digestOf(std::string_view(*decoded).substr(0, colon));
  auto password = digestOf(std::string_view(*decoded).substr(colon + 1));
  // Both compared whatever the first gave, each in constant time.
  int userDiffers = CRYPTO_memcmp(user.data(), user_.data(), user.size());
  int passwordDiffers = CRYPTO_memcmp(password.data(), password_.data(), password.size());
  return (userDiffers | passwordDiffers) == 0 ? AuthOutcome::granted : AuthOutcome::refused;
}

ui::Task<void> FailureThrottle::awaitTurn(std::string peer) {
  // The record is looked up again after each wait, because it may have been erased or held anew
  // meanwhile.
  auto& loop = ui::Loop::current();
  // Every waiter wakes when the hold ends; the first checks at once and, failing, holds the
  // others again before they look.
  for (auto it = peers_.find(peer); it != peers_.end() && it->second.heldUntil > loop.now();
       it = peers_.find(peer)) {
    co_await holdBack(it->second.heldUntil - loop.now());
  }
}

ui::Task<void> FailureThrottle::holdBack(ui::Duration wait) {
  auto id = nextWaiter_++;
  ui::Completer<void> done;
  auto timer = ui::Loop::current().addTimer(wait, [this, id] {
    // extract takes the waiter out before completing it, so each wait ends once, and one already
    // cut is simply not found.
    if (auto waiter = waiters_.extract(id)) waiter.mapped().done.complete();
  });
  waiters_.emplace(id, Waiter{done, timer});
  co_await done.future();
}

void FailureThrottle::cutWaits() {
  // The map is emptied before any waiter is completed, so code that resumes and starts a new wait
  // doesn't change the map being walked.
  for (auto& [id, waiter] : std::exchange(waiters_, {})) {
    ui::Loop::current().cancelTimer(waiter.timer);
    waiter.done.completeError(std::make_exception_ptr(WaitCut()));
  }
}

ui::Duration FailureThrottle::noteFailure(const std::string& peer, ui::TimePoint now) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) {
    // Keeps the map bounded: when full, the peer whose last failure is oldest makes room.
    if (peers_.size() >= kPeersKept) {
      auto oldest = std::min_element(peers_.begin(), peers_.end(), [](auto& a, auto& b) {
        return a.second.last < b.second.last;
      });
      peers_.erase(oldest);
    }
    it = peers_.emplace(peer, Record{}).first;
  } else if (now - it->second.last >= kForgetAfter) {
    it->second.failures = 0;
  }
  Record& record = it->second;
  record.failures += 1;
  record.last = now;
  int beyond = record.failures - kFreeFailures;
  if (beyond <= 0) return ui::Duration::zero();
  ui::Duration wait = kFirstWait;
  // Failures one to five cost nothing; the sixth waits 1 s, then 2, 4, 8 and 16, and the eleventh
  // would be 32 but is capped at 30. Stopping at the cap also keeps the doubling from overflowing.
  for (int i = 1; i < beyond && wait < kLongestWait; ++i) wait *= 2;
  wait = std::min(wait, kLongestWait);
  record.heldUntil = now + wait;
  return wait;
}

void FailureThrottle::noteSuccess(const std::string& peer) { peers_.erase(peer); }

}  // namespace app::webdav
