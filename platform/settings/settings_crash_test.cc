#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/settings/settings_store.h"

namespace platform {
namespace {

// One value per generation, large enough that a write takes a while, so kills land inside
// writes.
StringList stateOf(std::int64_t generation) {
  return {std::to_string(generation),
          std::string(512 << 10, static_cast<char>('a' + generation % 26))};
}

std::int64_t generationIn(const SettingsStore& store) {
  auto state = store.getStringList("state");
  return state ? std::stoll(state->at(0)) : 0;
}

// Child: writes generation after generation and reports each finished one on `report`.
[[noreturn]] void writeForever(const std::filesystem::path& file, int report) {
  ui::Loop loop(ui::LoopClock::real);
  SettingsStore store(file);
  for (std::int64_t generation = generationIn(store) + 1;; ++generation) {
    auto written = ui::start(store.setStringList("state", stateOf(generation)));
    if (!loop.runUntil([&] { return written.isCompleted(); }) || written.hasError()) _exit(3);
    if (::write(report, &generation, sizeof generation) != sizeof generation) _exit(4);
  }
}

TEST(SettingsCrashTest, KillDuringWritesLeavesTheOldOrTheNewFile) {
  auto dir =
      std::filesystem::temp_directory_path() / ("settings-crash-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto file = dir / "settings.json";

  constexpr int kRounds = 16;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      writeForever(file, fds[1]);
    }
    ::close(fds[1]);

    // Two reports give the length of one write; the kill then lands at a point that moves
    // through the next write from round to round (a real wait, only to place the kill).
    std::int64_t lastReported = 0;
    ASSERT_EQ(::read(fds[0], &lastReported, sizeof lastReported), sizeof lastReported);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::read(fds[0], &lastReported, sizeof lastReported), sizeof lastReported);
    auto cycle = std::chrono::steady_clock::now() - start;
    std::this_thread::sleep_for(cycle * round / kRounds);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << status;
    std::int64_t more;
    while (::read(fds[0], &more, sizeof more) == sizeof more) lastReported = more;
    ::close(fds[0]);

    ui::Loop loop(ui::LoopClock::virtualTime);
    std::vector<std::string> errors;
    SettingsStore store(file, [&](const std::string& m) { errors.push_back(m); });
    EXPECT_TRUE(errors.empty()) << errors.front();
    auto generation = generationIn(store);
    EXPECT_TRUE(generation == lastReported || generation == lastReported + 1)
        << generation << " after " << lastReported;
    EXPECT_EQ(store.getStringList("state"), stateOf(generation));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
