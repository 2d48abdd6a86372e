#pragma once

// Widgets are immutable descriptions of a piece of the screen. A build returns a new tree of
// them; the element tree (element.h) keeps what lives on between builds.
//
//   class Greeting : public ui::StatelessWidget {
//    public:
//     explicit Greeting(std::string name) : name_(std::move(name)) {}
//     ui::WidgetPtr build(ui::BuildContext& context) const override {
//       return ui::Text("Hello, " + name_);
//     }
//    private:
//     std::string name_;
//   };
//   ... ui::make<Greeting>("Ann") ...

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ui/loop/task.h"
#include "ui/widgets/key.h"

namespace ui {

class Element;
using BuildContext = Element;

class Widget {
 public:
  explicit Widget(Key key = {}) : key_(std::move(key)) {}
  virtual ~Widget() = default;

  const Key& key() const { return key_; }
  virtual std::unique_ptr<Element> createElement() const = 0;
  // An element built for this widget may take `next` instead of being replaced: same type
  // and same key.
  virtual bool canUpdate(const Widget& next) const;
  virtual std::string debugName() const;

 private:
  Key key_;
};

using WidgetPtr = std::shared_ptr<const Widget>;

template <class W, class... Args>
std::shared_ptr<const W> make(Args&&... args) {
  return std::make_shared<const W>(std::forward<Args>(args)...);
}

class StatelessWidget : public Widget {
 public:
  using Widget::Widget;
  virtual WidgetPtr build(BuildContext& context) const = 0;
  std::unique_ptr<Element> createElement() const override;
};

class StateBase;

class StatefulWidget : public Widget {
 public:
  using Widget::Widget;
  virtual std::unique_ptr<StateBase> createState() const = 0;
  std::unique_ptr<Element> createElement() const override;
};

// What a stateful widget keeps between builds: controllers, timers, subscriptions. Created
// once per element; `dispose` releases what `initState` took.
class StateBase {
 public:
  virtual ~StateBase() { *alive_ = false; }

  bool mounted() const { return element_ != nullptr && mounted_; }
  BuildContext& context() const;
  // Runs fn, then rebuilds this state's widget in the next frame. Throws std::logic_error
  // after dispose. Asynchronous work never needs to check: a coroutine of the state (a member,
  // or a lambda given to ui::spawnFor) is dropped at its first wake-up after the state died.
  void setState(const std::function<void()>& fn = {});
  // False from the moment the element leaves the tree.
  AliveFlag aliveFlag() const { return alive_; }

  virtual void initState() {}
  // Something this state depends on through the context changed (theme, locale, …).
  virtual void didChangeDependencies() {}
  virtual void dispose() {}
  virtual WidgetPtr build(BuildContext& context) = 0;

 protected:
  virtual void updateWidgetFrom(const Widget& oldWidget) = 0;
  const Widget& widgetBase() const { return *widget_; }

 private:
  friend class StatefulElement;
  Element* element_ = nullptr;
  bool mounted_ = false;
  WidgetPtr widget_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  StateBase() = default;
  StateBase(const StateBase&) = delete;
  StateBase& operator=(const StateBase&) = delete;
};

template <class W>
class State : public StateBase {
 public:
  const W& widget() const { return static_cast<const W&>(widgetBase()); }
  // The same element got a new configuration.
  virtual void didUpdateWidget(const W& oldWidget) { (void)oldWidget; }

 private:
  void updateWidgetFrom(const Widget& oldWidget) final {
    didUpdateWidget(static_cast<const W&>(oldWidget));
  }
};

// Makes its child available to every descendant through `context.dependOn<T>()`; dependants
// rebuild when a new T replaces this one and `updateShouldNotify` says so.
class InheritedWidget : public Widget {
 public:
  explicit InheritedWidget(WidgetPtr child, Key key = {})
      : Widget(std::move(key)), child_(std::move(child)) {}
  const WidgetPtr& child() const { return child_; }
  virtual bool updateShouldNotify(const InheritedWidget& oldWidget) const = 0;
  std::unique_ptr<Element> createElement() const override;

 private:
  WidgetPtr child_;
};

// A widget built by a function; the context is that of this widget's place in the tree.
class Builder : public StatelessWidget {
 public:
  using BuildFn = std::function<WidgetPtr(BuildContext&)>;
  explicit Builder(BuildFn fn, Key key = {})
      : StatelessWidget(std::move(key)), fn_(std::move(fn)) {}
  WidgetPtr build(BuildContext& context) const override { return fn_(context); }

 private:
  BuildFn fn_;
};

inline WidgetPtr builder(Builder::BuildFn fn, Key key = {}) {
  return make<Builder>(std::move(fn), std::move(key));
}

// Its child under a key: a new key throws away the state below, as self-healing needs.
class KeyedSubtree : public StatelessWidget {
 public:
  KeyedSubtree(WidgetPtr child, Key key)
      : StatelessWidget(std::move(key)), child_(std::move(child)) {}
  WidgetPtr build(BuildContext&) const override { return child_; }

 private:
  WidgetPtr child_;
};

}  // namespace ui
