/*
 * Checks how locale tags are parsed and matched, then runs a whole App in a WidgetTester to see
 * which texts reach the page. The window settings supply the system locale, and the page writes
 * what it found as text or stores the pointer it got. The last test compares such pointers, which
 * works because the delegate makes a new object for each load.
 */
#include "ui/l10n_scope/localizations.h"

#include <gtest/gtest.h>

#include "ui/app/app.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

struct Greetings {
  std::string hello;
};

// English and Russian greetings.
class GreetingsDelegate : public TypedLocalizationsDelegate<Greetings> {
 public:
  // Looks at the language alone, so "en-GB" is supported as well as "en".
  bool isSupported(const Locale& l) const override {
    return l.language == "en" || l.language == "ru";
  }
  std::shared_ptr<const void> load(const Locale& l) const override {
    return std::make_shared<Greetings>(Greetings{l.language == "ru" ? "Привет" : "Hello"});
  }
};

TEST(LocaleTest, ParsesSystemTags) {
  EXPECT_EQ(Locale::parse("ru_RU.UTF-8"), (Locale{"ru", "RU"}));
  EXPECT_EQ(Locale::parse("en-US"), (Locale{"en", "US"}));
  EXPECT_EQ(Locale::parse("de"), (Locale{"de", ""}));
  EXPECT_EQ((Locale{"en", "GB"}).tag(), "en-GB");
}

TEST(LocaleTest, ResolvesTheSystemLocaleAgainstTheSupportedOnes) {
  // en-US stands before en-GB, so the exact case fails if only the language is compared: that
  // would give en-US.
  const std::vector<Locale> supported{{"en", "US"}, {"en", "GB"}, {"ru", ""}};
  struct Case {
    std::optional<Locale> system;
    Locale expected;
  };
  for (const Case& c : {Case{Locale{"en", "GB"}, {"en", "GB"}},  // exact
                        Case{Locale{"ru", "RU"}, {"ru", ""}},    // same language
                        Case{Locale{"de", "DE"}, {"en", "US"}},  // else the first
                        Case{std::nullopt, {"en", "US"}}}) {
    EXPECT_EQ(resolveLocale(c.system, supported), c.expected)
        << (c.system ? c.system->tag() : "none");
  }
  // With nothing to choose from, the system locale comes back as it is.
  EXPECT_EQ(resolveLocale(Locale{"fr", ""}, {}), (Locale{"fr", ""}));
}

// Shows the locale tag and the greeting; a dash stands for a null lookup, which tells missing
// texts from texts in the wrong language.
WidgetPtr greeting() {
  return builder([](BuildContext& c) {
    const Greetings* g = Localizations::of<Greetings>(c);
    return Text(Localizations::localeOf(c).tag() + " " + (g ? g->hello : "-"));
  });
}

TEST(LocalizationsTest, AppResolvesTheWindowLocaleAndLoadsTheDelegates) {
  auto delegate = std::make_shared<GreetingsDelegate>();
  // One entry per call of the resolver: the system tag after parsing, and the number of supported
  // locales.
  std::vector<std::pair<std::string, std::size_t>> asked;
  AppArgs args{.supportedLocales = {{"en", ""}, {"ru", ""}},
               .localeResolution =
                   [&asked](const std::optional<Locale>& system, const std::vector<Locale>& all) {
                     asked.emplace_back(system ? system->tag() : "none", all.size());
                     return resolveLocale(system, all);
                   },
               .delegates = {delegate},
               .home = greeting()};
  WidgetTester tester;
  tester.setWindow({.size = {800, 600}, .locale = "ru_RU.UTF-8"});
  tester.pumpWidget(App(args));
  EXPECT_TRUE(tester.exists(tester.text("ru Привет")));
  EXPECT_EQ(asked.front(), (std::pair<std::string, std::size_t>{"ru-RU", 2}));

  // The system's language changes: the app follows.
  tester.setWindow({.size = {800, 600}, .locale = "en_GB"});
  // "en_GB" is not in the list, so it resolves to plain "en" and the tag shows no country.
  EXPECT_TRUE(tester.exists(tester.text("en Hello")));

  // A fixed locale wins over the system's; one no delegate supports gets no texts.
  args.locale = Locale{"ru", ""};
  tester.pumpWidget(App(args));
  EXPECT_TRUE(tester.exists(tester.text("ru Привет")));
  // A fixed locale is not matched against supportedLocales, or "de" would have become "en" here.
  args.locale = Locale{"de", ""};
  tester.pumpWidget(App(args));
  EXPECT_TRUE(tester.exists(tester.text("de -")));
}

// A page keeps the texts it was built with, as a menu builder or a coroutine does.
TEST(LocalizationsTest, TextsAPageKeptOutliveResizesThemesAndLocaleChanges) {
  // Gets one pointer per build of the page, so its size also counts the builds.
  std::vector<const Greetings*> seen;
  AppArgs args{.supportedLocales = {{"en", ""}, {"ru", ""}},
               .delegates = {std::make_shared<GreetingsDelegate>()},
               .home = builder([&seen](BuildContext& c) {
                 seen.push_back(Localizations::of<Greetings>(c));
                 return Text(seen.back()->hello);
               })};
  WidgetTester tester;
  tester.setWindow({.size = {800, 600}, .locale = "en_GB"});
  tester.pumpWidget(App(args));
  ASSERT_EQ(seen.size(), 1u);

  tester.setWindow({.size = {640, 480}, .darkPlatform = true, .locale = "en_GB"});
  // Catalogues are keyed by type and locale tag, so the new delegate gets the old object and
  // updateShouldNotify returns false.
  args.delegates = {std::make_shared<GreetingsDelegate>()};  // as an app that makes one per build
  tester.pumpWidget(App(args));
  EXPECT_EQ(seen.size(), 1u) << "the page was rebuilt though its texts did not change";
  EXPECT_EQ(seen.front()->hello, "Hello");

  tester.setWindow({.size = {640, 480}, .darkPlatform = true, .locale = "ru_RU"});
  EXPECT_TRUE(tester.exists(tester.text("Привет")));
  // Reads the English texts through the first pointer while the page shows the Russian ones: they
  // must still exist.
  EXPECT_EQ(seen.front()->hello, "Hello");
  tester.setWindow({.size = {800, 600}, .locale = "en_GB"});
  EXPECT_TRUE(tester.exists(tester.text("Hello")));
  EXPECT_EQ(seen.back(), seen.front()) << "one catalogue per locale";
}

}  // namespace
}  // namespace ui
