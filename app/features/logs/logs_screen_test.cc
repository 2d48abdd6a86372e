/*
 * Checks the level rule on plain strings, then the whole page against a mocked platform channel.
 * The page tests set the channel's answers before open(), because showing the page already asks
 * for the lines. settle() then lets the pending calls and frames finish before anything is
 * checked.
 */
#include "app/features/logs/logs_screen.h"

#include <gtest/gtest.h>

#include "app/features/routing/routing_widget_fixture.h"
#include "ui/clipboard/clipboard.h"

namespace app {
namespace {

using ::testing::Return;

// Covers both sides of the length limit, lower case, a digit, a line without a blank and an empty
// line.
TEST(LogLineLevelTest, TheFirstCharacterAfterTheFirstBlankDecides) {
  const std::pair<const char*, char> cases[] = {
      {"[tunnel] Error: engine exited", 'E'},
      {"[tunnel] Warning: slow start", 'W'},
      {"[tunnel] warning: lower case", 'I'},
      {"[tunnel] started", 'I'},
      {"[tunnel] 3 retries", 'I'},
      {"[tunnel] W", 'I'},
      {"[tunnel] Wx", 'W'},
      {"[tunnel]", 'I'},
      {"", 'I'},
  };
  for (const auto& [line, level] : cases) EXPECT_EQ(logLineLevel(line), level) << line;
}

class LogsScreenTest : public testing::RoutingWidgetFixture {
 protected:
  // The clipboard provider is replaced by one that talks through the tester's messenger, so
  // copying turns up among the recorded platform calls.
  LogsScreenTest()
      : RoutingWidgetFixture({clipboardProvider.overrideWith([this](ui::Ref&) {
          return std::make_shared<ui::Clipboard>(tester_.platform().messenger());
        })}) {
    tester_.platform().serve(ui::kClipboardChannel);
  }
  // Takes the page down while the fixture's own members still exist.
  ~LogsScreenTest() override { tester_.pumpWidget(ui::SizedBox()); }

  void open() {
    show(LogsScreen());
    settle();
  }
  bool enabled(const char* key) { return tester_.isEnabled(tester_.key(ui::Key(key))); }

  // One plain line, one error and one warning, so that each level occurs.
  const std::vector<std::string> lines_{"[helper] started", "[tunnel] Error: engine exited",
                                        "[update] Warning: slow mirror"};
};

TEST_F(LogsScreenTest, ShowsTheDaemonsLinesAndCopiesThemJoinedByLineFeeds) {
  ui::List answer;
  for (const auto& line : lines_) answer.push_back(line);
  EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "getLogs"), Call)
      .WillRepeatedly(Return(ui::Value(answer)));
  // WillOnce without a Times clause expects exactly one call, so a missing or repeated copy fails
  // the test.
  EXPECT_CALL(tester_.platform().method(ui::kClipboardChannel, "setText"), Call)
      .WillOnce(Return(ui::Value()));
  open();
  for (const auto& line : lines_) EXPECT_TRUE(tester_.exists(tester_.text(line))) << line;
  EXPECT_TRUE(enabled("logs-copy"));

  tester_.tap(tester_.key(ui::Key("logs-copy")));
  settle();
  // Without this flag the loop would pass silently if setText had not been recorded at all.
  bool copied = false;
  for (const auto& call : tester_.platform().calls()) {
    if (call.method == "setText") {
      copied = true;
      EXPECT_EQ(call.args,
                ui::Value(ui::Map{{"text", lines_[0] + "\n" + lines_[1] + "\n" + lines_[2]}}));
    }
  }
  EXPECT_TRUE(copied);
  EXPECT_TRUE(tester_.exists(tester_.text("Copied to clipboard")));
}

TEST_F(LogsScreenTest, ClearReloadsAndADaemonThatIsDownShowsTheEmptyText) {
  auto& getLogs = tester_.platform().method(testing::kVpnChannel, "getLogs");
  // The first load gets one line and later loads get none, so the empty page below can come only
  // from a second getLogs call.
  EXPECT_CALL(getLogs, Call)
      .WillOnce(Return(ui::Value(ui::List{lines_[0]})))
      .WillRepeatedly(Return(ui::Value(ui::List{})));
  EXPECT_CALL(tester_.platform().method(testing::kVpnChannel, "clearLogs"), Call)
      .WillOnce(Return(ui::Value()));
  open();
  // Stops the test here if the line did not appear; otherwise its absence after clearing would
  // prove nothing.
  ASSERT_TRUE(tester_.exists(tester_.text(lines_[0])));
  tester_.tap(tester_.key(ui::Key("logs-clear")));
  settle();
  EXPECT_FALSE(tester_.exists(tester_.text(lines_[0])));
  EXPECT_TRUE(
      tester_.exists(tester_.text("No logs yet. Try connecting the VPN and come back here.")));
  EXPECT_FALSE(enabled("logs-copy"));
  EXPECT_FALSE(enabled("logs-clear"));
  // Reloading must stay possible on an empty page, as it is the way to fetch lines that arrive
  // later.
  EXPECT_TRUE(enabled("logs-refresh"));
}

}  // namespace
}  // namespace app
