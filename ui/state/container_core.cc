/*
 * Keeps lazily built provider values up to date: changes push marks through the graph, and reads
 * or a queued flush pull the new values. A lookup makes an entry that starts dirty, ensureFresh()
 * rebuilds it, and the watch() calls made during that build record its edges. A new value marks
 * its watchers dirty and theirs to be checked, queues the marked entries that have listeners, then
 * calls its own listeners. One microtask drains both queues, refreshing before it disposes. The
 * steps share the flags of ProviderEntry, so the order in which those are set matters.
 */
#include "ui/state/container_core.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ui/loop/loop.h"

namespace ui::detail {

namespace {

const void* stateOrThrow(const ProviderEntry& entry) {
  if (entry.error) std::rethrow_exception(entry.error);
  return entry.state.get();
}

// Example: A watches B and B watches A. While A builds, B's watch finds A still building and
// throws; rebuild() keeps that as B's error, and A's own watch of B then rethrows it.
void refuseCycle(const ProviderEntry& target) {
  if (target.building) throw std::logic_error("provider depends on itself");
}

bool observed(const ProviderEntry& entry) {
  return entry.liveListeners > 0 || !entry.watchers.empty();
}

}  // namespace

ContainerCore::ContainerCore(Loop& loop, const std::vector<Override>& overrides) : loop_(loop) {
  for (const auto& o : overrides) overrides_[o.key()] = o.replacement();
}

ContainerCore::~ContainerCore() {
  *alive_ = false;
  auto entries = std::exchange(entries_, {});
  // A pass of its own, so that a callback which publishes to another entry finds it disposed and
  // has no effect, whatever the map's order.
  for (auto& [key, entry] : entries) entry->disposed = true;
  for (auto& [key, entry] : entries) {
    runDisposeCallbacks(*entry);
    if (entry->ref) entry->ref->unmount();
  }
  // Elements go only after every dispose callback ran, as callbacks may still use them.
  for (auto& [key, entry] : entries) entry->element.reset();
}

ProviderEntry* ContainerCore::find(const ProviderKey& key) {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.get();
}

ProviderEntry& ContainerCore::entryFor(const ProviderKey& key) {
  if (auto* entry = find(key)) return *entry;
  const ProviderDef* def = key.def.get();
  // The narrowest override wins: one for this exact argument, then one for the whole family,
  // stored under a null argument, then the provider's own definition.
  if (auto o = overrides_.find(key); o != overrides_.end()) {
    def = o->second.get();
  } else if (key.arg) {
    if (auto family = overrides_.find(ProviderKey{key.def, nullptr}); family != overrides_.end()) {
      def = family->second.get();
    }
  }
  auto entry = std::make_shared<ProviderEntry>();
  entry->core = this;
  entry->key = key;
  entry->autoDispose = key.def->autoDispose;
  entry->element = def->createElement(key.arg.get());
  entry->element->entry = entry.get();
  // Stored before its first build, so a build that reads its own key finds this entry and
  // refuseCycle() can stop it.
  entries_.emplace(key, entry);
  considerDisposal(*entry);  // read once and never observed
  return *entry;
}

void ContainerCore::ensureFresh(ProviderEntry& entry) {
  if (entry.freshness == Freshness::check) {
    // A dependency that rebuilds to a new value marks this entry dirty on the way.
    for (std::size_t i = 0; i < entry.dependencies.size(); ++i) {
      // Once this entry is dirty the rest can wait: its next build may no longer watch them.
      if (entry.freshness != Freshness::check) break;
      ensureFresh(*entry.dependencies[i].entry);
    }
    // Example: C watches B, B watches A. A changes, B rebuilds to an equal value, publish()
    // returns early, and C becomes clean without a rebuild.
    if (entry.freshness == Freshness::check) entry.freshness = Freshness::clean;
  }
  if (entry.freshness == Freshness::dirty) rebuild(entry);
}

void ContainerCore::rebuild(ProviderEntry& entry) {
  refuseCycle(entry);
  // Set before the build, so an invalidation that arrives during it leaves the entry dirty instead
  // of being overwritten.
  entry.freshness = Freshness::clean;
  runDisposeCallbacks(entry);
  if (entry.ref) entry.ref->unmount();
  entry.ref = std::make_shared<Ref>(Ref::Passkey(), *this, entry);
  entry.previousDependencies = std::exchange(entry.dependencies, {});
  ErasedState next;
  std::exception_ptr error;
  entry.building = true;
  try {
    next = entry.element->build(entry.ref);
  } catch (...) {
    error = std::current_exception();
  }
  // Cleared before publishing, as a listener called from there may read this entry or set its
  // state, and both throw while it builds.
  entry.building = false;
  // Done after a failure too: what was watched before the throw stays linked, so a change there
  // triggers another try.
  unlink(entry, std::exchange(entry.previousDependencies, {}));
  if (error) {
    publishError(entry, error);
  } else {
    publish(entry, std::move(next));
  }
}

void ContainerCore::publish(ProviderEntry& entry, ErasedState state) {
  if (entry.disposed) return;
  // A failed build left the state null, so this test is skipped and the error is cleared even by a
  // value equal to the last good one.
  if (entry.state && entry.element->sameState(entry.state.get(), state.get())) return;
  ErasedState previous = std::exchange(entry.state, std::move(state));
  entry.error = nullptr;
  ErasedState current = entry.state;  // a listener may publish again meanwhile
  propagate(entry, previous.get(), current.get());
}

void ContainerCore::publishError(ProviderEntry& entry, std::exception_ptr error) {
  ErasedState previous = std::exchange(entry.state, nullptr);
  entry.error = error;
  propagate(entry, previous.get(), nullptr);
}

void ContainerCore::propagate(ProviderEntry& entry, const void* previous, const void* next) {
  // Dependents are marked (and the flush queued) before any listener runs, so that work a
  // listener queues as a microtask comes after the rebuilds this change sets off.
  for (const auto& watcher : entry.watchers) {
    // With a null on either side (first value, failed build) there is nothing to compare, so it
    // counts as a change.
    if (!watcher.changed || !previous || !next || watcher.changed(previous, next)) {
      markDirty(*watcher.entry);
    }
  }
  notify(entry, previous, next);
}

void ContainerCore::notify(ProviderEntry& entry, const void* previous, const void* next) {
  // A count, not a flag, because a listener may publish to this entry again: the inner pass goes
  // from 2 to 1 and leaves the list alone, the outer one reaches 0 and may compact.
  ++entry.notifying;
  // Listeners added by a listener wait for the next change.
  const std::size_t count = entry.listeners.size();
  for (std::size_t i = 0; i < count; ++i) {
    ProviderListener& listener = *entry.listeners[i];
    if (!listener.active || !listener.fn) continue;
    if (listener.changed && previous && next && !listener.changed(previous, next)) continue;
    try {
      listener.fn(previous, next);
    } catch (...) {
      report(std::current_exception());
    }
  }
  if (--entry.notifying == 0) compactListeners(entry);
}

// Waits until removed listeners outnumber live ones. With 4 listeners, 2 removals give 2 against 2
// and nothing happens; the third gives 3 against 1 and shrinks the list to 1.
void ContainerCore::compactListeners(ProviderEntry& entry) {
  if (entry.listeners.size() - entry.liveListeners <= entry.liveListeners) return;
  std::erase_if(entry.listeners, [](const auto& listener) { return !listener->active; });
}

void ContainerCore::addDependency(ProviderEntry& dependent, ProviderEntry& target,
                                  ChangedFn changed) {
  auto same = [&](const ProviderEntry::Edge& edge) {
    return edge.entry == &target && edge.changed == changed;
  };
  if (std::any_of(dependent.dependencies.begin(), dependent.dependencies.end(), same)) return;
  // Example: the last build watched A and B, this one watches A and C. A's edge moves over with
  // its watcher untouched, C gets a new watcher, and B is left for rebuild() to unlink.
  auto& previous = dependent.previousDependencies;
  if (auto it = std::find_if(previous.begin(), previous.end(), same); it != previous.end()) {
    previous.erase(it);
  } else {
    target.watchers.push_back({&dependent, changed});
  }
  dependent.dependencies.push_back({&target, changed});
}

// Edges are raw pointers. They hold because an entry with watchers counts as observed, so the
// flush does not dispose it; removing its last watcher here can make it a candidate.
void ContainerCore::unlink(ProviderEntry& entry, std::vector<ProviderEntry::Edge> dependencies) {
  for (const auto& edge : dependencies) {
    auto& watchers = edge.entry->watchers;
    auto it = std::find_if(watchers.begin(), watchers.end(), [&](const auto& w) {
      return w.entry == &entry && w.changed == edge.changed;
    });
    if (it != watchers.end()) watchers.erase(it);
    considerDisposal(*edge.entry);
  }
}

std::shared_ptr<ProviderListener> ContainerCore::addListener(ProviderEntry& entry,
                                                             ErasedListener fn, ChangedFn changed) {
  auto listener = std::make_shared<ProviderListener>(ProviderListener{std::move(fn), changed});
  entry.listeners.push_back(listener);
  ++entry.liveListeners;
  return listener;
}

void ContainerCore::removeListener(ProviderEntry& entry, ProviderListener& listener) {
  if (!listener.active || entry.disposed) return;
  listener.active = false;
  --entry.liveListeners;
  if (entry.notifying == 0) compactListeners(entry);
  considerDisposal(entry);
}

void ContainerCore::markDirty(ProviderEntry& entry) {
  if (entry.disposed || entry.freshness == Freshness::dirty) return;
  const bool wasClean = entry.freshness == Freshness::clean;
  entry.freshness = Freshness::dirty;
  enqueue(entry);
  // Entries already to be checked had their dependents marked then.
  if (wasClean) {
    for (const auto& watcher : entry.watchers) markCheck(*watcher.entry);
  }
}

void ContainerCore::markCheck(ProviderEntry& entry) {
  // Example: B and C watch A, and D watches both. D is marked through B, and the walk through C
  // stops here.
  if (entry.freshness != Freshness::clean) return;
  entry.freshness = Freshness::check;
  enqueue(entry);
  for (const auto& watcher : entry.watchers) markCheck(*watcher.entry);
}

void ContainerCore::enqueue(ProviderEntry& entry) {
  // Entries without listeners stay stale until read, or until a queued entry that depends on them
  // pulls them through ensureFresh().
  if (entry.queued || entry.liveListeners == 0) return;
  entry.queued = true;
  refreshQueue_.push_back(entry.shared_from_this());
  scheduleFlush();
}

// Names a candidate only; flush() checks again, so an entry that is watched or listened to by then
// stays.
void ContainerCore::considerDisposal(ProviderEntry& entry) {
  if (!entry.autoDispose || entry.disposed || observed(entry)) return;
  disposalCandidates_.push_back(entry.shared_from_this());
  scheduleFlush();
}

void ContainerCore::scheduleFlush() {
  if (flushScheduled_) return;
  flushScheduled_ = true;
  // The microtask can outlive the container; the weak pointer then fails to lock and the container
  // is not touched.
  loop_.scheduleMicrotask([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) flush();
  });
}

void ContainerCore::flush() {
  flushScheduled_ = false;  // a change from here on is taken by this flush or the next
  while (!refreshQueue_.empty() || !disposalCandidates_.empty()) {
    while (!refreshQueue_.empty()) {
      auto entry = std::move(refreshQueue_.front());
      refreshQueue_.pop_front();
      entry->queued = false;
      if (entry->disposed) continue;
      try {
        ensureFresh(*entry);
      } catch (...) {
        report(std::current_exception());
      }
    }
    // Disposal callbacks may change state again, hence the outer loop.
    auto candidates = std::exchange(disposalCandidates_, {});
    // Example: C watches B, B watches A, all auto-dispose. Disposing C puts B into the fresh
    // candidate list, so B goes in the second round and A in the third.
    for (auto& entry : candidates) {
      if (!entry->disposed && !observed(*entry)) dispose(*entry);
    }
  }
}

void ContainerCore::dispose(ProviderEntry& entry) {
  entry.disposed = true;
  // Out of the map before the callbacks, so one that reads this key gets a new entry. The caller's
  // candidate list keeps this one alive meanwhile.
  entries_.erase(entry.key);
  runDisposeCallbacks(entry);
  unlink(entry, std::exchange(entry.dependencies, {}));
  if (entry.ref) entry.ref->unmount();
  entry.ref.reset();
  entry.element.reset();
  entry.state.reset();
}

void ContainerCore::onDispose(ProviderEntry& entry, std::function<void()> fn) {
  entry.disposeCallbacks.push_back(std::move(fn));
}

void ContainerCore::runDisposeCallbacks(ProviderEntry& entry) {
  // The list is emptied first, so a callback registered while these run goes into the new list.
  for (auto& fn : std::exchange(entry.disposeCallbacks, {})) {
    try {
      fn();
    } catch (...) {
      report(std::current_exception());
    }
  }
}

void ContainerCore::report(std::exception_ptr error) { loop_.reportError(error); }

// The erased interface of provider_core.h.

namespace {
ProviderEntry& freshEntry(ContainerCore& core, const ProviderKey& key) {
  ProviderEntry& entry = core.entryFor(key);
  // Needed before ensureFresh(): a building entry already counts as clean, so its old or still
  // null state would be handed out.
  refuseCycle(entry);
  core.ensureFresh(entry);
  return entry;
}
}  // namespace

const void* read(ContainerCore& core, const ProviderKey& key) {
  return stateOrThrow(freshEntry(core, key));
}

ErasedState readShared(ContainerCore& core, const ProviderKey& key) {
  ProviderEntry& entry = freshEntry(core, key);
  stateOrThrow(entry);
  return entry.state;
}

ProviderElement& builtElement(ContainerCore& core, const ProviderKey& key) {
  ProviderEntry& entry = freshEntry(core, key);
  stateOrThrow(entry);
  return *entry.element;
}

const void* watch(ProviderEntry& dependent, const ProviderKey& key, ChangedFn changed) {
  ContainerCore& core = *dependent.core;
  ProviderEntry& target = core.entryFor(key);
  refuseCycle(target);
  // Refreshed before it is linked, so a value published here does not mark a new watcher dirty in
  // the middle of its build. Linked before stateOrThrow(), so the dependent of a failed target is
  // rebuilt when that recovers.
  core.ensureFresh(target);
  core.addDependency(dependent, target, changed);
  return stateOrThrow(target);
}

ProviderSubscription listen(ContainerCore& core, const ProviderKey& key, ErasedListener listener,
                            ChangedFn changed) {
  // Unlike read(), this does not throw the error of a failed build. Refreshing first matters,
  // since an entry that went stale without listeners was not queued.
  ProviderEntry& entry = freshEntry(core, key);
  return ProviderSubscription(entry.weak_from_this(),
                              core.addListener(entry, std::move(listener), changed));
}

void invalidate(ContainerCore& core, const ProviderKey& key) {
  if (auto* entry = core.find(key)) core.markDirty(*entry);
}

void publish(ProviderEntry& entry, ErasedState state) {
  if (entry.disposed) return;
  if (entry.building) throw std::logic_error("state set while its provider builds");
  entry.core->publish(entry, std::move(state));
}

const void* currentState(const ProviderEntry& entry) { return entry.state.get(); }

const void* freshState(ProviderEntry& entry) {
  if (entry.disposed) throw std::logic_error("provider already disposed");
  // During its own build an entry shows the state of the build before; on the first build there is
  // none, hence the last throw.
  if (!entry.building) entry.core->ensureFresh(entry);
  if (entry.error) std::rethrow_exception(entry.error);
  if (!entry.state) throw std::logic_error("provider has no state yet");
  return entry.state.get();
}

bool isBuilding(const ProviderEntry& entry) { return entry.building; }

bool rebuildPending(const ProviderEntry& entry) { return entry.freshness == Freshness::dirty; }

Ref& currentRef(const ProviderEntry& entry) {
  if (entry.disposed || !entry.ref) throw std::logic_error("provider already disposed");
  return *entry.ref;
}

Loop& loopOf(const ProviderEntry& entry) { return entry.core->loop(); }

}  // namespace ui::detail
