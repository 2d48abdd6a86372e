/*
 * Keeps callbacks under increasing ids and calls them in the order they were added.
 */
#include "ui/widgets/change_notifier.h"

#include <algorithm>

namespace ui {

Listenable::ListenerId ChangeNotifier::addListener(std::function<void()> fn) {
  ListenerId id = next_++;
  listeners_->push_back({id, std::move(fn)});
  return id;
}

void ChangeNotifier::removeListener(ListenerId id) {
  std::erase_if(*listeners_, [id](const Entry& e) { return e.id == id; });
}

void ChangeNotifier::notifyListeners() {
  // Copy the ids: listeners may add or remove listeners, or destroy this object.
  auto listeners = listeners_;
  std::vector<ListenerId> ids;
  for (const auto& e : *listeners) ids.push_back(e.id);
  for (ListenerId id : ids) {
    auto it = std::find_if(listeners->begin(), listeners->end(),
                           [id](const Entry& e) { return e.id == id; });
    // Removed earlier in this round. Listeners added meanwhile are not among the copied ids and
    // wait for the next round.
    if (it == listeners->end()) continue;
    // Copied, since the call may erase its own entry or make the vector reallocate.
    auto fn = it->fn;
    fn();
  }
}

}  // namespace ui
