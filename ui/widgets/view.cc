/*
 * Connects a widget tree to a loop and a render target. runApp() mounts or updates the root
 * element and requests a frame; drawFrame(), which the loop calls, rebuilds dirty elements and
 * sends the resulting update. Going the other way, reports change the stored window, rectangles
 * and lifecycle state, while input and keys go to elements and the focus manager, with exceptions
 * from handlers turned into toolkit errors. With pacing on, a sent update holds frames back until
 * rendererReady().
 */
#include "ui/widgets/view.h"

#include <stdexcept>

#include "ui/loop/loop.h"
#include "ui/widgets/errors.h"
#include "ui/widgets/primitive.h"

namespace ui {

// Holds the app under the window's metrics and the root focus scope.
class View::Root : public StatelessWidget {
 public:
  Root(View& view, WidgetPtr app) : view_(view), app_(std::move(app)) {}
  // Reads the view's window at build time, so a window report only has to mark the root element
  // dirty for the same Root to pass on new metrics.
  WidgetPtr build(BuildContext&) const override { return make<MediaQuery>(view_.window_, app_); }

 private:
  View& view_;
  WidgetPtr app_;
};

namespace {
// The root element: the owner is set before mounting, as no parent passes it down.
class RootElement : public StatelessElement {
 public:
  RootElement(BuildOwner& owner, FocusScopeNode& scope) : scope_(scope) { setOwner(owner); }
  FocusNode* attachedFocusNode() const override { return &scope_; }
  void start(WidgetPtr widget) { mount(nullptr, std::move(widget)); }
  void replace(WidgetPtr widget) { update(std::move(widget)); }
  void stop() { unmount(); }

 private:
  FocusScopeNode& scope_;
};
}  // namespace

View::View(RenderTarget& target, Loop& loop) : target_(target), loop_(loop), owner_(*this) {
  loop_.setFrameFunction([this] { drawFrame(); });
}

View::~View() {
  // The frame function captures `this`, and the loop is only referenced here, so it is cleared
  // before the tree is torn down.
  loop_.setFrameFunction({});
  if (root_) static_cast<RootElement&>(*root_).stop();
  owner_.finalizeTree();
  focus_.detach(rootScope_);
}

View& View::of(const BuildContext& context) { return context.view(); }

void View::runApp(WidgetPtr root) {
  app_ = std::move(root);
  auto widget = make<Root>(*this, app_);
  if (!root_) {
    auto element = std::make_unique<RootElement>(owner_, rootScope_);
    // The scope is attached before start(), so it is in place while the app's elements mount;
    // root_ is set after it, so rootNode() gives 0 until then.
    focus_.attach(rootScope_, *element);
    element->start(widget);
    root_ = std::move(element);
  } else {
    static_cast<RootElement&>(*root_).replace(widget);
  }
  loop_.requestFrame();
}

void View::drawFrame() {
  owner_.buildScope();
  render::Update update = owner_.takeUpdate(rootNode());
  // An empty update must return before the hold: nothing was sent, so the renderer would have
  // nothing to show and answer.
  if (update.empty()) return;
  target_.apply(std::move(update));
  if (paced_) loop_.holdFrames(true);
}

void View::rendererReady() { loop_.holdFrames(false); }

bool View::drawn() const { return !loop_.frameRequested() && !loop_.framesHeld(); }

render::NodeId View::rootNode() const { return root_ ? root_->renderId() : 0; }

std::optional<Rect> View::rectOf(render::NodeId id) const {
  auto it = rects_.find(id);
  if (it == rects_.end()) return std::nullopt;
  return it->second;
}

void View::handleReport(const RendererReport& report) {
  if (std::holds_alternative<report::FirstFrame>(report)) {
    firstFrameShown_ = true;
  } else if (auto* window = std::get_if<report::Window>(&report)) {
    if (*window == window_) return;
    window_ = *window;
    if (root_) root_->markNeedsBuild();
  } else if (auto* rects = std::get_if<report::Rects>(&report)) {
    for (const auto& [id, rect] : rects->rects) {
      // The stored rectangle changes before layoutChanged(), so an element that calls rectOf()
      // from there gets the new one.
      rects_[id] = rect;
      if (PrimitiveElement* element = owner_.primitive(id)) element->layoutChanged();
    }
    for (render::NodeId id : rects->gone) {
      rects_.erase(id);
      if (PrimitiveElement* element = owner_.primitive(id)) element->layoutChanged();
    }
  } else if (auto* lifecycle = std::get_if<report::Lifecycle>(&report)) {
    if (lifecycle->state == lifecycle_) return;
    lifecycle_ = lifecycle->state;
    // Walks a copy, so a listener may add or remove listeners. The count() test skips one that an
    // earlier listener removed in this round, and one added now first hears the next change.
    for (auto& [id, listener] : std::map(lifecycleListeners_)) {
      if (lifecycleListeners_.count(id) && listener.onStateChange)
        listener.onStateChange(lifecycle_);
    }
  } else if (std::holds_alternative<report::ExitRequested>(report)) {
    requestExit();
  }
}

void View::handleInput(const InputEvent& event) {
  PrimitiveElement* element = owner_.primitive(event.target);
  if (!element) return;  // the node went away while the event travelled
  try {
    element->handleEvent(event);
  } catch (...) {
    reportToolkitError(describeError(std::current_exception(), "gesture library",
                                     std::string(eventName(event.kind))));
  }
}

bool View::handleKey(const KeyEvent& event) {
  try {
    return focus_.dispatchKey(event);
  } catch (...) {
    reportToolkitError(describeError(std::current_exception(), "services library",
                                     std::string(keyName(event.key))));
    // A handler that threw still counts as having taken the key.
    return true;
  }
}

std::uint64_t View::addLifecycleListener(LifecycleListener listener) {
  std::uint64_t id = nextListener_++;
  lifecycleListeners_[id] = std::move(listener);
  return id;
}

void View::removeLifecycleListener(std::uint64_t id) { lifecycleListeners_.erase(id); }

void View::quit() { target_.exitApp(); }

ExitResponse View::requestExit() {
  for (auto& [id, listener] : std::map(lifecycleListeners_)) {
    // The first cancel ends the round: later listeners are not asked and the app stays. A listener
    // without this callback counts as agreeing.
    if (listener.onExitRequested && listener.onExitRequested() == ExitResponse::cancel) {
      return ExitResponse::cancel;
    }
  }
  target_.exitApp();
  return ExitResponse::exit;
}

std::map<render::NodeId, render::Node> View::snapshot() const {
  std::map<render::NodeId, render::Node> nodes;
  for (const auto& [id, element] : owner_.primitives()) {
    render::Node node{id, std::string(element->primitive().kind()), element->props(), {}, {}};
    element->childIds(node.children, node.slots);
    nodes[id] = std::move(node);
  }
  return nodes;
}

const report::Window& MediaQuery::of(BuildContext& context) {
  const MediaQuery* found = context.dependOn<MediaQuery>();
  if (!found) throw std::logic_error("no MediaQuery above this context");
  return found->data();
}

void addPostFrameCallback(std::function<void()> fn) {
  Loop::current().addPostFrameCallback(std::move(fn));
}

void addPostFrameCallback(const StateBase& owner, std::function<void()> fn) {
  // Holds the shared flag instead of the state, which may be destroyed by the time the frame ends.
  Loop::current().addPostFrameCallback([alive = owner.aliveFlag(), fn = std::move(fn)] {
    if (*alive) fn();
  });
}

}  // namespace ui
