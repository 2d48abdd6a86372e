/*
 * Gathers pieces on the loop thread and passes them in batches to a worker, which writes and
 * hashes them in order. Both sides meet in a shared state under one mutex: the loop waits there
 * when too much is queued, and the worker leaves its first error there for the next hand-over or
 * for the awaited finish. The hash is ready only after a finish that succeeded.
 */
#include "app/core/webdav/download_writer.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "ui/loop/future.h"

namespace app {

namespace {

std::string hexOf(const unsigned char* bytes, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

[[noreturn]] void failWriting() {
  throw std::system_error(errno, std::generic_category(), "cannot write the download");
}

}  // namespace

// The drain job holds a share of this, so it outlives the writer if need be. File and hash are
// used without the mutex, which works because one drain runs at a time.
struct PieceWriter::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  // Bytes handed over and not yet dealt with, the piece in writing included.
  std::size_t queued = 0;
  bool draining = false;
  bool abandoned = false;
  std::exception_ptr error;
  std::optional<ui::Completer<void>> finished;
  ui::Loop* loop = nullptr;
  std::FILE* file = nullptr;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  std::string hex;

  void write(const std::string& piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) failWriting();
    EVP_DigestUpdate(hash.get(), piece.data(), piece.size());
  }

  void flush() {
    // fflush empties the stdio buffer into the kernel; fsync then waits for the disk.
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) failWriting();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(hash.get(), digest, &length);
    hex = hexOf(digest, length);
  }

  // On a worker: the queued pieces in order, then the flush once `finish` asked for it. The
  // first failure is kept and skips the rest.
  void drain() {
    std::unique_lock lock(mutex);
    while (!queue.empty() || finished) {
      // After a failure pieces are still taken off and counted down, so that a waiting loop wakes.
      bool skip = error || abandoned;
      std::exception_ptr failed;
      // The finish is served only from an empty queue, hence after every piece before it.
      if (queue.empty()) {
        auto done = std::move(*finished);
        finished.reset();
        lock.unlock();
        try {
          if (!skip) flush();
        } catch (...) {
          failed = std::current_exception();
        }
        lock.lock();
        if (failed && !error) error = failed;
        // Posted, so that the completer runs on the loop thread and not on this worker.
        loop->post([done, error = error]() mutable {
          error ? done.completeError(error) : done.complete();
        });
        continue;
      }
      std::string piece = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        if (!skip) write(piece);
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      if (failed && !error) error = failed;
      queued -= piece.size();
      changed.notify_all();
    }
    // Cleared under the same lock that found the queue empty: a piece added later starts a new
    // drain and is not stranded.
    draining = false;
    changed.notify_all();
  }
};

PieceWriter::PieceWriter(std::FILE* file, OffLoop offLoop)
    : state_(std::make_shared<State>()), offLoop_(std::move(offLoop)) {
  state_->file = file;
  state_->loop = &ui::Loop::current();
  EVP_DigestInit_ex(state_->hash.get(), EVP_sha256(), nullptr);
}

PieceWriter::~PieceWriter() {
  std::unique_lock lock(state_->mutex);
  state_->abandoned = true;
  // The queued pieces are skipped by now, so this waits for one write or flush at most.
  state_->changed.wait(lock, [&] { return !state_->draining; });
}

// Call with the mutex held.
void PieceWriter::startDrain() {
  if (state_->draining) return;
  state_->draining = true;
  offLoop_([state = state_] { state->drain(); });
}

void PieceWriter::add(std::string_view piece) {
  pending_.append(piece);
  if (pending_.size() >= batch) handOver();
}

// Pieces go over gathered: a thread woken for every piece would cost more than the writing.
void PieceWriter::handOver() {
  std::unique_lock lock(state_->mutex);
  // Checked before adding, so the queue may pass the limit by one batch. An error ends the wait
  // too.
  state_->changed.wait(lock, [&] { return state_->queued < maxQueued || state_->error; });
  if (state_->error) std::rethrow_exception(state_->error);
  if (pending_.empty()) return;
  state_->queued += pending_.size();
  state_->queue.push_back(std::exchange(pending_, {}));
  pending_.reserve(batch);
  startDrain();
}

// Not a coroutine: the completer is built outside any coroutine frame, as `onWorker` does.
ui::Task<void> PieceWriter::finish() {
  // Sends the last partial batch and throws an earlier error at once. It takes the mutex itself,
  // so it must come before the lock below.
  handOver();
  ui::Completer<void> done;
  auto future = done.future();
  std::unique_lock lock(state_->mutex);
  state_->finished = std::move(done);
  startDrain();
  return detail::awaitResult(std::move(future));
}

const std::string& PieceWriter::sha256() const { return state_->hex; }

}  // namespace app
