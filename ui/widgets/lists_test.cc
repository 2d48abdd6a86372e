#include "ui/widgets/lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/app/app.h"
#include "ui/testing/tap_counter.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

constexpr double kHeights[] = {20, 56, 120};

double heightOf(int i) { return kHeights[i % 3]; }

// The built rows as the layout placed them, by index.
std::vector<std::pair<std::int64_t, Rect>> rowsOnScreen(WidgetTester& tester) {
  std::vector<std::pair<std::int64_t, Rect>> rows;
  for (render::NodeId id : tester.kind("item").nodes()) {
    rows.emplace_back(tester.mirror().at(id).props.getInt("index"),
                      tester.rect(Finder("item", [id] { return std::vector{id}; })));
  }
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
  return rows;
}

// Rows follow one another without overlap or gap, and cover the viewport from its top to
// its bottom (or to the end of the list).
void expectRowsTileTheViewport(WidgetTester& tester, const Rect& viewport, int count,
                               const std::string& when) {
  auto rows = rowsOnScreen(tester);
  ASSERT_FALSE(rows.empty()) << when;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].first, rows[i - 1].first + 1) << when;
    EXPECT_NEAR(rows[i].second.y, rows[i - 1].second.bottom(), 1e-6)
        << when << ": row " << rows[i].first;
  }
  EXPECT_LE(rows.front().second.y, viewport.y) << when;
  if (rows.back().first < count - 1) {
    EXPECT_GE(rows.back().second.bottom(), viewport.bottom()) << when;
  } else {
    EXPECT_LE(rows.back().second.bottom(), viewport.bottom() + 0.5) << when;
  }
}

struct MixedCase {
  const char* name;
  bool separated;
  double separator;  // the separator's height
};

// Rows of 20, 56 and 120 px, estimated at 56 until laid out, scrolled down by pages, jumped
// to, and scrolled back up: the rows always tile the viewport.
TEST(LazyListTest, RowsOfMixedHeightsTileTheViewportWhereverItScrolls) {
  for (const MixedCase& c : {MixedCase{"plain", false, 0}, MixedCase{"separated", true, 1}}) {
    SCOPED_TRACE(c.name);
    constexpr int kCount = 300;
    ScrollController scroll;
    ListArgs args{.itemCount = kCount,
                  .itemBuilder =
                      [](BuildContext&, int i) {
                        return SizedBox({}, heightOf(i), Text("Row " + std::to_string(i)));
                      },
                  .controller = &scroll};
    WidgetTester tester;
    tester.pumpWidget(c.separated
                          ? ListViewSeparated(args, [&c](BuildContext&,
                                                         int) { return SizedBox({}, c.separator); })
                          : ListView(args));
    tester.pumpAndSettle();
    Rect viewport = tester.rect(tester.kind("list"));
    expectRowsTileTheViewport(tester, viewport, kCount, "at the top");
    for (render::NodeId id : tester.kind("item").nodes()) {
      const render::Node& item = tester.mirror().at(id);
      std::vector<std::string> slots = item.slots;
      if (c.separated) {
        EXPECT_EQ(slots, (std::vector<std::string>{"", "separator"}))
            << "a separator is part of the row above it, not a row";
      } else {
        EXPECT_EQ(item.children.size(), 1u);
      }
    }

    for (int page = 1; page <= 10; ++page) {
      tester.scrollTo(tester.kind("list"), page * 500.0);
      tester.pumpAndSettle();
      expectRowsTileTheViewport(tester, viewport, kCount, "page " + std::to_string(page));
    }
    scroll.jumpToItem(250);
    tester.pumpAndSettle();
    auto rows = rowsOnScreen(tester);
    auto shown = std::find_if(rows.begin(), rows.end(), [](auto& r) { return r.first == 250; });
    ASSERT_NE(shown, rows.end());
    EXPECT_NEAR(shown->second.y, viewport.y, 0.5) << "the item jumped to is at the top";
    EXPECT_DOUBLE_EQ(shown->second.height, heightOf(250) + (c.separated ? c.separator : 0));
    for (double offset = scroll.offset(); offset > 0; offset -= 300) {
      tester.scrollTo(tester.kind("list"), std::max(0.0, offset - 300));
      tester.pumpAndSettle();
      expectRowsTileTheViewport(tester, viewport, kCount, "up at " + std::to_string(offset));
    }
    rows = rowsOnScreen(tester);
    EXPECT_EQ(rows.front().first, 0);
    EXPECT_NEAR(rows.front().second.y, viewport.y, 0.5) << "back at the top, row 0 is too";

    tester.scrollTo(tester.kind("list"), 1e9);
    tester.pumpAndSettle();
    rows = rowsOnScreen(tester);
    EXPECT_EQ(rows.back().first, kCount - 1) << "the end of the list is reachable";
  }
}

// The focus node of the found widget or of the nearest one above it that has one.
FocusNode* focusNodeOf(WidgetTester& tester, const Finder& finder) {
  for (Element* e = &tester.element(finder); e; e = e->parent()) {
    if (FocusNode* node = e->attachedFocusNode()) return node;
  }
  return nullptr;
}

// Rows known by an item key given to the list, or by the row widget's own key.
WidgetPtr counterList(const std::vector<std::string>& items, bool byItemKey) {
  if (!byItemKey) {
    return ListView({.itemCount = int(items.size()), .itemBuilder = [items](BuildContext&, int i) {
                       return make<TapCounter>(items[std::size_t(i)], Key(items[std::size_t(i)]));
                     }});
  }
  return ListView(
      {.itemCount = int(items.size()),
       .itemBuilder = [items](BuildContext&,
                              int i) { return make<TapCounter>(items[std::size_t(i)], Key()); },
       .itemKey = [items](int i) { return Key(items[std::size_t(i)]); }});
}

void expectRowsKeepTheirStateAndFocus(bool byItemKey) {
  WidgetTester tester;
  tester.pumpWidget(counterList({"a", "b", "c", "d"}, byItemKey));
  tester.tap(tester.text("b 0"));
  tester.tap(tester.text("b 1"));
  FocusNode* c = focusNodeOf(tester, tester.text("c 0"));
  ASSERT_NE(c, nullptr);
  c->requestFocus();
  tester.pump();

  tester.pumpWidget(counterList({"b", "c", "d"}, byItemKey));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"b 2", "c 0", "d 0"}));
  EXPECT_TRUE(c->hasPrimaryFocus()) << "focus stays with row c";
  EXPECT_TRUE(tester.isFocused(tester.text("c 0")));

  // Moved to the front, a row keeps its state too.
  tester.pumpWidget(counterList({"d", "b", "c"}, byItemKey));
  EXPECT_EQ(tester.texts(), (std::vector<std::string>{"d 0", "b 2", "c 0"}));
  EXPECT_TRUE(c->hasPrimaryFocus());
  EXPECT_TRUE(tester.inSync());
}

TEST(LazyListTest, DeletingAKeyedRowLeavesTheOthersTheirStateAndFocus) {
  for (bool byItemKey : {true, false}) {
    SCOPED_TRACE(byItemKey ? "item keys" : "the rows' own keys");
    expectRowsKeepTheirStateAndFocus(byItemKey);
  }
}

// Arrow keys walk a long list of rows of mixed heights, built as focus reaches them, past a
// button below the list, and each focused row is brought into view.
TEST(LazyListTest, ArrowKeysWalkThroughAThousandRowsAndKeepTheFocusedOneInView) {
  constexpr int kCount = 1000;
  WidgetTester tester;
  tester.pumpWidget(App(
      {.home = Scaffold(
           {.body = ListView({.itemCount = kCount,
                              .itemBuilder =
                                  [](BuildContext&, int i) {
                                    return SizedBox(
                                        {}, heightOf(i),
                                        TextButton({.onPressed = [] {},
                                                    .child = Text("Row " + std::to_string(i))}));
                                  }}),
            .bottomBar = TextButton({.onPressed = [] {}, .child = Text("Below the list")})})}));
  tester.pumpAndSettle();
  focusNodeOf(tester, tester.text("Row 0"))->requestFocus();
  tester.pumpAndSettle();
  ASSERT_TRUE(tester.isFocused(tester.text("Row 0")));
  Rect viewport = tester.rect(tester.kind("list"));
  for (int i = 1; i < kCount; ++i) {
    tester.sendKey(LogicalKey::arrowDown);
    if (i % 97 == 0 || i == kCount - 1) {
      tester.pumpAndSettle();
      Finder row = tester.text("Row " + std::to_string(i));
      ASSERT_TRUE(tester.isFocused(row)) << "row " << i;
      Rect r = tester.rect(row);
      EXPECT_GE(r.y, viewport.y - 0.5) << "row " << i << " in view";
      EXPECT_LE(r.bottom(), viewport.bottom() + 0.5) << "row " << i << " in view";
    }
  }
  // At the last row, down leaves the list for the button below it.
  tester.sendKey(LogicalKey::arrowDown);
  tester.pumpAndSettle();
  EXPECT_TRUE(tester.isFocused(tester.text("Below the list")));
  tester.sendKey(LogicalKey::arrowUp);
  tester.sendKey(LogicalKey::arrowUp);
  tester.pumpAndSettle();
  EXPECT_TRUE(tester.isFocused(tester.text("Row 998")));
}

// A widget cut by the viewport's edge comes whole into view when it takes the focus; one out
// of sight has no rectangle in the core, and the renderer brings it in (its own test).
TEST(ScrollViewTest, AFocusedWidgetCutByTheEdgeIsScrolledIntoView) {
  WidgetTester tester;
  ScrollController scroll;
  // Buttons 40 px high from 20 px down: the bottom edge at 600 cuts button 14.
  Widgets buttons{SizedBox({}, 20.0)};
  for (int i = 0; i < 40; ++i) {
    buttons.push_back(TextButton({.onPressed = [] {},
                                  .child = Text("Button " + std::to_string(i)),
                                  .key = Key("button " + std::to_string(i))}));
  }
  tester.pumpWidget(App({.home = SingleChildScrollView(
                             {.child = Column(std::move(buttons)), .controller = &scroll})}));
  tester.pumpAndSettle();
  Finder cut = tester.key(Key("button 14"));
  ASSERT_EQ(tester.rect(cut).y, 580);
  focusNodeOf(tester, cut)->requestFocus();
  tester.pumpAndSettle();
  EXPECT_EQ(scroll.offset(), 20);
  EXPECT_EQ(tester.rect(cut).bottom(), 600);

  // Back up: the first button, cut by the top edge, comes in at the top.
  tester.scrollTo(tester.kind("scrollView"), 30);
  focusNodeOf(tester, tester.key(Key("button 0")))->requestFocus();
  tester.pumpAndSettle();
  EXPECT_EQ(scroll.offset(), 20);
}

}  // namespace
}  // namespace ui
