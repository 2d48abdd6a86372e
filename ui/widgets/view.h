#pragma once

// A View shows one widget tree in one window: it runs frames on the loop, sends each frame's
// render::Update to its RenderTarget, and takes the renderer's reports, input and keys.
// The renderer's messages must reach it on the loop's thread (post them there).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/focus/focus_node.h"
#include "ui/render/input.h"
#include "ui/render/report.h"
#include "ui/widgets/build_owner.h"
#include "ui/widgets/widget.h"

namespace ui {

class Loop;

enum class ExitResponse { exit, cancel };

class View {
 public:
  View(RenderTarget& target, Loop& loop);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  static View& of(const BuildContext& context);

  // Shows `root` from the next frame on.
  void runApp(WidgetPtr root);
  // Builds the dirty elements and sends what changed. The loop calls it for requested frames.
  void drawFrame();
  // Paced: after sending an update, no frame is built until the renderer has shown it
  // (rendererReady), so that changes made meanwhile go out together in the next one.
  void setPaced(bool paced) { paced_ = paced; }
  void rendererReady();
  // Nothing left to show: no frame is requested, and the renderer has shown the last one.
  bool drawn() const;

  void handleReport(const RendererReport& report);
  void handleInput(const InputEvent& event);
  // Returns whether a handler took the key.
  bool handleKey(const KeyEvent& event);

  const report::Window& window() const { return window_; }
  std::optional<Rect> rectOf(render::NodeId id) const;
  bool firstFrameShown() const { return firstFrameShown_; }
  AppLifecycleState lifecycleState() const { return lifecycle_; }

  // Lifecycle and exit listeners; the returned id removes them.
  struct LifecycleListener {
    std::function<void(AppLifecycleState)> onStateChange;
    std::function<ExitResponse()> onExitRequested;
  };
  std::uint64_t addLifecycleListener(LifecycleListener listener);
  void removeLifecycleListener(std::uint64_t id);
  // Asks every listener; quits through the renderer when none cancels.
  ExitResponse requestExit();
  // Quits through the renderer without asking.
  void quit();

  FocusManager& focusManager() { return focus_; }
  BuildOwner& owner() { return owner_; }
  Loop& loop() { return loop_; }
  Element* rootElement() const { return root_.get(); }

  // The whole render tree as the elements have it now, for checking the updates.
  std::map<render::NodeId, render::Node> snapshot() const;
  render::NodeId rootNode() const;

 private:
  class Root;
  RenderTarget& target_;
  Loop& loop_;
  BuildOwner owner_;
  FocusScopeNode rootScope_{"root"};
  FocusManager focus_{rootScope_};
  std::unique_ptr<Element> root_;
  WidgetPtr app_;
  report::Window window_{{800, 600}};
  std::map<render::NodeId, Rect> rects_;
  bool firstFrameShown_ = false;
  bool paced_ = false;
  AppLifecycleState lifecycle_ = AppLifecycleState::resumed;
  std::map<std::uint64_t, LifecycleListener> lifecycleListeners_;
  std::uint64_t nextListener_ = 1;
};

// The window's metrics for the widgets below: size, insets, text scale.
class MediaQuery : public InheritedWidget {
 public:
  MediaQuery(report::Window data, WidgetPtr child)
      : InheritedWidget(std::move(child)), data_(std::move(data)) {}
  const report::Window& data() const { return data_; }
  bool updateShouldNotify(const InheritedWidget& old) const override {
    return !(static_cast<const MediaQuery&>(old).data_ == data_);
  }
  static const report::Window& of(BuildContext& context);

 private:
  report::Window data_;
};

void addPostFrameCallback(std::function<void()> fn);
// The same for a state: fn runs only if the state is still mounted after the frame, so it may
// use `this` and `context()`.
void addPostFrameCallback(const StateBase& owner, std::function<void()> fn);

}  // namespace ui
