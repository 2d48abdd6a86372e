/*
 * Builds the picker from one fixed set of servers, presses its button and reads the open sheet
 * back: its texts, text colours, radio marks and focus. A pick travels through the onSelected
 * callback into picked_, so a test can compare the row it tapped with the value the caller
 * received. Tests take the common arguments, change the one or two fields they are about, and open
 * the sheet with the result.
 */
#include "app/features/routing/server_picker.h"

#include <gtest/gtest.h>

#include "app/features/routing/routing_colors.h"
#include "app/features/routing/routing_widget_fixture.h"

namespace app {
namespace {

Server vless(std::string id, std::string name) {
  return VlessServer{.id = std::move(id), .name = std::move(name), .address = "h", .port = 443};
}
Server wireGuard(std::string id, std::string name) {
  return WireGuardServer{
      .id = std::move(id), .name = std::move(name), .address = "h", .port = 51820};
}

class ServerPickerTest : public testing::RoutingWidgetFixture {
 protected:
  // The data is chosen to make the rules visible. Names mix upper and lower case, " Germany "
  // carries spaces that the expected rows lack, fr1 and fr2 share one group, and dead1 is the only
  // member of Estonia. The server wl is both a bypass and a Russian one, while x1, x2 and hub
  // belong to no group and are not Russian.
  ServerPickerArgs args() {
    return {.serverList = {vless("de1", "berlin"), vless("fr1", "Paris"), vless("fr2", "lyon"),
                           vless("x1", "zeta"), vless("x2", "Alpha"), vless("ru1", "Moscow"),
                           vless("wl", "Whitelist RU"), wireGuard("hub", "Home hub"),
                           vless("dead1", "Tallinn")},
            .onSelected = [this](std::string value) -> ui::Task<void> {
              // The callback captures the fixture itself, so a picker built from these arguments
              // must not be used after the test ends.
              picked_.push_back(std::move(value));
              co_return;
            },
            .deadIds = {"dead1"},
            .showServers = true,
            .showBypassBlocking = true,
            .bypassServerIds = {"wl"},
            .ruServerIds = {"ru1", "wl"},
            .groups = {
                {"de1", " Germany "}, {"fr1", "france"}, {"fr2", "france"}, {"dead1", "Estonia"}}};
  }

  // Takes the arguments by value, so a test can keep its own copy, change a field and open the
  // sheet again.
  void open(ServerPickerArgs a) {
    show(makeServerPicker(std::move(a)));
    tester_.tap(tester_.kind("button"));
  }

  // The rows of the open sheet that name a target or a heading, in order.
  std::vector<std::string> sheetTexts() {
    std::vector<std::string> texts;
    // The search is limited to what lies below the sheet's key. Otherwise the label of the button
    // behind the sheet would be counted as a row.
    for (auto id :
         tester_.descendant(tester_.key(ui::Key("server-picker-sheet")), tester_.kind("text"))
             .nodes()) {
      texts.push_back(tester_.mirror().at(id).props.getString("text"));
    }
    return texts;
  }

  // Gives no value when the text sets no colour of its own. Such a result is unequal to every
  // colour, so an equality check fails cleanly and an inequality check passes.
  std::optional<std::uint32_t> colorOf(const std::string& text) {
    const ui::Value* style = tester_.node(tester_.text(text)).props.find("style");
    if (!style) return std::nullopt;
    const ui::Value* color = style->find(ui::Value("color"));
    if (!color) return std::nullopt;
    // An opaque colour has its top bit set, so it is compared as an unsigned 32-bit number, like
    // the argb values in the expectations.
    return std::uint32_t(color->asInt());
  }

  // A row is keyed by the value it hands over, a token or a server id, and its radio is looked up
  // inside that row.
  bool marked(const std::string& value) {
    return tester_.isChecked(
        tester_.descendant(tester_.key(ui::Key::of(value)), tester_.kind("radio")));
  }

  std::vector<std::string> picked_;
};

TEST_F(ServerPickerTest, TheButtonNamesTheSelection) {
  struct Case {
    std::optional<std::string> selected;
    std::string label;
  };
  // A group token shows the part after its prefix and a server id shows the server's name. Both
  // "__auto__" and "__auto_foreign__" read as the foreign scope. An id that matches no server,
  // such as "gone", gives the same prompt as no selection.
  for (const Case& c : std::vector<Case>{{"__direct__", "Bypass VPN"},
                                         {"__group__:france", "france"},
                                         {"__auto_all__", "Авто (все)"},
                                         {"__auto_ru__", "Авто (российские)"},
                                         {"__auto__", "Авто (иностранные)"},
                                         {"__auto_foreign__", "Авто (иностранные)"},
                                         {"fr2", "lyon"},
                                         {"gone", "Select country"},
                                         {std::nullopt, "Select country"}}) {
    auto a = args();
    a.selectedId = c.selected;
    show(makeServerPicker(std::move(a)));
    EXPECT_TRUE(tester_.exists(tester_.text(c.label))) << c.selected.value_or("none");
  }
}

// "france" before "Germany" is what proves that case is ignored, since a plain byte comparison
// puts capitals first. The two French servers give one row, and "Whitelist RU" is listed under
// bypass only, although it is also in the Russian set.
TEST_F(ServerPickerTest, TheSheetListsTheTargetsInItsOrderIgnoringCase) {
  open(args());
  EXPECT_EQ(sheetTexts(), (std::vector<std::string>{
                              "Country selection",
                              "Bypass VPN",
                              "Traffic goes directly, without VPN",
                              "Auto (all servers)",
                              "Fastest/weighted among all servers",
                              "Auto (foreign)",
                              "Fastest/weighted among foreign",
                              "Auto (Russian)",
                              "Fastest/weighted among Russian",
                              "Servers",
                              "Alpha",
                              "Home hub",
                              "personal hub WG · outside auto-balancing",
                              "zeta",
                              "Countries",
                              "Estonia",
                              "no internet from this network",
                              "france",
                              "Germany",
                              "Russian servers",
                              "Moscow",
                              "Bypass blocking",
                              "Whitelist RU",
                          }));
}

TEST_F(ServerPickerTest, WhatIsListedFollowsTheSwitches) {
  auto a = args();
  a.showServers = false;
  open(a);
  auto texts = sheetTexts();
  for (const char* hidden : {"Servers", "Alpha", "Russian servers", "Moscow"}) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), hidden), 0) << hidden;
  }
  for (const char* shown : {"Countries", "france", "Bypass blocking", "Whitelist RU"}) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), shown), 1) << shown;
  }
  tester_.tapBarrier();

  a.showBypassBlocking = false;
  open(a);
  texts = sheetTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Whitelist RU"), 0);

  // With no servers, groups or switches, the other sections vanish together with their headings.
  // The count is one heading plus four choices of two texts each: 1 + 4 × 2 = 9.
  open({.onSelected = a.onSelected});
  EXPECT_EQ(sheetTexts().size(), 9u) << "the heading and the four fixed choices";
}

TEST_F(ServerPickerTest, EachKindOfTargetIsHandedToTheCaller) {
  struct Case {
    std::string tapped;
    std::string value;
  };
  for (const Case& c : std::vector<Case>{{"Bypass VPN", "__direct__"},
                                         {"Auto (all servers)", "__auto_all__"},
                                         {"Auto (foreign)", "__auto_foreign__"},
                                         {"Auto (Russian)", "__auto_ru__"},
                                         {"Germany", "__group__:Germany"},
                                         {"Estonia", "__group__:Estonia"},
                                         {"zeta", "x1"},
                                         {"Moscow", "ru1"},
                                         {"Whitelist RU", "wl"}}) {
    // Cleared on each pass, so that the comparison with a one-element list also proves the
    // callback ran exactly once.
    picked_.clear();
    open(args());
    tester_.tap(tester_.text(c.tapped));
    EXPECT_EQ(picked_, std::vector<std::string>{c.value}) << c.tapped;
    EXPECT_FALSE(tester_.exists(tester_.key(ui::Key("server-picker-sheet"))));
  }
  picked_.clear();
  open(args());
  tester_.tapBarrier();
  EXPECT_TRUE(picked_.empty());
}

TEST_F(ServerPickerTest, TheSelectedRowIsMarkedAndFocused) {
  struct Case {
    std::optional<std::string> selected;
    std::optional<std::string> markedRow;
  };
  // "__auto__" is named on the button but has no row of its own, so nothing is marked for it, just
  // as for an unknown id.
  for (const Case& c : std::vector<Case>{{"__auto_ru__", "__auto_ru__"},
                                         {"__group__:france", "__group__:france"},
                                         {"ru1", "ru1"},
                                         {"__auto__", std::nullopt},
                                         {"gone", std::nullopt}}) {
    auto a = args();
    a.selectedId = c.selected;
    open(a);
    for (const char* row : {"__direct__", "__auto_all__", "__auto_foreign__", "__auto_ru__",
                            "__group__:france", "ru1", "x1"}) {
      // An empty markedRow equals none of the rows, so in those cases every row listed here is
      // expected to be unmarked.
      EXPECT_EQ(marked(row), c.markedRow == row) << c.selected.value_or("none") << " " << row;
    }
    if (c.markedRow) {
      EXPECT_TRUE(tester_.isFocused(tester_.key(ui::Key::of(*c.markedRow))));
    }
    tester_.tapBarrier();
  }
}

TEST_F(ServerPickerTest, FixedColoursMarkRussianHubAndDeadTargets) {
  auto a = args();
  a.accent = kRussianBlue;
  // This leaves france with fr1 working and fr2 dead, while Estonia has no working server left.
  // Only the second group is to look dead.
  a.deadIds = {"dead1", "fr2"};
  open(a);
  EXPECT_EQ(colorOf("Auto (Russian)"), kRussianBlue.argb);
  EXPECT_EQ(colorOf("Moscow"), kRussianBlue.argb);
  EXPECT_EQ(colorOf("Whitelist RU"), kRussianBlue.argb) << "Russian, though listed as bypass";
  EXPECT_EQ(colorOf("Home hub"), kPersonalHubAmber.argb);
  EXPECT_EQ(colorOf("france"), kRussianBlue.argb) << "one member of the group still works";
  EXPECT_NE(colorOf("Estonia"), kRussianBlue.argb);
  EXPECT_EQ(colorOf("no internet from this network"), kNoInternetRed.argb);

  tester_.tap(tester_.text("Estonia"));
  EXPECT_EQ(picked_, std::vector<std::string>{"__group__:Estonia"}) << "still selectable";
}

// Being dead outranks being the hub: the grey replaces the amber, and the note replaces the hub's
// description. The two notes belong to zeta and Home hub. Estonia adds none, because dead1 is not
// in this set.
TEST_F(ServerPickerTest, ADeadServerIsGreyWithTheNoInternetNote) {
  auto a = args();
  a.deadIds = {"x1", "hub"};
  open(a);
  EXPECT_EQ(colorOf("zeta"), kDeadServerGrey.argb);
  EXPECT_EQ(colorOf("Home hub"), kDeadServerGrey.argb);
  EXPECT_EQ(tester_.count(tester_.text("no internet from this network")), 2u);
  EXPECT_FALSE(tester_.exists(tester_.text("personal hub WG · outside auto-balancing")));
}

}  // namespace
}  // namespace app
