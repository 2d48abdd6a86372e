/*
 * Feeds fixed lists to the detection and compares the merged list and the uids with the expected
 * ones.
 */
#include "app/features/providers/ru_app_detection.h"

#include <gtest/gtest.h>

namespace app {
namespace {

InstalledApp installed(std::string id, std::int64_t uid) {
  return InstalledApp{.packageName = std::move(id), .appName = "App", .uid = uid};
}

TEST(RuAppDetectionTest, KnownNonBrowserAppsAreDetectedWithTheirUids) {
  RuAppDetection detection =
      detectRuApps({"ru.stored", "", "ru.gone", "ru.stored"},
                   {installed("ru.bank", 10101), installed("org.mozilla.firefox", 10102),
                    installed("ru.gone", 10103), installed("com.other", 10104)},
                   {"ru.bank", "org.mozilla.firefox"});
  // "ru.stored" is not installed and stays; "ru.gone" is installed but no longer known.
  EXPECT_EQ(detection.autoList, (std::vector<std::string>{"ru.stored", "ru.bank"}));
  // Firefox is in the known ids but is a browser, and "com.other" is not known, so "ru.bank" alone
  // gets a uid.
  EXPECT_EQ(detection.uids, (std::map<std::string, std::int64_t, std::less<>>{{"ru.bank", 10101}}));
}

TEST(RuAppDetectionTest, NothingListedKeepsTheStoredListWithoutBlanksAndRepeats) {
  // With nothing installed no entry can be dropped as undetected, so "b" stays although it is not
  // among the known ids.
  RuAppDetection detection = detectRuApps({"a", "", "b", "a"}, {}, {"a"});
  EXPECT_EQ(detection.autoList, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(detection.uids.empty());
}

}  // namespace
}  // namespace app
