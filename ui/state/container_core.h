#pragma once

// Inside the state container: entries, their dependency graph and the flush. Only the container's
// own .cc files include this.
//
// An entry is clean, dirty (must rebuild: invalidated, or a value it watches changed) or to be
// checked (something further up its dependencies may have changed). Reading an entry brings it up
// to date first, rebuilding only where a dependency really changed. Entries with listeners are
// also brought up to date by the flush, a microtask queued as soon as one of them goes stale; the
// flush then disposes the auto-dispose entries left without observers.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/state/override.h"
#include "ui/state/provider_core.h"
#include "ui/state/ref.h"

namespace ui::detail {

struct ProviderListener {
  ErasedListener fn;
  ChangedFn changed;
  bool active = true;
};

enum class Freshness : std::uint8_t { clean, check, dirty };

struct ProviderEntry : std::enable_shared_from_this<ProviderEntry> {
  struct Edge {
    ProviderEntry* entry;
    ChangedFn changed;
  };

  ContainerCore* core = nullptr;
  ProviderKey key;
  bool autoDispose = false;
  std::unique_ptr<ProviderElement> element;
  ErasedState state;
  std::exception_ptr error;
  Freshness freshness = Freshness::dirty;
  bool building = false;
  bool disposed = false;
  bool queued = false;
  std::vector<Edge> dependencies;  // entries this one watched in its current build
  // During a build, those of the build before that it has not watched again yet. Kept linked, so
  // that a rebuild watching the same entries leaves the graph untouched.
  std::vector<Edge> previousDependencies;
  std::vector<Edge> watchers;  // entries that watch this one
  std::vector<std::shared_ptr<ProviderListener>> listeners;
  std::size_t liveListeners = 0;
  int notifying = 0;  // listeners are compacted only outside a notification pass
  std::vector<std::function<void()>> disposeCallbacks;
  std::shared_ptr<Ref> ref;  // of the current build
};

class ContainerCore {
 public:
  ContainerCore(Loop& loop, const std::vector<Override>& overrides);
  ~ContainerCore();
  ContainerCore(const ContainerCore&) = delete;
  ContainerCore& operator=(const ContainerCore&) = delete;

  ProviderEntry& entryFor(const ProviderKey& key);
  ProviderEntry* find(const ProviderKey& key);
  void ensureFresh(ProviderEntry& entry);
  void addDependency(ProviderEntry& dependent, ProviderEntry& target, ChangedFn changed);
  std::shared_ptr<ProviderListener> addListener(ProviderEntry& entry, ErasedListener fn,
                                                ChangedFn changed);
  void removeListener(ProviderEntry& entry, ProviderListener& listener);
  void markDirty(ProviderEntry& entry);
  void publish(ProviderEntry& entry, ErasedState state);
  void onDispose(ProviderEntry& entry, std::function<void()> fn);

  Loop& loop() const { return loop_; }

 private:
  void rebuild(ProviderEntry& entry);
  void publishError(ProviderEntry& entry, std::exception_ptr error);
  void propagate(ProviderEntry& entry, const void* previous, const void* next);
  void notify(ProviderEntry& entry, const void* previous, const void* next);
  void compactListeners(ProviderEntry& entry);
  void markCheck(ProviderEntry& entry);
  void enqueue(ProviderEntry& entry);
  void considerDisposal(ProviderEntry& entry);
  void scheduleFlush();
  void flush();
  void dispose(ProviderEntry& entry);
  void unlink(ProviderEntry& entry, std::vector<ProviderEntry::Edge> dependencies);
  void runDisposeCallbacks(ProviderEntry& entry);
  void report(std::exception_ptr error);

  Loop& loop_;
  std::unordered_map<ProviderKey, std::shared_ptr<const ProviderDef>, ProviderKeyHash> overrides_;
  std::unordered_map<ProviderKey, std::shared_ptr<ProviderEntry>, ProviderKeyHash> entries_;
  std::deque<std::shared_ptr<ProviderEntry>> refreshQueue_;
  std::vector<std::shared_ptr<ProviderEntry>> disposalCandidates_;
  bool flushScheduled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the queued flush
};

}  // namespace ui::detail
