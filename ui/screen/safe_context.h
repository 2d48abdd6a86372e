#pragma once

// A hold on a widget's place in the tree that is safe to keep across waits: it knows whether
// the widget still stands, and reaches navigation, message bars, theme, texts and the state
// container only while it does. What asynchronous screen code uses after a `co_await`, in
// place of a BuildContext, which dies with its element.
//
// Once the widget has left the tree, navigation and message bars do nothing, awaited results
// come back empty, and `context()`, `theme()` and `texts<T>()` throw std::logic_error. A
// coroutine that takes a SafeContext as an argument belongs to it (ui/loop/task.h): it does
// not wake up after the widget has gone, so it meets none of this in practice.

#include <any>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ui/l10n_scope/localizations.h"
#include "ui/overlay/dialogs.h"
#include "ui/overlay/message_bar.h"
#include "ui/router/router.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/element.h"

namespace ui {

class SafeContext {
 public:
  explicit SafeContext(BuildContext& context);

  bool mounted() const { return *alive_; }
  AliveFlag aliveFlag() const { return alive_; }
  // For calls that finish before the next wait.
  BuildContext& context() const;

  // Navigation. Without a result: fire and forget.
  void go(const std::string& location) const;
  void push(const std::string& location) const;
  void push(RoutePtr route) const;
  // The route this context is in ends (its page or dialog, with what that page opened over
  // it), whatever is on top by then; nothing when that route has already gone.
  void pop() const { popWith({}); }
  template <class T>
  void pop(T&& result) const {
    popWith(detail::resultValue(std::forward<T>(result)));
  }
  template <class T>
  Task<std::optional<T>> push(const std::string& location) const {
    if (!mounted()) return none<T>();
    return Router::of(*element_).push<T>(location);
  }
  template <class T>
  Task<std::optional<T>> pushPage(TypedBuildFn<T> builder) const {
    if (!mounted()) return none<T>();
    return ui::pushPage<T>(Navigator::of(*element_), std::move(builder));
  }

  // Overlays.
  template <class T>
  Task<std::optional<T>> showDialog(TypedBuildFn<T> builder, DialogOptions options = {}) const {
    if (!mounted()) return none<T>();
    return ui::showDialog<T>(*element_, std::move(builder), options);
  }
  template <class T>
  Task<std::optional<T>> showModalBottomSheet(TypedBuildFn<T> builder,
                                              SheetOptions options = {}) const {
    if (!mounted()) return none<T>();
    return ui::showModalBottomSheet<T>(*element_, std::move(builder), options);
  }
  template <class T>
  Task<std::optional<T>> showMenu(Offset position, std::vector<MenuItem<T>> items) const {
    if (!mounted()) return none<T>();
    return ui::showMenu<T>(*element_, position, std::move(items));
  }
  Task<bool> confirm(ConfirmArgs args) const;
  void showMessage(MessageBar bar) const;
  void showMessage(std::string text) const;
  void hideMessage() const;

  // What the widget sees around it.
  const ThemeData& theme() const { return Theme::of(context()); }
  template <class T>
  const T& texts() const {
    return Localizations::textsOf<T>(context());
  }
  template <class P>
  auto read(const P& provider) const {
    return container().read(provider);
  }
  // The app's state container, which outlives every screen: what work that must finish takes
  // (ui::runToEnd).
  ProviderContainer& container() const { return ProviderScope::containerOf(context()); }

 private:
  template <class T>
  static Task<std::optional<T>> none() {
    co_return std::nullopt;
  }

  void popWith(std::any result) const;

  BuildContext* element_;
  AliveFlag alive_;
  std::weak_ptr<Route> route_;
};

}  // namespace ui
