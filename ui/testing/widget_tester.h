#pragma once

// Drives a widget tree headless: a virtual-time loop, a state container with overrides, a fake
// platform, and in place of the renderer a mirror of the render tree with a rough layout that
// supplies the rectangles a renderer would report.
//
//   ui::WidgetTester tester;
//   tester.pumpWidget(ui::make<MyScreen>());
//   tester.tap(tester.text("Save"));
//   EXPECT_TRUE(tester.exists(tester.text("Saved")));
//
// Input methods run the event, then a frame (pump()); time moves only with pump(d).
// Finders see what is on screen: pages covered by an opaque page are left out.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "ui/loop/loop.h"
#include "ui/render/mirror.h"
#include "ui/render/report.h"
#include "ui/state/override.h"
#include "ui/state/provider_container.h"
#include "ui/widgets/element.h"
#include "ui/widgets/view.h"

namespace ui {

class FakePlatform;

// A set of render nodes found in the current tree, in tree order.
class Finder {
 public:
  using Find = std::function<std::vector<render::NodeId>()>;
  Finder(std::string description, Find find)
      : description_(std::move(description)), find_(std::move(find)) {}
  std::vector<render::NodeId> nodes() const { return find_(); }
  const std::string& description() const { return description_; }

 private:
  std::string description_;
  Find find_;
};

// Collects the toolkit's error reports while it lives, in place of the default handler.
class ToolkitErrors {
 public:
  ToolkitErrors();
  ~ToolkitErrors();
  ToolkitErrors(const ToolkitErrors&) = delete;
  ToolkitErrors& operator=(const ToolkitErrors&) = delete;
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
};

struct TesterOptions {
  Size windowSize{800, 600};
  std::vector<Override> overrides;
};

class WidgetTester : public RenderTarget {
 public:
  explicit WidgetTester(TesterOptions options = {});
  ~WidgetTester() override;

  Loop& loop() { return loop_; }
  View& view() { return *view_; }
  ProviderContainer& container() { return *container_; }
  FakePlatform& platform() { return *platform_; }
  const render::Mirror& mirror() const { return mirror_; }
  const render::Update& lastUpdate() const { return lastUpdate_; }
  bool exited() const { return exited_; }

  // Shows `widget` under a ProviderScope of the tester's container, then pumps a frame.
  void pumpWidget(WidgetPtr widget);
  // Runs posted work and a requested frame, then advances virtual time by `d`.
  void pump(Duration d = Duration::zero());
  template <class Rep, class Period>
  void pump(std::chrono::duration<Rep, Period> d) {
    pump(std::chrono::duration_cast<Duration>(d));
  }
  // Pumps in steps of 100 ms until no frame is requested; throws std::runtime_error when
  // frames keep coming for 10 s. Returns the number of pumps.
  int pumpAndSettle();

  // Finders.
  Finder text(std::string text) const;
  Finder textContaining(std::string part) const;
  Finder key(Key key) const;
  Finder icon(std::string name) const;
  Finder tooltip(std::string message) const;
  Finder kind(std::string kind) const;
  template <class W>
  Finder type() const {
    return byWidget(typeid(W).name(),
                    [](const Widget& w) { return dynamic_cast<const W*>(&w) != nullptr; });
  }
  Finder byWidget(std::string description, std::function<bool(const Widget&)> match) const;
  // The nodes of `finder` that lie inside a node of `ancestor`.
  Finder descendant(const Finder& ancestor, const Finder& finder) const;

  std::size_t count(const Finder& finder) const { return finder.nodes().size(); }
  bool exists(const Finder& finder) const { return !finder.nodes().empty(); }
  // The one node found; throws std::runtime_error when there are none or several.
  render::NodeId single(const Finder& finder) const;
  const render::Node& node(const Finder& finder) const { return mirror_.at(single(finder)); }
  Rect rect(const Finder& finder) const;

  // Input. A tap goes to the found node or the nearest node above it that takes taps, as a
  // click on a label reaches its button.
  void tap(const Finder& finder);
  void doubleTap(const Finder& finder);
  void longPress(const Finder& finder);
  void secondaryTap(const Finder& finder);
  // Focuses the text field (found or below the found node) and types `text` as its content.
  void enterText(const Finder& finder, const std::string& text);
  void submit(const Finder& finder);
  // A pan from the node's centre by `delta`, ending with `velocity`.
  void drag(const Finder& finder, Offset delta, Offset velocity = {});
  void scrollTo(const Finder& scrollable, double offset);
  void send(render::NodeId target, EventKind kind, Value value = {}, Offset position = {});
  // Key down, then key up.
  void sendKey(LogicalKey key, std::uint8_t modifiers = 0);
  void sendKeyEvent(const KeyEvent& event);
  // Taps the barrier of the topmost dialog, sheet or menu.
  void tapBarrier();
  void setWindowSize(Size size);
  void setWindow(report::Window window);
  void report(const RendererReport& report);

  // What the screen shows.
  std::vector<std::string> texts() const;
  bool isEnabled(const Finder& finder) const;
  // A switch's or checkbox's value, a radio's selection.
  bool isChecked(const Finder& finder) const;
  bool isSelected(const Finder& finder) const;
  bool isFocused(const Finder& finder) const;
  std::string fieldText(const Finder& finder) const;
  // The element of the one node found, as the context of code under test.
  Element& element(const Finder& finder) const;

  // The mirror equals the tree the elements hold: the updates sent were complete and minimal.
  bool inSync() const;

  // RenderTarget.
  void apply(render::Update update) override;
  void exitApp() override { exited_ = true; }

 private:
  std::vector<render::NodeId> onstage() const;
  render::NodeId handlerFor(render::NodeId id, EventKind kind) const;
  render::NodeId fieldIn(render::NodeId id) const;
  void layout();
  void dispatch(const std::function<void()>& fn);

  Loop loop_{LoopClock::virtualTime};
  std::unique_ptr<FakePlatform> platform_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<View> view_;
  render::Mirror mirror_;
  render::Update lastUpdate_;
  report::Window window_;
  std::map<render::NodeId, Rect> reported_;
  bool exited_ = false;
};

}  // namespace ui
