// The download writer's worker thread: pieces land in order with their hash, a download that
// runs ahead of the disk waits, and a writer dropped or failing halfway leaves the file alone.
// Run from a ThreadSanitizer build as well, for the hand-over between the loop and the worker.

#include "app/core/webdav/download_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/core/fileserver/content_hash.h"
#include "app/core/fileserver/fileserver_test_support.h"

namespace app {
namespace {

namespace fs = std::filesystem;

class PieceWriterTest : public ::testing::Test {
 public:
  PieceWriterTest() {
    file = fs::temp_directory_path() / ("piece-writer-" + std::to_string(::getpid()));
  }
  ~PieceWriterTest() override { fs::remove(file); }

  // Pieces of 64 KiB, each byte telling its piece, as a body arrives from the network.
  static std::string bodyOf(std::size_t bytes) {
    std::string body(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) body[i] = static_cast<char>('a' + (i >> 16) % 26);
    return body;
  }
  static void addInPieces(PieceWriter& writer, std::string_view body) {
    for (std::size_t at = 0; at < body.size(); at += 64 << 10)
      writer.add(body.substr(at, 64 << 10));
  }

  ui::Loop loop{ui::LoopClock::virtualTime};
  fs::path file;
};

TEST_F(PieceWriterTest, PiecesLandInOrderWithTheirHashAlsoWhenTheBodyRunsAheadOfTheDisk) {
  for (std::size_t bytes :
       {std::size_t(0), std::size_t(1000), 3 * PieceWriter::maxQueued + 12345}) {
    SCOPED_TRACE(bytes);
    auto body = bodyOf(bytes);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::string hash;
    {
      PieceWriter writer(out, WorkerPool::shared().offLoop());
      addInPieces(writer, body);
      testing::finish(loop, writer.finish());
      hash = writer.sha256();
    }
    std::fclose(out);
    EXPECT_EQ(hash, sha256Hex(body));
    EXPECT_EQ(sha256OfFile(file), sha256Hex(body));
  }
}

TEST_F(PieceWriterTest, WriterDroppedHalfwayLetsTheFileBeClosedAtOnce) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    PieceWriter writer(out, WorkerPool::shared().offLoop());
    addInPieces(writer, bodyOf(2 * PieceWriter::maxQueued));
  }
  EXPECT_EQ(std::fclose(out), 0);
  EXPECT_LE(fs::file_size(file), 2 * PieceWriter::maxQueued);
}

TEST_F(PieceWriterTest, FailedWriteReachesTheLoopAndStopsTheRest) {
  // Every write to /dev/full fails for want of space.
  std::FILE* out = std::fopen("/dev/full", "wb");
  ASSERT_NE(out, nullptr);
  {
    PieceWriter writer(out, WorkerPool::shared().offLoop());
    auto write = [&] {
      addInPieces(writer, bodyOf(2 * PieceWriter::maxQueued));
      testing::finish(loop, writer.finish());
    };
    EXPECT_THROW(write(), std::system_error);
  }
  std::fclose(out);
}

}  // namespace
}  // namespace app
