/*
 * Links two threads so that each can send messages to handlers registered on the other. A message
 * is posted to the receiving side, matched with a handler there, and its answer is posted back to
 * the sender's side. Both endpoints and the posted closures share ownership of the Side objects,
 * so a closure still queued can use them after the ThreadMessenger is gone.
 */
#include "ui/channels/thread_messenger.h"

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "ui/loop/loop.h"

namespace ui {

namespace {

// One side of the link: the way onto its thread, and its handlers.
struct Side {
  explicit Side(ThreadMessenger::Post p) : post(std::move(p)) {}

  // Returns a copy made under the lock. The handler then runs unlocked, so it may replace or
  // remove itself without deadlock.
  BinaryMessenger::MessageHandler handlerOf(const std::string& channel) {
    std::lock_guard lock(mutex);
    auto it = handlers.find(channel);
    return it == handlers.end() ? nullptr : it->second;
  }

  // Called without the mutex and from either thread, so the supplied function must allow
  // concurrent calls.
  const ThreadMessenger::Post post;
  std::mutex mutex;
  std::map<std::string, BinaryMessenger::MessageHandler, std::less<>> handlers;
};

// Carries the answer back to the sender's side. A receiver that drops the reply unanswered
// answers "not implemented", so that the sender never waits forever.
class PendingReply {
 public:
  PendingReply(std::shared_ptr<Side> sender, BinaryMessenger::Reply onReply)
      : sender_(std::move(sender)), onReply_(std::move(onReply)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // Runs when the last copy of the reply function goes away; the empty answer is what stands for
    // "not implemented".
    if (!answered_.exchange(true)) deliver({});
  }

  void answer(Bytes reply) {
    // The exchange tests and claims in one step, so of two threads answering at once only one
    // delivers.
    if (answered_.exchange(true)) throw std::logic_error("channel message answered twice");
    deliver(std::move(reply));
  }

 private:
  void deliver(Bytes reply) {
    // A sender that passed no callback gets nothing posted back.
    if (!onReply_) return;
    sender_->post([onReply = std::move(onReply_), reply = std::move(reply)]() mutable {
      onReply(std::move(reply));
    });
  }

  std::shared_ptr<Side> sender_;
  BinaryMessenger::Reply onReply_;
  std::atomic<bool> answered_{false};
};

}  // namespace

class ThreadMessenger::Endpoint final : public BinaryMessenger {
 public:
  Endpoint(std::shared_ptr<Side> self, std::shared_ptr<Side> peer)
      : self_(std::move(self)), peer_(std::move(peer)) {}

  void send(const std::string& channel, Bytes message, Reply onReply) override {
    // The receiver's handler is looked up on its own thread, when the message arrives.
    peer_->post([sender = self_, receiver = peer_, channel, message = std::move(message),
                 onReply = std::move(onReply)]() mutable {
      // Copies of the reply function share this one object, and so one answered_ flag.
      auto pending = std::make_shared<PendingReply>(sender, std::move(onReply));
      Reply reply = [pending](Bytes bytes) { pending->answer(std::move(bytes)); };
      if (auto handler = receiver->handlerOf(channel)) {
        handler(std::move(message), std::move(reply));
      } else {
        reply({});
      }
    });
  }

  // An empty handler unregisters the channel. Messages already queued see the change too, as the
  // lookup happens on arrival.
  void setMessageHandler(const std::string& channel, MessageHandler handler) override {
    std::lock_guard lock(self_->mutex);
    if (handler) {
      self_->handlers[channel] = std::move(handler);
    } else {
      self_->handlers.erase(channel);
    }
  }

 private:
  std::shared_ptr<Side> self_;
  std::shared_ptr<Side> peer_;
};

ThreadMessenger::ThreadMessenger(Loop& core, Post postToNative) {
  // Holds the Loop by reference, so it must outlive everything still to be posted to it.
  auto coreSide =
      std::make_shared<Side>([&core](std::function<void()> fn) { core.post(std::move(fn)); });
  auto nativeSide = std::make_shared<Side>(std::move(postToNative));
  // The two ends use the same pair of sides, crossed.
  core_ = std::make_unique<Endpoint>(coreSide, nativeSide);
  native_ = std::make_unique<Endpoint>(nativeSide, coreSide);
}

ThreadMessenger::~ThreadMessenger() = default;

BinaryMessenger& ThreadMessenger::core() { return *core_; }

BinaryMessenger& ThreadMessenger::native() { return *native_; }

}  // namespace ui
