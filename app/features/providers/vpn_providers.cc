/*
 * Turns the channel's status stream into the provider's stream, with one relay between them for
 * each listener. A state enters through receive(), waits in pending_ and leaves through drain(),
 * which for a tunnel that is up or coming up first settles the owner slot. Errors skip the queue
 * and go straight to the listener.
 */
#include "app/features/providers/vpn_providers.h"

#include <deque>
#include <exception>
#include <utility>

#include "app/features/providers/app_wide_providers.h"
#include "ui/loop/future.h"

namespace app {

namespace {

// Handles the channel's states strictly one after another: a state is passed on only once its
// owner bookkeeping is done.
class OwnerTrackingRelay : public std::enable_shared_from_this<OwnerTrackingRelay> {
 public:
  OwnerTrackingRelay(std::shared_ptr<VpnPlatformChannel> channel,
                     std::shared_ptr<RoutingRepository> repo, ui::StreamListener<VpnState> listener)
      : channel_(std::move(channel)), repo_(std::move(repo)), listener_(std::move(listener)) {}

  void start() {
    // Needs a relay already held by a shared_ptr, so this can't move into the constructor. The
    // weak pointer avoids a cycle, as the relay owns source_ and source_ owns these callbacks.
    std::weak_ptr<OwnerTrackingRelay> weak = weak_from_this();
    source_ = channel_->statusStream().listen(
        [weak](const VpnState& state) {
          if (auto self = weak.lock()) self->receive(state);
        },
        [weak](std::exception_ptr error) {
          auto self = weak.lock();
          if (self && self->listener_.onError) self->listener_.onError(error);
        });
  }

  void stop() {
    // Cancelling the source stops new states only; the flag also holds back those queued or
    // waiting in drain().
    stopped_ = true;
    source_.cancel();
  }

 private:
  void receive(VpnState state) {
    pending_.push_back(state);
    if (!draining_) {
      draining_ = true;
      ui::spawn(drain(shared_from_this()));
    }
  }

  // Static with a shared pointer as parameter, so the coroutine frame keeps the relay alive across
  // its awaits. If connected arrives while connecting still waits for getBootVpn, it is queued,
  // and the listener gets connecting, then connected.
  static ui::Task<void> drain(std::shared_ptr<OwnerTrackingRelay> self) {
    while (!self->pending_.empty() && !self->stopped_) {
      VpnState state = self->pending_.front();
      self->pending_.pop_front();
      if (state == VpnState::connected || state == VpnState::connecting) {
        co_await self->adoptBootOwner();
      }
      // Checked again because stop() may have run during the await above.
      if (!self->stopped_ && self->listener_.onData) self->listener_.onData(state);
    }
    self->draining_ = false;
  }

  // A tunnel the daemon started at boot belongs to the slot of its boot profile.
  ui::Task<void> adoptBootOwner() {
    try {
      BootVpnState boot = co_await channel_->getBootVpn();
      if (boot.enabled && boot.ownerSlot) co_await repo_->setVpnOwnerSlot(boot.ownerSlot);
    } catch (const std::exception&) {
      // The state still counts; only the owner stays as it was.
    }
  }

  std::shared_ptr<VpnPlatformChannel> channel_;
  std::shared_ptr<RoutingRepository> repo_;
  ui::StreamListener<VpnState> listener_;
  ui::Subscription source_;
  std::deque<VpnState> pending_;
  bool draining_ = false;
  bool stopped_ = false;
};

}  // namespace

const ui::StreamProvider<VpnState> vpnStatusProvider([](ui::Ref& ref) {
  auto channel = ref.watch(vpnPlatformChannelProvider);
  auto repo = ref.watch(routingRepositoryProvider);
  return ui::Stream<VpnState>([channel, repo](ui::StreamListener<VpnState> listener) {
    auto relay = std::make_shared<OwnerTrackingRelay>(channel, repo, std::move(listener));
    relay->start();
    // This closure keeps the relay alive between states, since the channel's callbacks hold it
    // weakly.
    return ui::Subscription([relay] { relay->stop(); });
  });
});

}  // namespace app
