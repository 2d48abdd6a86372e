/*
 * Declares the widget that pairs a Listenable with a build function; the state it creates does the
 * listening.
 */
#pragma once

// Rebuilds from a function whenever a controller or other Listenable notifies.

#include <functional>

#include "ui/widgets/change_notifier.h"
#include "ui/widgets/widget.h"

namespace ui {

class ListenableBuilder : public StatefulWidget {
 public:
  using BuildFn = std::function<WidgetPtr(BuildContext&)>;
  ListenableBuilder(Listenable& listenable, BuildFn build, Key key = {})
      : StatefulWidget(std::move(key)), listenable(listenable), buildFn(std::move(build)) {}
  std::unique_ptr<StateBase> createState() const override;

  // Held by reference, so it must outlive the widget and its state, which unsubscribes from it on
  // dispose.
  Listenable& listenable;
  BuildFn buildFn;
};

inline WidgetPtr listening(Listenable& listenable, ListenableBuilder::BuildFn build, Key key = {}) {
  return make<ListenableBuilder>(listenable, std::move(build), std::move(key));
}

}  // namespace ui
