#pragma once

// The writing side of a download: its pieces go to the file and into a SHA-256 on a worker
// thread, in order, so that the loop thread only receives them. The loop waits only while a
// download is `maxQueued` bytes ahead of its disk.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/fileserver/worker_pool.h"
#include "ui/loop/task.h"

namespace app {

class PieceWriter {
 public:
  static constexpr std::size_t batch = 1 << 20;
  static constexpr std::size_t maxQueued = 8 << 20;

  // Writes to `file`, which must stay open until the writer is gone.
  PieceWriter(std::FILE* file, OffLoop offLoop);
  // Waits for the piece in writing, so that the file may be closed afterwards.
  ~PieceWriter();
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // Throws what writing an earlier piece met.
  void add(std::string_view piece);
  // Every piece written and the file flushed to the disk; throws what writing met.
  ui::Task<void> finish();
  // The SHA-256 of everything written, in lowercase hexadecimal; once `finish` is done.
  const std::string& sha256() const;

 private:
  struct State;
  void handOver();
  void startDrain();

  std::string pending_;
  std::shared_ptr<State> state_;
  OffLoop offLoop_;
};

}  // namespace app
