#pragma once

// A file that is written whole a while after the last change of a burst: through a sibling
// ".tmp" file, flushed to disk and renamed over the old one, so that a crash at any moment
// leaves the old or the new file. The text is made on the loop when the save's turn comes;
// the disk work runs on a worker, one save after another.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/fileserver/worker_pool.h"
#include "ui/loop/loop.h"
#include "ui/loop/task.h"

namespace app {

class DebouncedFileSave {
 public:
  using Encode = std::function<std::string()>;

  DebouncedFileSave(Encode encode, OffLoop offLoop, ui::Duration delay);
  // Drops a pending save; a save already being written finishes.
  ~DebouncedFileSave();
  DebouncedFileSave(const DebouncedFileSave&) = delete;
  DebouncedFileSave& operator=(const DebouncedFileSave&) = delete;

  // Nothing is written before the file is known.
  void setFile(std::filesystem::path file);
  const std::optional<std::filesystem::path>& file() const;

  bool dirty() const;
  // Marks the content changed and (re)starts the wait before the save.
  void markChanged();
  // Saves now when the content changed. A failure leaves it marked changed, for the next try.
  ui::Task<void> flush();
  // Forgets the change and the pending save.
  void discard();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace app
