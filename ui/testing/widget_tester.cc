/*
 * Drives a view in virtual time and keeps a mirror of its render tree, so a screen can be sent
 * input and looked at without a renderer. The view hands its updates to apply(), which changes the
 * mirror and reruns the layout; changed rectangles go back to the view as posted reports. Finders
 * search the mirror or the element tree anew at each lookup, and the input methods go from the
 * found node to the one that handles the event. A frame follows each event, so a node id held
 * across one may no longer exist.
 */
#include "ui/testing/widget_tester.h"

#include <functional>
#include <set>
#include <stdexcept>

#include "ui/testing/fake_platform.h"
#include "ui/testing/headless_layout.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/errors.h"
#include "ui/widgets/primitive.h"

namespace ui {

ToolkitErrors::ToolkitErrors() {
  setToolkitErrorHandler([this](const ErrorDetails& d) { texts_.push_back(d.text); });
}

// The handler set by the constructor captures `this`, so it has to be replaced before texts_ goes.
ToolkitErrors::~ToolkitErrors() { setToolkitErrorHandler({}); }

WidgetTester::WidgetTester(TesterOptions options)
    : platform_(std::make_unique<FakePlatform>(loop_)),
      container_(std::make_unique<ProviderContainer>(options.overrides)),
      view_(std::make_unique<View>(*this, loop_)) {
  // window_ is declared after view_, so the first size is reported here, once all members are
  // built.
  window_.size = options.windowSize;
  view_->handleReport(window_);
}

WidgetTester::~WidgetTester() {
  // Work on other threads (a settings write) ends on this loop before the loop ends, also what
  // the screens' and providers' disposal started.
  auto drain = [this] { loop_.runUntil([this] { return !loop_.hasWorkInFlight(); }); };
  drain();
  // The widget tree goes before the container that its ProviderScope refers to.
  view_.reset();
  container_.reset();
  loop_.pump();
  drain();
}

void WidgetTester::pumpWidget(WidgetPtr widget) {
  view_->runApp(make<ProviderScope>(*container_, std::move(widget)));
  pump();
}

void WidgetTester::pump(Duration d) {
  loop_.pump();
  loop_.pump(d);
}

// The first pump is not counted, so a tree that asks for no further frame returns 0. Otherwise
// each counted pump moves time by 100 ms: after 100 of them, 10 s, a frame still requested makes
// the count 101 and throws.
int WidgetTester::pumpAndSettle() {
  int pumps = 0;
  pump();
  while (loop_.frameRequested()) {
    if (++pumps > 100) throw std::runtime_error("frames did not settle within 10 s");
    pump(std::chrono::milliseconds(100));
  }
  return pumps;
}

// The view calls this with each change to the render tree. The mirror reads the update before it
// is moved into lastUpdate_, and the layout comes last because it works on the changed mirror.
void WidgetTester::apply(render::Update update) {
  mirror_.apply(update);
  lastUpdate_ = std::move(update);
  layout();
}

// Reports the rectangles of tracked nodes, as a renderer does after layout: only of those in
// sight, not scrolled out of a list's or scroll view's viewport.
void WidgetTester::layout() {
  auto rects = headlessLayout(mirror_, window_.size);
  // The walk checks every scrolling ancestor, not just the nearest: a row inside an inner list is
  // out of sight too when it lies outside the outer viewport.
  auto inSight = [&](render::NodeId id, const Rect& rect) {
    for (render::NodeId p = mirror_.parentOf(id); p; p = mirror_.parentOf(p)) {
      const std::string& kind = mirror_.at(p).kind;
      bool scrolls = kind == "list" || kind == "grid" || kind == "scrollView";
      if (scrolls && rects.count(p) && !rect.overlaps(rects.at(p))) return false;
    }
    return true;
  };
  // From here on, a node that is untracked or scrolled away looks the same as one that was
  // removed: it has no entry in rects.
  std::erase_if(rects, [&](const auto& entry) {
    return !mirror_.at(entry.first).props.getBool("track") || !inSight(entry.first, entry.second);
  });
  report::Rects changes;
  for (const auto& [id, rect] : rects) {
    auto it = reported_.find(id);
    // reported_ holds what the view was last told, so a node that did not move is not reported
    // again.
    if (it != reported_.end() && it->second == rect) continue;
    reported_[id] = rect;
    changes.rects.emplace_back(id, rect);
  }
  // Erasing the entry, not only reporting the node as gone, makes its rectangle count as new when
  // it scrolls back to the same place.
  for (auto it = reported_.begin(); it != reported_.end();) {
    if (!rects.count(it->first) || !mirror_.find(it->first)) {
      changes.gone.push_back(it->first);
      it = reported_.erase(it);
    } else {
      ++it;
    }
  }
  if (changes.rects.empty() && changes.gone.empty()) return;
  // Posted, not called: layout() also runs inside apply(), while the view is still handing over
  // its update. The changes are copied into the task, as the local is gone when it runs.
  loop_.post([this, changes] { view_->handleReport(changes); });
}

void WidgetTester::dispatch(const std::function<void()>& fn) {
  loop_.dispatch(fn);
  pump();
}

// Lists the mirror's nodes, parents before children. An offstage route is skipped with its whole
// subtree, and an empty mirror gives an empty list. Id 0 means no node, which is also what ends
// the upward walks through parentOf().
std::vector<render::NodeId> WidgetTester::onstage() const {
  std::vector<render::NodeId> ids;
  if (!mirror_.root()) return ids;
  std::function<void(render::NodeId)> visit = [&](render::NodeId id) {
    const render::Node& n = mirror_.at(id);
    if (n.kind == "route" && n.props.getBool("offstage")) return;
    ids.push_back(id);
    for (render::NodeId c : n.children) visit(c);
  };
  visit(mirror_.root());
  return ids;
}

Finder WidgetTester::byWidget(std::string description,
                              std::function<bool(const Widget&)> match) const {
  // Widgets are matched in the element tree, then translated to the render node their element
  // stands for. The search captures `this`, so a Finder must not outlive its tester.
  return Finder(description, [this, match] {
    std::set<render::NodeId> shown;
    for (auto id : onstage()) shown.insert(id);
    std::vector<render::NodeId> found;
    std::function<void(Element&)> visit = [&](Element& e) {
      if (match(e.widget())) {
        render::NodeId id = e.renderId();
        // A widget and the widgets it is composed of can share one render node. Listing that node
        // once lets single() accept it when several of them match.
        if (id && shown.count(id) && std::find(found.begin(), found.end(), id) == found.end()) {
          found.push_back(id);
        }
      }
      e.visitChildren(visit);
    };
    if (view_->rootElement()) visit(*view_->rootElement());
    return found;
  });
}

namespace {
Finder nodeFinder(const WidgetTester* tester, std::string description,
                  std::function<std::vector<render::NodeId>()> all,
                  std::function<bool(const render::Node&)> match, const render::Mirror* mirror) {
  (void)tester;
  // The search runs at each nodes() call and reads the mirror through a pointer, so a finder made
  // before a frame sees the tree as it is after it.
  return Finder(std::move(description), [all, match, mirror] {
    std::vector<render::NodeId> found;
    for (auto id : all()) {
      if (match(mirror->at(id))) found.push_back(id);
    }
    return found;
  });
}

std::string richText(const render::Node& n) {
  std::string text;
  if (const Value* spans = n.props.find("spans")) {
    // Spans are joined without a separator: "Save" and " all" are found as "Save all". Each span
    // must have a text entry.
    for (const auto& span : spans->asList()) text += span.find("text")->asString();
  }
  return text;
}

std::string shownText(const render::Node& n) {
  if (n.kind == "text") return n.props.getString("text");
  if (n.kind == "richText") return richText(n);
  return {};
}
}  // namespace

Finder WidgetTester::text(std::string text) const {
  return nodeFinder(
      this, "text \"" + text + "\"", [this] { return onstage(); },
      [text](const render::Node& n) {
        // shownText() gives an empty string for other kinds, so without the kind check a search
        // for empty text would match every node that shows none.
        return (n.kind == "text" || n.kind == "richText") && shownText(n) == text;
      },
      &mirror_);
}

Finder WidgetTester::textContaining(std::string part) const {
  return nodeFinder(
      this, "text containing \"" + part + "\"", [this] { return onstage(); },
      [part](const render::Node& n) {
        return (n.kind == "text" || n.kind == "richText") &&
               shownText(n).find(part) != std::string::npos;
      },
      &mirror_);
}

Finder WidgetTester::key(Key key) const {
  return byWidget("key " + key.debugString(), [key](const Widget& w) { return w.key() == key; });
}

Finder WidgetTester::icon(std::string name) const {
  return nodeFinder(
      this, "icon " + name, [this] { return onstage(); },
      [name](const render::Node& n) {
        return n.kind == "icon" && n.props.getString("name") == name;
      },
      &mirror_);
}

Finder WidgetTester::tooltip(std::string message) const {
  return nodeFinder(
      this, "tooltip " + message, [this] { return onstage(); },
      [message](const render::Node& n) {
        // A tooltip can be a prop on any node or a node of its own with a message; both are
        // matched.
        return n.props.getString("tooltip") == message ||
               (n.kind == "tooltip" && n.props.getString("message") == message);
      },
      &mirror_);
}

Finder WidgetTester::kind(std::string kind) const {
  return nodeFinder(
      this, "kind " + kind, [this] { return onstage(); },
      [kind](const render::Node& n) { return n.kind == kind; }, &mirror_);
}

Finder WidgetTester::descendant(const Finder& ancestor, const Finder& finder) const {
  return Finder(finder.description() + " in " + ancestor.description(), [this, ancestor, finder] {
    auto above = ancestor.nodes();
    std::vector<render::NodeId> found;
    for (auto id : finder.nodes()) {
      // The walk starts at the node itself, so a node that both finders match counts as inside.
      for (auto p = id; p; p = mirror_.parentOf(p)) {
        if (std::find(above.begin(), above.end(), p) != above.end()) {
          found.push_back(id);
          break;
        }
      }
    }
    return found;
  });
}

render::NodeId WidgetTester::single(const Finder& finder) const {
  auto nodes = finder.nodes();
  if (nodes.size() != 1) {
    throw std::runtime_error("expected one node for " + finder.description() + ", found " +
                             std::to_string(nodes.size()));
  }
  return nodes.front();
}

Rect WidgetTester::rect(const Finder& finder) const {
  // Computed afresh for the whole mirror, not taken from reported_, so untracked nodes and those
  // scrolled out of sight can have a rectangle too. A node the layout leaves out gives an empty
  // Rect.
  auto rects = headlessLayout(mirror_, window_.size);
  auto it = rects.find(single(finder));
  return it == rects.end() ? Rect{} : it->second;
}

render::NodeId WidgetTester::handlerFor(render::NodeId id, EventKind kind) const {
  for (auto p = id; p; p = mirror_.parentOf(p)) {
    // The events prop is a bit mask with one bit for each kind of event a node takes. The nearest
    // node with the bit wins, starting with the node itself.
    if (mirror_.at(p).props.getInt("events") & eventBit(kind)) return p;
  }
  throw std::runtime_error("nothing at or above the node takes " + std::string(eventName(kind)));
}

namespace {
// The prop a renderer changes on screen itself when it reports this edit.
const char* editedProp(const std::string& kind, EventKind event) {
  if (event == EventKind::scrolled) return "offset";
  if (event == EventKind::pageSettled) return "page";
  if (event == EventKind::transformed) return "transform";
  // A change to any other kind falls through to null, and send() then leaves the mirror to the
  // view's updates.
  if (event == EventKind::changed && kind == "textField") return "text";
  if (event == EventKind::changed && kind == "slider") return "value";
  return nullptr;
}
}  // namespace

void WidgetTester::send(render::NodeId target, EventKind kind, Value value, Offset position) {
  // The edit goes into the mirror before the event, so the app's answer lands on top of it. If
  // "abc" is typed and the handler cuts it to "ab", the mirror shows "abc" and then "ab"; the
  // other order would end with "abc". It bypasses apply(), so lastUpdate_ stays as it was and no
  // layout runs.
  if (const char* prop = editedProp(mirror_.at(target).kind, kind)) {
    render::Update shown;
    shown.changed.push_back({target, render::Props{{prop, value}}, {}});
    mirror_.apply(shown);
  }
  InputEvent event{target, kind, position, {}, {}, std::move(value)};
  dispatch([this, event] { view_->handleInput(event); });
}

void WidgetTester::tap(const Finder& finder) {
  auto id = single(finder);
  Rect r = rect(finder);
  // The position is the centre of the found node, even when a node above it handles the tap.
  send(handlerFor(id, EventKind::tap), EventKind::tap, {}, r.center());
}

void WidgetTester::doubleTap(const Finder& finder) {
  send(handlerFor(single(finder), EventKind::doubleTap), EventKind::doubleTap);
}

void WidgetTester::longPress(const Finder& finder) {
  auto target = handlerFor(single(finder), EventKind::longPressStart);
  Offset at = rect(finder).center();
  send(target, EventKind::longPressStart, {}, at);
  // The frame after the start may have removed the node or changed what it takes, for instance
  // when the press opens a menu. The end is sent only if the node is still there and takes it.
  auto events = mirror_.find(target) ? mirror_.at(target).props.getInt("events") : 0;
  if (events & eventBit(EventKind::longPressEnd)) send(target, EventKind::longPressEnd, {}, at);
}

void WidgetTester::secondaryTap(const Finder& finder) {
  send(handlerFor(single(finder), EventKind::secondaryTap), EventKind::secondaryTap, {},
       rect(finder).center());
}

// Looks at the node and upwards first, then below it. The stack takes the last child first, so for
// a row with fields A and B below the node, B is returned.
render::NodeId WidgetTester::fieldIn(render::NodeId id) const {
  for (auto p = id; p; p = mirror_.parentOf(p)) {
    if (mirror_.at(p).kind == "textField") return p;
  }
  std::vector<render::NodeId> stack{id};
  while (!stack.empty()) {
    auto n = stack.back();
    stack.pop_back();
    if (mirror_.at(n).kind == "textField") return n;
    for (auto c : mirror_.at(n).children) stack.push_back(c);
  }
  throw std::runtime_error("no text field there");
}

void WidgetTester::enterText(const Finder& finder, const std::string& text) {
  auto field = fieldIn(single(finder));
  send(field, EventKind::focus);
  // Gaining focus can rebuild the screen, so the field is looked up again before the text is sent.
  if (mirror_.find(field)) send(field, EventKind::changed, text);
}

void WidgetTester::submit(const Finder& finder) {
  auto field = fieldIn(single(finder));
  // Submits the text the mirror holds, which includes what enterText() put there.
  send(field, EventKind::submitted, mirror_.at(field).props.getString("text"));
}

void WidgetTester::drag(const Finder& finder, Offset delta, Offset velocity) {
  auto id = single(finder);
  Offset start = rect(finder).center();
  Offset end{start.x + delta.x, start.y + delta.y};
  for (auto p = id; p; p = mirror_.parentOf(p)) {
    // Read once, before the first event: the node's mask at the start decides which steps of the
    // drag are sent.
    auto events = mirror_.at(p).props.getInt("events");
    // Either bit picks the node for the whole drag; one that takes only panUpdate or panEnd is
    // passed over.
    if (events & (eventBit(EventKind::panStart) | eventBit(EventKind::horizontalDragEnd))) {
      if (events & eventBit(EventKind::panStart)) send(p, EventKind::panStart, {}, start);
      if (events & eventBit(EventKind::panUpdate)) {
        // The whole way is one update: from (100, 50) by (30, 0) it is at (130, 50) with delta
        // (30, 0). The event is built here because send() carries neither delta nor velocity.
        InputEvent update{p, EventKind::panUpdate, end, delta, {}, {}};
        dispatch([this, update] { view_->handleInput(update); });
      }
      if (events & eventBit(EventKind::panEnd)) {
        InputEvent e{p, EventKind::panEnd, end, {}, velocity, {}};
        dispatch([this, e] { view_->handleInput(e); });
      }
      if (events & eventBit(EventKind::horizontalDragEnd)) {
        InputEvent e{p, EventKind::horizontalDragEnd, end, {}, velocity, {}};
        dispatch([this, e] { view_->handleInput(e); });
      }
      return;
    }
  }
  throw std::runtime_error("nothing at or above the node takes drags");
}

void WidgetTester::scrollTo(const Finder& scrollable, double offset) {
  // The renderer shows the user's scroll before the core hears of it.
  render::NodeId id = single(scrollable);
  render::Update shown;
  shown.changed.push_back({id, render::Props{{"offset", Value(offset)}}, {}});
  mirror_.apply(shown);
  send(id, EventKind::scrolled, offset);
  // The scroll moved nodes in the mirror without an update through apply(), so the layout is rerun
  // here. It only posts the new rectangles; the pump after it delivers them.
  layout();
  pump();
}

void WidgetTester::sendKey(LogicalKey key, std::uint8_t modifiers) {
  sendKeyEvent({KeyEventKind::down, key, modifiers, {}});
  sendKeyEvent({KeyEventKind::up, key, modifiers, {}});
}

void WidgetTester::sendKeyEvent(const KeyEvent& event) {
  dispatch([this, event] { view_->handleKey(event); });
}

void WidgetTester::tapBarrier() {
  auto routes = kind("route").nodes();
  // Routes come in tree order, so the last one that is not a page is the topmost: with a page, a
  // dialog and a menu, the menu. The event goes straight to it, without a search for a handler.
  for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
    if (mirror_.at(*it).props.getString("kind") != "page") {
      send(*it, EventKind::dismiss);
      return;
    }
  }
  throw std::runtime_error("no dialog, sheet or menu is open");
}

void WidgetTester::setWindowSize(Size size) {
  // window_ is set before the report because layout() reads its size from there; the other window
  // values are kept.
  window_.size = size;
  report(window_);
}

void WidgetTester::setWindow(report::Window window) {
  window_ = std::move(window);
  report(window_);
}

void WidgetTester::report(const RendererReport& r) {
  dispatch([this, r] { view_->handleReport(r); });
  // A new window size moves nodes even when the view has no update to send, so the layout does not
  // wait for apply().
  layout();
  pump();
}

std::vector<std::string> WidgetTester::texts() const {
  std::vector<std::string> out;
  for (auto id : onstage()) {
    const render::Node& n = mirror_.at(id);
    if (n.kind == "text" || n.kind == "richText") out.push_back(shownText(n));
  }
  return out;
}

bool WidgetTester::isEnabled(const Finder& finder) const {
  for (auto p = single(finder); p; p = mirror_.parentOf(p)) {
    // The nearest node with the prop decides, so an enabled node inside a disabled one counts as
    // enabled. With no such prop up to the root the answer is true.
    if (const Value* v = mirror_.at(p).props.find("enabled")) return v->asBool();
  }
  return true;
}

bool WidgetTester::isChecked(const Finder& finder) const {
  const render::Node& n = node(finder);
  if (n.kind == "radio") return n.props.getBool("selected");
  return n.props.getBool("value");
}

bool WidgetTester::isSelected(const Finder& finder) const {
  return node(finder).props.getBool("selected");
}

bool WidgetTester::isFocused(const Finder& finder) const {
  for (auto p = single(finder); p; p = mirror_.parentOf(p)) {
    // The nearest node that has the prop answers, even when its value is false; nodes further up
    // are not asked.
    if (mirror_.at(p).props.find("focused")) return mirror_.at(p).props.getBool("focused");
  }
  return false;
}

std::string WidgetTester::fieldText(const Finder& finder) const {
  return mirror_.at(fieldIn(single(finder))).props.getString("text");
}

Element& WidgetTester::element(const Finder& finder) const {
  // This is the element that owns the render node, not the widget a finder matched: for a composed
  // widget found by key it is the primitive below it.
  PrimitiveElement* e = view_->owner().primitive(single(finder));
  if (!e) throw std::runtime_error("no element for " + finder.description());
  return *e;
}

bool WidgetTester::inSync() const { return mirror_.sameTree(view_->snapshot(), mirror_.root()); }

}  // namespace ui
