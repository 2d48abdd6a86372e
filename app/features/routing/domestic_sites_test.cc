/*
 * Drives the domestic sites section as a user would, by tapping, typing and closing the sheet, and
 * then looks at three places: the list in the repository, the widgets on screen and the calls
 * recorded by the test platform. Domains enter by two routes, typed into the sheet or sent as the
 * service's list, and the tests cover how the two meet. Edits are stored while the sheet is open,
 * but the tunnel takes them only when it closes, so tunnel tests compare call counts before and
 * after closing.
 */
#include "app/features/routing/domestic_sites.h"

#include <gtest/gtest.h>

#include "app/features/routing/routing_widget_fixture.h"

namespace app {
namespace {

constexpr const char* kInvalid = "Invalid domain (e.g. gosuslugi.ru)";

class DomesticSitesTest : public testing::RoutingWidgetFixture {
 protected:
  // Mounts a new section each time; a test that already shows one taps the button itself to open
  // the sheet again.
  void openSheet() {
    show(ui::make<RuSitesSection>());
    tester_.tap(tester_.key(ui::Key("ru-sites")));
  }
  void closeSheet() {
    // A tap on the barrier outside the sheet dismisses it, and settling lets the work that follows
    // the closing run.
    tester_.tapBarrier();
    settle();
  }
  void type(const std::string& text) {
    tester_.enterText(tester_.key(ui::Key("ru-domain-entry")), text);
  }
  void serviceSends(std::vector<std::string> domains) {
    run(tester_.container().read(ruDomainsProvider.notifier())->setServerList(std::move(domains)));
  }
  std::string lastStartConfig() {
    // Walks the calls from the newest back, so the configuration of the latest start is returned.
    // Without any start the result is empty, and a search in it finds nothing.
    for (auto it = tester_.platform().calls().rbegin(); it != tester_.platform().calls().rend();
         ++it) {
      if (it->method == "startVpn") return it->args.find(ui::Value("config"))->asString();
    }
    return {};
  }
  bool listed(const std::string& domain) {
    // The search is confined to the sheet, because the summary button behind it can show the same
    // domain.
    return tester_.exists(
        tester_.descendant(tester_.key(ui::Key("ru-sites-sheet")), tester_.text(domain)));
  }
};

TEST_F(DomesticSitesTest, EntriesAreStoredNormalisedOrRefusedWithTheTextKept) {
  struct Case {
    std::string typed;
    std::optional<std::string> stored;
  };
  openSheet();
  // The cases share one open sheet, so the list grows from case to case and each is compared with
  // the list just before it. "  Example.COM " loses its blanks and capitals, while Cyrillic and
  // xn-- names keep their script. Empty labels, a dot at the end, a slash and an inner space are
  // refused, and the last case shows that an xn-- prefix alone does not make a label valid.
  for (const Case& c : std::vector<Case>{{"  Example.COM ", "example.com"},
                                         {"пример.рф", "пример.рф"},
                                         {"ГОСУСЛУГИ.РФ", "госуслуги.рф"},
                                         {"a_b-c.example", "a_b-c.example"},
                                         {"xn--d1acufc.xn--p1ai", "xn--d1acufc.xn--p1ai"},
                                         {"...", std::nullopt},
                                         {".ru", std::nullopt},
                                         {"example.ru.", std::nullopt},
                                         {"a..b", std::nullopt},
                                         {"bad/one", std::nullopt},
                                         {"ex ample.com", std::nullopt},
                                         {"xn--zz.ru", std::nullopt}}) {
    auto before = repo().getRuDomainsAdded();
    type(c.typed);
    tester_.tap(tester_.key(ui::Key("ru-domain-add")));
    settle();
    auto after = repo().getRuDomainsAdded();
    if (c.stored) {
      // An assertion that stops the test here, since back() below must not be called on an empty
      // list.
      ASSERT_EQ(after.size(), before.size() + 1) << c.typed;
      EXPECT_EQ(after.back(), *c.stored) << c.typed;
      EXPECT_EQ(tester_.fieldText(tester_.key(ui::Key("ru-domain-entry"))), "") << c.typed;
      EXPECT_TRUE(listed(*c.stored)) << c.typed;
    } else {
      EXPECT_EQ(after, before) << c.typed;
      EXPECT_TRUE(tester_.exists(tester_.text(kInvalid))) << c.typed;
      // The text stays exactly as typed, blanks included, so that it can be corrected.
      EXPECT_EQ(tester_.fieldText(tester_.key(ui::Key("ru-domain-entry"))), c.typed);
      // If the message were still up, the next refused case would find this one and pass without
      // showing its own.
      tester_.pump(std::chrono::seconds(10));  // the message bar goes
    }
  }
}

TEST_F(DomesticSitesTest, AnEmptyFieldAddsNothing) {
  openSheet();
  EXPECT_FALSE(tester_.isEnabled(tester_.key(ui::Key("ru-domain-add"))));
  type("   ");
  EXPECT_FALSE(tester_.isEnabled(tester_.key(ui::Key("ru-domain-add"))));
  // Submitting from the keyboard does not go through the disabled button, so the blank text has to
  // be caught on this path too.
  tester_.submit(tester_.key(ui::Key("ru-domain-entry")));
  settle();
  EXPECT_TRUE(repo().getRuDomainsAdded().empty());
  EXPECT_FALSE(tester_.exists(tester_.text(kInvalid)));
  EXPECT_TRUE(tester_.exists(tester_.text("List is empty")));

  type("vk.com");
  EXPECT_TRUE(tester_.isEnabled(tester_.key(ui::Key("ru-domain-add"))));
  tester_.submit(tester_.key(ui::Key("ru-domain-entry")));
  settle();
  EXPECT_EQ(repo().getRuDomainsAdded(), std::vector<std::string>{"vk.com"});
}

TEST_F(DomesticSitesTest, AnInternationalNameReachesTheEngineInAsciiFormWhenTheSheetCloses) {
  // A default server that exists in the list gives connect() something to start.
  run(tester_.container().read(defaultServerIdProvider.notifier())->set("nl"));
  addServers({testing::nlServer()});
  openSheet();
  run(tester_.container().read(vpnControllerProvider)->connect());
  tunnelIs("connected");
  // Counted after connecting, so that the start made by connect() itself is left out.
  std::size_t starts = callCount("startVpn");

  type("Пример.РФ");
  tester_.tap(tester_.key(ui::Key("ru-domain-add")));
  settle();
  EXPECT_EQ(callCount("startVpn"), starts) << "nothing changes in the tunnel before closing";
  closeSheet();
  // The wait ends at the first new start; settling afterwards gives a second, unwanted one the
  // chance to show before the exact count.
  ASSERT_TRUE(waitFor([&] { return callCount("startVpn") > starts; }));
  settle();
  EXPECT_EQ(callCount("startVpn"), starts + 1);
  // With its quotes the name matches only as a whole string of the configuration, not as a part of
  // a longer domain.
  EXPECT_NE(lastStartConfig().find("\"xn--e1afmkfd.xn--p1ai\""), std::string::npos);
  EXPECT_EQ(repo().getRuDomainsAdded(), std::vector<std::string>{"пример.рф"});
  EXPECT_TRUE(tester_.exists(tester_.text("пример.рф"))) << "the summary shows it as typed";
}

TEST_F(DomesticSitesTest, ClosingRestartsARunningTunnelOnceEvenWithoutChanges) {
  run(tester_.container().read(defaultServerIdProvider.notifier())->set("nl"));
  addServers({testing::nlServer()});
  openSheet();
  closeSheet();
  EXPECT_EQ(callCount("stopVpn"), 0u) << "a stopped tunnel stays stopped";
  EXPECT_EQ(callCount("startVpn"), 0u);

  run(tester_.container().read(vpnControllerProvider)->connect());
  tunnelIs("connected");
  std::size_t stops = callCount("stopVpn");
  std::size_t starts = callCount("startVpn");
  // The section is still mounted, so only its button is tapped.
  tester_.tap(tester_.key(ui::Key("ru-sites")));
  closeSheet();
  ASSERT_TRUE(waitFor([&] { return callCount("startVpn") > starts; }));
  settle();
  EXPECT_EQ(callCount("stopVpn"), stops + 1);
  EXPECT_EQ(callCount("startVpn"), starts + 1);
}

TEST_F(DomesticSitesTest, ARemovedServiceDomainStaysHiddenWhenTheServiceSendsItAgain) {
  serviceSends({"gosuslugi.ru", "sberbank.ru", "vk.com"});
  openSheet();
  // Lower-cased, this equals a domain the service has already sent, so the sheet must go on
  // showing one row.
  type("VK.com");
  tester_.tap(tester_.key(ui::Key("ru-domain-add")));
  settle();
  EXPECT_EQ(tester_.count(tester_.text("vk.com")), 1u) << "no second row";

  // Each row has its own delete button with the same tooltip; the row's key, the domain, picks the
  // right one.
  tester_.tap(tester_.descendant(tester_.key(ui::Key::of(std::string("sberbank.ru"))),
                                 tester_.tooltip("Delete")));
  settle();
  // The same list arrives once more, so the removal has to be remembered apart from the list
  // itself.
  serviceSends({"gosuslugi.ru", "sberbank.ru", "vk.com"});
  tester_.pump();
  EXPECT_FALSE(listed("sberbank.ru"));
  EXPECT_TRUE(listed("gosuslugi.ru"));

  // "SBER" would match the removed domain if it were still searched, and "GOS" finding a
  // lower-case name shows that the search ignores case.
  tester_.enterText(tester_.key(ui::Key("ru-domain-search")), "SBER");
  EXPECT_TRUE(tester_.exists(tester_.text("Nothing found")));
  tester_.enterText(tester_.key(ui::Key("ru-domain-search")), "GOS");
  EXPECT_TRUE(listed("gosuslugi.ru"));
  EXPECT_FALSE(listed("vk.com"));
}

TEST_F(DomesticSitesTest, TheSummaryNamesTheFirstEntryAndCountsTheOthers) {
  show(ui::make<RuSitesSection>());
  EXPECT_TRUE(tester_.exists(tester_.text("Not set")));
  serviceSends({"gosuslugi.ru"});
  tester_.pump();
  EXPECT_TRUE(tester_.exists(tester_.text("gosuslugi.ru")));
  serviceSends({"gosuslugi.ru", "sberbank.ru", "vk.com"});
  tester_.pump();
  // Three entries: the first is named, and 3 - 1 = 2 are counted.
  EXPECT_TRUE(tester_.exists(tester_.text("gosuslugi.ru +2")));
}

TEST_F(DomesticSitesTest, TheWideZoneSwitchIsStoredAndHasTheFocus) {
  openSheet();
  // Checked before the tap, so the focus comes from opening the sheet and not from touching the
  // switch.
  EXPECT_TRUE(tester_.isFocused(tester_.key(ui::Key("ru-wide-domains"))));
  tester_.tap(tester_.key(ui::Key("ru-wide-domains")));
  settle();
  EXPECT_TRUE(repo().getRuWideDomains());
  EXPECT_TRUE(tester_.isChecked(
      tester_.descendant(tester_.key(ui::Key("ru-wide-domains")), tester_.kind("switch"))));
}

}  // namespace
}  // namespace app
