#pragma once

// Message bars at the bottom of the window, one at a time: a new one waits until the one
// shown is gone (its time ran out, or it was hidden or removed).
//
// Render tree: "messageBarHost" with the app in place "body" and the bar shown in place
// "bar"; "messageBar" props: duration (ms); places "content", "action".

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "ui/loop/time.h"
#include "ui/widgets/change_notifier.h"
#include "ui/widgets/widget.h"

namespace ui {

struct MessageBar {
  WidgetPtr content;
  std::string actionLabel;
  std::function<void()> onAction;
  std::chrono::milliseconds duration{4000};
};

class MessageBars : public ChangeNotifier {
 public:
  ~MessageBars() override;
  // The host above the context.
  static MessageBars& of(BuildContext& context);

  void show(MessageBar bar);
  void hideCurrent();
  void removeAll();
  const MessageBar* current() const { return queue_.empty() ? nullptr : &queue_.front().bar; }
  // Changes with every bar shown.
  std::uint64_t currentSerial() const { return queue_.empty() ? 0 : queue_.front().serial; }

 private:
  struct Queued {
    MessageBar bar;
    std::uint64_t serial;
  };
  void startCurrent();
  std::deque<Queued> queue_;
  std::uint64_t serial_ = 0;
  Timer timer_;
};

WidgetPtr MessageBarHost(MessageBars& bars, WidgetPtr child);

}  // namespace ui
