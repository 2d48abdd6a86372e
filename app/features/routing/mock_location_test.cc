/*
 * Runs the place search, the favourites and the mock location page against a place server whose
 * replies the tests set and a platform whose calls they can inspect. Some tests read the providers
 * directly, others draw the page and drive it through widget keys. Both use one container, so the
 * effect of a tap can be checked on the page, in the provider and in the repository. A test that
 * needs a reply sets it with answer() before searching, and lets the asynchronous work finish with
 * finish(), settle() or runUntil() before it checks anything.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/features/routing/geocoding_service.h"
#include "app/features/routing/mock_location_controller.h"
#include "app/features/routing/mock_location_screen.h"
#include "app/test_support/screen_fixture.h"

namespace app {
namespace {

using namespace std::chrono_literals;

class MockLocationTest : public testing::ScreenFixture {
 protected:
  // The handler holds its own copies of status and body because it runs after this call has
  // returned. It stays in force until the next answer().
  void answer(int status, std::string body) {
    places_.setHandler([status, body](const test_support::ReceivedRequest&) {
      return test_support::CannedReply{
          status, {{"Content-Type", "application/json; charset=utf-8"}}, body};
    });
  }
  // Goes past the page straight to the service; an empty result stands for a failed search as well
  // as for no hit.
  std::optional<MockLocation> search(std::string text) {
    return finish(tester_.container().read(geocodingServiceProvider)->search(std::move(text)));
  }
  std::vector<MockLocation> favourites() {
    return tester_.container().read(mockFavoritesProvider).places;
  }
  void showScreen() {
    show({route("/", [] { return MockLocationScreen(); })}, "/");
  }
  bool shows(const std::string& text) { return tester_.exists(tester_.text(text)); }
};

// The name is the text before the first comma, trimmed: " Нижний Новгород , Нижегородская…" gives
// "Нижний Новгород". Without a display name the query supplies it in the same way, so "  Sydney,
// NSW " gives "Sydney". Coordinates count only as numeric text; a JSON number is refused like any
// other malformed reply.
TEST_F(MockLocationTest, SearchTakesTheFirstHitsNameAndCoordinates) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::optional<MockLocation> expected;
  };
  const std::vector<Case> cases = {
      {"city, region, country", 200,
       R"([{"display_name":" Нижний Новгород , Нижегородская область, Россия","lat":"56.3269","lon":"44.0059"},{"lat":"1","lon":"2"}])",
       MockLocation{"Нижний Новгород", 56.3269, 44.0059}},
      {"no display name", 200, R"([{"lat":"-33.8688","lon":"151.2093"}])",
       MockLocation{"Sydney", -33.8688, 151.2093}},
      {"no hit", 200, "[]", std::nullopt},
      {"not found", 404, R"([{"lat":"1","lon":"2"}])", std::nullopt},
      {"no array", 200, R"({"lat":"1","lon":"2"})", std::nullopt},
      {"no object", 200, R"(["Sydney"])", std::nullopt},
      {"number, not text", 200, R"([{"lat":56.3,"lon":"44.0"}])", std::nullopt},
      {"no number", 200, R"([{"lat":"north","lon":"44.0"}])", std::nullopt},
      {"missing lon", 200, R"([{"lat":"56.3"}])", std::nullopt},
      {"no JSON", 200, "<html>", std::nullopt},
  };
  for (const Case& c : cases) {
    answer(c.status, c.body);
    auto found = search("  Sydney, NSW ");
    // Has to be an ASSERT: past this line a found place means an expected one, so both can be
    // dereferenced.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.what;
    if (!found) continue;
    EXPECT_EQ(found->name, c.expected->name) << c.what;
    EXPECT_DOUBLE_EQ(found->lat, c.expected->lat) << c.what;
    EXPECT_DOUBLE_EQ(found->lng, c.expected->lng) << c.what;
  }
  // Each case sends the same query, so the last request speaks for them all. The outer blanks are
  // gone, the comma is sent as %2C and the inner space as a plus sign.
  const auto request = places_.requests().back();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/search?format=json&limit=1&accept-language=ru&q=Sydney%2C+NSW");
  EXPECT_EQ(request.header("User-Agent"), "Skelvan/1.0 (mock-location)");
}

TEST_F(MockLocationTest, BlankSearchesSendNothingAndSlowOnesEndAfterFifteenSeconds) {
  EXPECT_FALSE(search(" \t ").has_value());
  EXPECT_TRUE(places_.requests().empty());

  // With the reply held back, only the time limit can end the search.
  places_.hold();
  auto pending = ui::start(tester_.container().read(geocodingServiceProvider)->search("Oslo"));
  // The request must have arrived before time is moved on, so that the wait is spent on an
  // outstanding reply.
  ASSERT_TRUE(tester_.loop().runUntil([&] { return places_.requests().size() == 1; }));
  tester_.pump(14s);
  EXPECT_FALSE(pending.isCompleted());
  tester_.pump(1s);
  // 14 s and 1 s make the 15 s limit. Reaching it gives an empty result, not an error, and the
  // server is released only after the check so that no reply can be the cause.
  ASSERT_TRUE(tester_.loop().runUntil([&] { return pending.isCompleted(); }));
  EXPECT_FALSE(pending.await_resume().has_value());
  places_.release();
}

TEST_F(MockLocationTest, FavouritesAreKeptBySpotAndQuickChangesKeepEachOther) {
  auto notifier = tester_.container().read(mockFavoritesProvider.notifier());
  finish(notifier->add({"Oslo", 59.9139, 10.7522}));
  // Off by 0.0000005 degrees in both coordinates, which still counts as the same spot; the first
  // entry and its name stay.
  finish(notifier->add({"Oslo again", 59.9139005, 10.7521995}));
  ASSERT_EQ(favourites().size(), 1u);
  EXPECT_EQ(favourites()[0].name, "Oslo");

  // All three changes start before any is waited for. If each wrote back the list it saw at its
  // start, the last one would undo the others. The removal carries no name and is 0.00000001
  // degrees off, so it is matched by position alone.
  auto rome = ui::start(notifier->add({"Rome", 41.9028, 12.4964}));
  auto paris = ui::start(notifier->add({"Paris", 48.8566, 2.3522}));
  auto noOslo = ui::start(notifier->remove({"", 59.91390001, 10.7522}));
  tester_.loop().runUntil(
      [&] { return rome.isCompleted() && paris.isCompleted() && noOslo.isCompleted(); });
  std::vector<std::string> names;
  for (const auto& place : favourites()) names.push_back(place.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Rome", "Paris"}));
  names.clear();
  // The stored list must agree with the provider's, order included.
  for (const auto& place :
       tester_.container().read(routingRepositoryProvider)->getMockFavorites()) {
    names.push_back(place.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Rome", "Paris"}));
}

TEST_F(MockLocationTest, OnThisPlatformTheSetupCardStaysAndStartingAsksForTheProvider) {
  // Set before the page is drawn, as if left over from earlier; the page must drop it from the
  // provider and from the repository.
  finish(tester_.container()
             .read(activeMockProvider.notifier())
             ->set(MockLocation{"Kyiv", 50.45, 30.52}));
  showScreen();
  settle();
  EXPECT_TRUE(tester_.exists(tester_.key("mock-dev-setup")));
  EXPECT_TRUE(tester_.isEnabled(tester_.key("mock-check-again")));
  EXPECT_FALSE(tester_.exists(tester_.key("mock-stop"))) << "the stale active place is dropped";
  EXPECT_FALSE(tester_.container().read(routingRepositoryProvider)->getActiveMock());
  EXPECT_TRUE(shows("0"));
  EXPECT_TRUE(shows("Empty for now — find a place and tap ☆"));

  // The page rounds to four decimals, 10.7389701 to 10.7390, while the platform call further down
  // must carry the full values.
  answer(200, R"([{"display_name":"Oslo, Norway","lat":"59.9133301","lon":"10.7389701"}])");
  tester_.enterText(tester_.key("mock-query"), "Oslo");
  tester_.tap(tester_.key("mock-find"));
  // The reply arrives through the loop, and pump() redraws on each round so that the result can
  // appear.
  ASSERT_TRUE(tester_.loop().runUntil([&] {
    tester_.pump();
    return tester_.exists(tester_.key("mock-found"));
  }));
  EXPECT_TRUE(shows("59.9133, 10.7390"));

  // The second tap names the same spot, so the count goes from 0 to 1 and no further.
  tester_.tap(tester_.key("mock-add-favourite"));
  tester_.tap(tester_.key("mock-add-favourite"));
  settle();
  EXPECT_TRUE(shows("1"));
  EXPECT_EQ(favourites().size(), 1u);

  // The page has already made checks on opening, so only the difference from this count is tested.
  const std::size_t checks = callsOf("isMockLocationAvailable").size();
  tester_.tap(tester_.key("mock-start"));
  settle();
  EXPECT_TRUE(shows("Failed — select Orvandel Connect as the mock location app"));
  // An ASSERT, since the next check reads the first call.
  ASSERT_EQ(callsOf("startMockLocation").size(), 1u);
  EXPECT_EQ(callsOf("startMockLocation")[0].args,
            ui::Value(ui::Map{{"lat", 59.9133301}, {"lng", 10.7389701}, {"name", "Oslo"}}));
  EXPECT_EQ(callsOf("isMockLocationAvailable").size(), checks + 1) << "a re-check follows";
  EXPECT_FALSE(tester_.container().read(activeMockProvider));
}

TEST_F(MockLocationTest, AFailedSearchRemovesTheResultAndABlankOneChangesNothing) {
  showScreen();
  answer(200, R"([{"display_name":"Oslo","lat":"59.9","lon":"10.7"}])");
  tester_.enterText(tester_.key("mock-query"), "Oslo");
  tester_.submit(tester_.key("mock-query"));
  ASSERT_TRUE(tester_.loop().runUntil([&] {
    tester_.pump();
    return tester_.exists(tester_.key("mock-found"));
  }));

  // A blank query sends no request, so the count stays at 1 and the earlier result is left
  // standing without a failure message.
  tester_.enterText(tester_.key("mock-query"), "   ");
  tester_.tap(tester_.key("mock-find"));
  settle();
  EXPECT_EQ(places_.requests().size(), 1u);
  EXPECT_TRUE(tester_.exists(tester_.key("mock-found")));
  EXPECT_FALSE(shows("Couldn't find that place"));

  // The old result disappearing is the sign that the new reply was handled.
  answer(404, "{}");
  tester_.enterText(tester_.key("mock-query"), "Atlantis");
  tester_.tap(tester_.key("mock-find"));
  ASSERT_TRUE(tester_.loop().runUntil([&] {
    tester_.pump();
    return !tester_.exists(tester_.key("mock-found"));
  }));
  EXPECT_TRUE(shows("Couldn't find that place"));
}

// A platform that offers mock locations, unlike this one.
TEST_F(MockLocationTest, AStartedPlaceIsShownActiveUntilStopped) {
  using ::testing::Return;
  // WillRepeatedly allows any number of calls, so the test relies on what is shown and stored, not
  // on how often the platform is asked. The expectations come before the page, which asks as it
  // opens.
  EXPECT_CALL(tester_.platform().method(kVpn, "isMockLocationAvailable"), Call)
      .WillRepeatedly(Return(ui::Value(true)));
  EXPECT_CALL(tester_.platform().method(kVpn, "isMockRunning"), Call)
      .WillRepeatedly(Return(ui::Value(true)));
  EXPECT_CALL(tester_.platform().method(kVpn, "startMockLocation"), Call)
      .WillRepeatedly(Return(ui::Value(true)));
  EXPECT_CALL(tester_.platform().method(kVpn, "stopMockLocation"), Call)
      .WillRepeatedly(Return(ui::Value()));
  auto favourites = tester_.container().read(mockFavoritesProvider.notifier());
  finish(favourites->add({"Oslo", 59.9139, 10.7522}));
  finish(favourites->add({"Rome", 41.9028, 12.4964}));
  showScreen();
  settle();
  EXPECT_FALSE(tester_.exists(tester_.key("mock-dev-setup")));
  EXPECT_EQ(tester_.count(tester_.icon("star")), 2u);

  // Rows are numbered from 0 in the order added, so 1 is Rome. Once active, its row no longer
  // shows the star, which takes the count from 2 to 1.
  tester_.tap(tester_.key("mock-favourite:1"));
  settle();
  EXPECT_TRUE(shows("Mock enabled: Rome"));
  EXPECT_TRUE(shows("Active: Rome"));
  EXPECT_EQ(tester_.count(tester_.icon("star")), 1u);
  EXPECT_TRUE(tester_.container().read(routingRepositoryProvider)->getActiveMock());

  tester_.tap(tester_.key("mock-stop"));
  settle();
  tester_.pump(4s);  // after the message of the start
  EXPECT_TRUE(shows("Mock disabled"));
  EXPECT_FALSE(shows("Active: Rome"));
  EXPECT_FALSE(tester_.container().read(routingRepositoryProvider)->getActiveMock());
}

}  // namespace
}  // namespace app
