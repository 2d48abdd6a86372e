/*
 * Decides on each build whether the user sees a spinner, the storage error, the lock screen or the
 * app, going by the state that the lock controller publishes. The gate feeds the controller in
 * turn: window changes, a periodic timer and the user's input become calls to lock, check for
 * idleness or note activity. The lock screen hands PINs and biometric prompts to the same
 * controller and never opens the app itself; a successful unlock changes the state, and the gate
 * then rebuilds with the app in place of the lock screen.
 */
#include "app/features/app_lock/app_lock_gate.h"

#include <chrono>
#include <exception>
#include <memory>
#include <string>

#include "app/features/app_lock/app_lock_controller.h"
#include "app/l10n/app_localizations.h"
#include "ui/app/app.h"
#include "ui/focus/shortcuts.h"
#include "ui/l10n_scope/localizations.h"
#include "ui/loop/future.h"
#include "ui/loop/time.h"
#include "ui/screen/spawn_for.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace app {

namespace {

using namespace std::chrono_literals;

// The idle timeout is checked at this step, so the lock can come up to 10 s late: with a timeout
// of one minute, between 60 and 70 s after the last activity.
constexpr auto kInactivityCheck = 10s;
constexpr double kMaxWidth = 360;

// The shared frame of the lock screen and the storage error: a centred column that is as high as
// its content and at most kMaxWidth wide.
ui::WidgetPtr Narrow(std::vector<ui::WidgetPtr> children) {
  return ui::Scaffold(
      {.body = ui::Center(ui::ConstrainedBox(
           {.maxWidth = kMaxWidth},
           ui::Padding({24, 24, 24, 24}, ui::Column(ui::FlexArgs{
                                             .children = std::move(children),
                                             .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                                             .mainAxisSize = ui::MainAxisSize::min}))))});
}

// "m:ss" left before the next try.
std::string waitDigits(ui::Duration left) {
  // Rounds up, so a wait that is still running never reads "0:00": 18.2 s left gives "0:19", and
  // 61 s gives "1:01".
  auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
  auto rest = seconds % 60;
  return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

class LockScreen : public ui::ConsumerStatefulWidget {
 public:
  std::unique_ptr<ui::StateBase> createState() const override;
};

// Lives as long as one showing of the lock screen, so typed text and an old error do not carry
// over to the next lock.
class LockScreenState : public ui::ConsumerState<LockScreen> {
 public:
  void initState() override {
    // The field is not in the tree before the first build, so the focus is asked for after that
    // frame.
    ui::addPostFrameCallback(*this, [this] { focus_.requestFocus(); });
    // Asked once per showing; the biometrics button stays away until the answer is in.
    ui::spawnFor(*this, [this](ui::SafeContext) -> ui::Task<void> {
      bool available = co_await controller().biometricsAvailable();
      setState([this, available] { biometricsAvailable_ = available; });
    });
    // Redraws the countdown while tries wait.
    ticker_ = ui::Timer::periodic(1s, [this] {
      // The test of waiting_ gives one more redraw after the wait has run out. By then
      // tryWaitLeft() is zero but the last build still shows a countdown and a disabled button,
      // and without this redraw they would stay.
      if (waiting_ || controller().tryWaitLeft() > ui::Duration::zero()) setState([] {});
    });
  }
  // The timer's callback uses this object, so it must stop before the object goes.
  void dispose() override { ticker_.cancel(); }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    const auto& lock = ref().watch(appLockControllerProvider);
    // Read from the controller at each build, because the published state holds a fixed end time
    // and does not change while the time runs down.
    auto left = controller().tryWaitLeft();
    waiting_ = left > ui::Duration::zero();
    bool canSubmit = !waiting_ && !checking_;
    std::optional<std::string> error = error_;
    // The countdown takes the place of the error but does not erase it; the error shows again
    // after the wait unless typing has cleared it.
    if (waiting_) error = waitDigits(left);
    // An empty function leaves both buttons disabled while a check runs or a wait lasts.
    std::function<void()> submit;
    if (canSubmit) submit = [this] { submitPin(); };
    std::vector<ui::WidgetPtr> children{
        ui::Icon(
            {.name = "lock", .size = 48.0, .color = ui::Theme::of(context).colorScheme.primary}),
        ui::SizedBox(std::nullopt, 16.0),
        ui::Text(t.lgLocked(),
                 {.style = ui::TextStyle{.fontSize = 22.0}, .textAlign = ui::TextAlign::center}),
        ui::SizedBox(std::nullopt, 24.0),
        ui::TextField({.controller = &field_,
                       .focusNode = &focus_,
                       .label = t.lgCodeHint(),
                       .error = error,
                       .suffix = ui::IconButton({.onPressed = submit,
                                                 .icon = ui::Icon({.name = "arrow_forward"}),
                                                 .tooltip = t.premiumLogin()}),
                       .obscure = true,
                       .keyboard = ui::KeyboardKind::password,
                       .onChanged = [this](const std::string&) { clearError(); },
                       .onSubmitted =
                           [this, canSubmit](const std::string&) {
                             // The Enter key does not go through the buttons, so it needs the same
                             // condition here; submitPin() does not test it.
                             if (canSubmit) submitPin();
                           },
                       .key = ui::Key("app-lock-pin")}),
        ui::SizedBox(std::nullopt, 16.0),
        ui::FilledButton({.onPressed = submit,
                          .child = ui::Text(t.premiumLogin()),
                          .key = ui::Key("app-lock-sign-in")}),
    };
    // The device must offer biometrics, the user must have switched them on, and there must be a
    // PIN.
    if (biometricsAvailable_ && lock.biometricsEnabled && lock.hasPin) {
      children.push_back(ui::TextButton(
          {.onPressed = prompting_ ? std::function<void()>() : [this] { unlockByBiometrics(); },
           .child = ui::Text(t.lkBiometricsTitle()),
           .icon = prompting_ ? ui::CircularProgressIndicator({.size = 16.0})
                              : ui::Icon({.name = "fingerprint"})}));
    }
    // Neither Escape nor the back key leaves the lock screen.
    return ui::focus({.child = Narrow(std::move(children)),
                      .onKeyEvent =
                          [](ui::FocusNode&, const ui::KeyEvent& e) {
                            // Handled means the key goes no further. The node around the screen
                            // takes no focus itself and just sees the keys that reach it from the
                            // field and the buttons.
                            bool back =
                                e.key == ui::LogicalKey::escape || e.key == ui::LogicalKey::goBack;
                            return back ? ui::KeyResult::handled : ui::KeyResult::ignored;
                          },
                      .canRequestFocus = false,
                      .skipTraversal = true});
  }

 private:
  AppLockController& controller() { return *ref().read(appLockControllerProvider.notifier()); }

  void clearError() {
    // Typing without an error on show causes no rebuild from here.
    if (error_) setState([this] { error_.reset(); });
  }

  void submitPin() {
    // Set before the task starts, so that the next build already disables a second try.
    setState([this] { checking_ = true; });
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      // Runs to its end, so that a wrong PIN is always counted.
      auto unlocked = ui::runToEnd(controller().unlockWithPin(field_.text()));
      bool ok = false;
      try {
        ok = co_await unlocked;
      } catch (const std::exception&) {
        // A check that could not run counts as a refusal; the next try runs again.
      }
      // Reached after a failure as well, since the exception is caught above; otherwise the
      // buttons would stay disabled.
      setState([this] { checking_ = false; });
      // Nothing to tidy up on success, as the gate takes this screen away.
      if (ok) co_return;
      field_.clear();
      focus_.requestFocus();
      // If this wrong PIN started a wait, build() shows the countdown over this text.
      setState([this, &c] { error_ = c.texts<AppLocalizations>().privPinWrong(); });
    });
  }

  void unlockByBiometrics() {
    // Keeps a second prompt from opening while one is up.
    if (prompting_) return;
    setState([this] { prompting_ = true; });
    ui::spawnFor(*this, [this](ui::SafeContext c) -> ui::Task<void> {
      const auto& t = c.texts<AppLocalizations>();
      auto unlocked = controller().unlockWithBiometrics(t.privBiometricsHint(t.lkFingerOrFace()));
      // The result is not used: an unlock shows through the controller's state, and after a
      // refusal the button simply comes back.
      co_await std::move(unlocked);
      setState([this] { prompting_ = false; });
    });
  }

  ui::TextEditingController field_;
  ui::FocusNode focus_{"app-lock-pin"};
  std::optional<std::string> error_;
  bool biometricsAvailable_ = false;
  bool prompting_ = false;
  bool checking_ = false;
  // Whether the last build showed a countdown; the ticker compares it with the time left now.
  bool waiting_ = false;
  ui::Timer ticker_;
};

std::unique_ptr<ui::StateBase> LockScreen::createState() const {
  return std::make_unique<LockScreenState>();
}

// Holds the app's widget tree, which is put on screen just in the last branch of the state's
// build().
class Gate : public ui::ConsumerStatefulWidget {
 public:
  explicit Gate(ui::WidgetPtr child) : child(std::move(child)) {}
  std::unique_ptr<ui::StateBase> createState() const override;
  ui::WidgetPtr child;
};

class GateState : public ui::ConsumerState<Gate> {
 public:
  void initState() override {
    lifecycle_ = std::make_unique<ui::AppLifecycleListener>(
        context().view(), ui::View::LifecycleListener{.onStateChange = [this](auto state) {
          using S = ui::AppLifecycleState;
          // Losing the focus alone, the inactive state, does not lock, so the app stays open
          // beside another window.
          if (state == S::paused || state == S::hidden || state == S::detached) controller().lock();
          // Coming back counts as activity, so the idle time starts afresh.
          if (state == S::resumed) controller().noteActivity();
        }});
    // Runs whatever is on screen; the controller decides whether the timeout has passed and
    // whether there is a PIN to lock with.
    timer_ = ui::Timer::periodic(kInactivityCheck, [this] { controller().checkInactivity(); });
  }
  void dispose() override {
    timer_.cancel();
    // The listener's callback uses this object too, so it is dropped here together with the timer.
    lifecycle_.reset();
  }

  ui::WidgetPtr build(ui::BuildContext& context) override {
    const auto& lock = ref().watch(appLockControllerProvider);
    // Comes first, because before the load a PIN may exist that the state does not show yet, and
    // the app must not flash up.
    if (!lock.loaded) {
      return ui::Scaffold({.body = ui::Center(ui::CircularProgressIndicator()),
                           .key = ui::Key("app-lock-loading")});
    }
    // Must come before blocksApp(), which is also true after a storage error and would show a PIN
    // field with no readable record to check against.
    if (lock.storageError) return storageError(context);
    if (lock.blocksApp()) return ui::make<LockScreen>();
    // From here on the app is open. While it is locked, the child is left out of the tree
    // altogether, not just covered.
    auto note = [this] { controller().noteActivity(); };
    return ui::PointerListener(
        {.child = ui::focus({.child = widget().child,
                             .onKeyEvent =
                                 [note](ui::FocusNode&, const ui::KeyEvent&) {
                                   note();
                                   // The key is noted but not used up, so the app's own shortcuts
                                   // still work.
                                   return ui::KeyResult::ignored;
                                 },
                             .canRequestFocus = false,
                             .skipTraversal = true}),
         .onPointerDown = [note](ui::Offset) { note(); },
         .onPointerSignal = note});
  }

 private:
  AppLockController& controller() { return *ref().read(appLockControllerProvider.notifier()); }

  // Retry runs load() again, and the state that comes of it takes the gate to the app, to the lock
  // screen or back here.
  ui::WidgetPtr storageError(ui::BuildContext& context) {
    const auto& t = *ui::Localizations::of<AppLocalizations>(context);
    return Narrow({ui::Icon({.name = "lock", .size = 48.0}), ui::SizedBox(std::nullopt, 16.0),
                   ui::Text(t.premiumLoadFailed(), {.textAlign = ui::TextAlign::center}),
                   ui::SizedBox(std::nullopt, 16.0),
                   ui::FilledButton({.onPressed = [this] { ui::spawn(controller().load()); },
                                     .child = ui::Text(t.premiumRetry()),
                                     .key = ui::Key("app-lock-retry")})});
  }

  std::unique_ptr<ui::AppLifecycleListener> lifecycle_;
  ui::Timer timer_;
};

std::unique_ptr<ui::StateBase> Gate::createState() const { return std::make_unique<GateState>(); }

}  // namespace

ui::WidgetPtr AppLockGate(ui::WidgetPtr child) { return std::make_shared<Gate>(std::move(child)); }

}  // namespace app
