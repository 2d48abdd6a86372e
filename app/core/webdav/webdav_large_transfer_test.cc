// A 2 GiB upload and download through curl: the bytes come back identical and the server's
// memory does not grow with the size of the body.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/webdav/webdav_test_support.h"

namespace app::webdav {
namespace {

namespace fs = std::filesystem;

std::int64_t residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

// The largest resident size seen while it lives.
class ResidentPeak {
 public:
  ResidentPeak()
      : sampler_([this] {
          while (!stop_) {
            peak_ = std::max<std::int64_t>(peak_, residentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~ResidentPeak() { finish(); }
  std::int64_t finish() {
    stop_ = true;
    if (sampler_.joinable()) sampler_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_ = false;
  std::atomic<std::int64_t> peak_ = 0;
  std::thread sampler_;
};

// In memory when the machine has a memory file system: the test is about the server, not the
// disk.
fs::path fastTempFolder() {
  std::error_code error;
  return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

class WebDavLargeTransferTest : public testing::WebDavFixture {
 protected:
  WebDavLargeTransferTest() : WebDavFixture(fastTempFolder()) {}
};

TEST_F(WebDavLargeTransferTest, TwoGibibytesGoUpAndComeBackIdenticalInBoundedMemory) {
  startServer();
  const std::string auth = std::string("-u '") + kUser + ":" + kPassword + "' ";
  // A stream of pseudo-random bytes that needs no disk on the client's side.
  const std::string generate =
      "openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f "
      "-iv 00000000000000000000000000000000 < /dev/zero 2>/dev/null | head -c 2147483648";
  auto sent = runTool(generate + " | sha256sum");
  ASSERT_EQ(sent.exitCode, 0);

  // Warm up the buffers a transfer uses, then measure what more the large ones take.
  fs::path small = base_ / "small.bin";
  std::ofstream(small) << std::string(4 << 20, 's');
  ASSERT_EQ(
      runTool("curl -s -f " + auth + "-T '" + small.string() + "' " + url("/warm.bin")).exitCode,
      0);
  ASSERT_EQ(runTool("curl -s -f " + auth + url("/warm.bin") + " > /dev/null").exitCode, 0);
  auto before = residentKiB();

  ResidentPeak peak;
  auto put = runTool(generate + " | curl -s -f " + auth + "-T - " + url("/big.bin"));
  ASSERT_EQ(put.exitCode, 0) << put.output;
  EXPECT_EQ(fs::file_size(fs::path(root_) / "big.bin"), 2147483648u);
  auto got = runTool("curl -s -f " + auth + url("/big.bin") + " | sha256sum");
  ASSERT_EQ(got.exitCode, 0);
  EXPECT_EQ(got.output, sent.output);
  // A body held whole would add 2 GiB. The sanitizers of the test build keep freed memory
  // aside for a while, so the bound here is loose; the release build's whole resident size
  // during the same transfers is in the benchmarks.
  auto grown = peak.finish() - before;
  EXPECT_LT(grown, 64 * 1024) << "resident size grew by " << grown << " KiB";
}

}  // namespace
}  // namespace app::webdav
