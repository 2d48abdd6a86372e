/*
 * Tests of reading InstalledApp from a platform map and of the id classes. Bad maps are checked by
 * the exact error text, because that text names the key and both kinds. The id tests use tables
 * and single ids picked to sit close to each rule's edge: other letter case, a longer id, a word
 * that only resembles "browser".
 */
#include "app/core/models/installed_app.h"

#include <gtest/gtest.h>

#include "ui/channels/value.h"

namespace app {
namespace {

TEST(InstalledApp, FromMapReadsThePlatformListing) {
  EXPECT_EQ(InstalledApp::fromMap(ui::Map{
                {"packageName", "org.telegram.desktop"}, {"appName", "Telegram"}, {"uid", 1000}}),
            (InstalledApp{"org.telegram.desktop", "Telegram", 1000}));
  // The optional isSystem is accepted and leaves the other fields as they are.
  EXPECT_EQ(InstalledApp::fromMap(ui::Map{{"packageName", "firefox"},
                                          {"appName", "Firefox"},
                                          {"uid", 1001},
                                          {"isSystem", true}})
                .uid,
            1001);
}

TEST(InstalledApp, FromMapRefusesMistypedValues) {
  // Each map has one fault, so the expected message is unambiguous. Both "1000" and 1000.0 are
  // refused: neither is turned into an integer. The last map is complete but for an isSystem of 1,
  // which does not count as true.
  const struct {
    ui::Map map;
    const char* message;
  } cases[] = {
      {ui::Map{{"packageName", "p"}, {"appName", "a"}, {"uid", "1000"}},
       "key 'uid': expected int, got string"},
      {ui::Map{{"packageName", "p"}, {"appName", "a"}, {"uid", 1000.0}},
       "key 'uid': expected int, got double"},
      {ui::Map{{"packageName", "p"}, {"uid", 1}}, "key 'appName': expected string, got nothing"},
      {ui::Map{{"packageName", "p"}, {"appName", "a"}, {"uid", 1}, {"isSystem", 1}},
       "key 'isSystem': expected bool, got int"},
  };
  for (const auto& c : cases) {
    try {
      InstalledApp::fromMap(c.map);
      // Reached only when nothing was thrown; without it such a case would pass unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const ui::ValueKindError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(ApplicationClasses, TellBrowsersByListAndByName) {
  const struct {
    const char* id;
    bool browser;
  } cases[] = {
      {"com.yandex.browser", true},       {"COM.UCMOBILE.INTL", true},
      {"com.cloudmosa.puffinFree", true}, {"mark.via.gp", true},
      {"org.example.minibrowser", true},  {"org.example.browser.pro", true},
      {"browser.example", true},          {"org.telegram.messenger", false},
      {"ru.sberbankmobile", false},       {"org.example.browsing", false},
  };
  // mark.via.gp is found only through the list, org.example.minibrowser only through its ending.
  // com.cloudmosa.puffinFree needs the lowering to match its entry.
  for (const auto& c : cases) EXPECT_EQ(isBrowser(c.id), c.browser) << c.id;
}

TEST(ApplicationClasses, HomeLanClientsInAnyCase) {
  EXPECT_TRUE(isHomeLanClient("ru.quessa.vandry"));
  EXPECT_TRUE(isHomeLanClient("RU.QUESSA.ORVANDEL"));
  // The whole id must match; a known id as a prefix is not enough.
  EXPECT_FALSE(isHomeLanClient("ru.quessa.vandry.beta"));
}

TEST(ApplicationClasses, DomesticOnlyWhenKnownExactlyAndNeitherBrowserNorHomeClient) {
  // The browser and both home LAN clients are in the set on purpose, so their refusal below comes
  // from the class tests and not from a failed lookup.
  const std::set<std::string, std::less<>> known = {"ru.sberbankmobile", "com.yandex.browser",
                                                    "ru.quessa.vandry", "RU.QUESSA.ORVANDEL"};
  EXPECT_TRUE(detectRuApp(known, "ru.sberbankmobile"));
  // The lookup in the set keeps letter case, unlike the class tests.
  EXPECT_FALSE(detectRuApp(known, "RU.SBERBANKMOBILE"));
  EXPECT_FALSE(detectRuApp(known, "com.yandex.browser"));
  EXPECT_FALSE(detectRuApp(known, "ru.quessa.vandry"));
  // The set holds exactly this spelling, but the home LAN test ignores case and rules it out
  // first.
  EXPECT_FALSE(detectRuApp(known, "RU.QUESSA.ORVANDEL"));
  EXPECT_FALSE(detectRuApp(known, "org.telegram.messenger"));
}

}  // namespace
}  // namespace app
