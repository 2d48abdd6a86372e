// The core's widgets shown by the real renderer, in one thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/app/app.h"
#include "ui/gtk/inline_host.h"
#include "ui/gtk/layout_pass.h"
#include "ui/router/router.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/text.h"

namespace ui::gtk {
namespace {

class CoreAndRenderer : public ::testing::Test {
 protected:
  CoreAndRenderer() {
    window_ = gtk_offscreen_window_new();
    bin_ = gtk_event_box_new();
    gtk_widget_set_size_request(bin_, 400, 600);
    gtk_container_add(GTK_CONTAINER(window_), bin_);
    host_ = std::make_unique<InlineHost>(bin_);
    gtk_widget_show_all(window_);
  }
  ~CoreAndRenderer() override {
    host_.reset();
    gtk_widget_destroy(window_);
  }

  View& view() { return host_->view(); }
  void settle() { host_->settle(); }

  // The list's rows as GTK placed them, by index, in window coordinates.
  struct Row {
    std::int64_t index;
    double y, height;
  };
  std::vector<Row> rows() {
    std::vector<Row> found;
    Renderer& renderer = host_->renderer();
    for (const auto& [id, node] : view().snapshot()) {
      if (node.kind != "item") continue;
      RNode* r = renderer.find(id);
      if (!r || !gtk_widget_get_mapped(r->widget())) continue;
      found.push_back({node.props.getInt("index"), renderer.windowOffset(r->widget()).y,
                       double(gtk_widget_get_allocated_height(r->widget()))});
    }
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.index < b.index; });
    return found;
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* bin_ = nullptr;
  std::unique_ptr<InlineHost> host_;
};

constexpr double kHeights[] = {20, 56, 120};

// Rows of three heights, taller and shorter than the 56 px the list assumes, never overlap
// and leave no gap, at the top, after scrolling, after a jump and on the way back up.
TEST_F(CoreAndRenderer, ListRowsOfMixedHeightsNeverOverlapOnScreen) {
  ScrollController scroll;
  view().runApp(ListView({.itemCount = 3000,
                          .itemBuilder =
                              [](BuildContext&, int i) {
                                return SizedBox({}, kHeights[i % 3],
                                                Text("Row " + std::to_string(i)));
                              },
                          .controller = &scroll}));
  settle();
  auto check = [&](const std::string& when) {
    auto shown = rows();
    ASSERT_GT(shown.size(), 5u) << when;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].height, kHeights[shown[i].index % 3]) << when << " row " << shown[i].index;
      if (i == 0) continue;
      ASSERT_EQ(shown[i].index, shown[i - 1].index + 1) << when;
      EXPECT_EQ(shown[i].y, shown[i - 1].y + shown[i - 1].height)
          << when << ": row " << shown[i].index << " against the row before it";
    }
    // The viewport is covered from its top.
    auto top =
        std::find_if(shown.begin(), shown.end(), [](const Row& r) { return r.y + r.height > 0; });
    ASSERT_NE(top, shown.end()) << when;
    EXPECT_LE(top->y, 0) << when;
  };
  check("at the top");
  for (double offset : {700.0, 5000.0, 20000.0}) {
    scroll.jumpTo(offset);
    settle();
    check("at " + std::to_string(offset));
  }
  scroll.jumpToItem(2500);
  settle();
  check("after the jump");
  for (int step = 0; step < 5; ++step) {
    scroll.jumpTo(scroll.offset() - 400);
    settle();
    check("back up, step " + std::to_string(step));
  }
}

// Changing one text among many measures that text's branch again, not the whole tree.
TEST_F(CoreAndRenderer, OneChangedTextIsMeasuredAgainWithoutTheRest) {
  std::string changing = "first";
  auto screen = [&] {
    Widgets texts;
    for (int i = 0; i < 200; ++i) texts.push_back(Text("Text " + std::to_string(i)));
    texts.push_back(Text(changing));
    return SingleChildScrollView({.child = Column(std::move(texts))});
  };
  view().runApp(screen());
  settle();
  std::uint64_t before = measurementsMade();
  changing = "second, longer";
  view().runApp(screen());
  settle();
  std::uint64_t measured = measurementsMade() - before;
  EXPECT_GT(measured, 0u);
  EXPECT_LT(measured, 40u) << "the changed text and the nodes above it, not the 200 others";
}

// A button scrolled out of sight has no rectangle in the core; given the focus, the renderer
// brings it into view and the core hears of the scroll.
TEST_F(CoreAndRenderer, AFocusedWidgetOutOfSightIsScrolledIntoView) {
  ScrollController scroll;
  FocusNode target("target");
  Widgets buttons;
  for (int i = 0; i < 40; ++i) {
    buttons.push_back(TextButton({.onPressed = [] {},
                                  .child = Text("Button " + std::to_string(i)),
                                  .focusNode = i == 30 ? &target : nullptr}));
  }
  view().runApp(
      SingleChildScrollView({.child = Column(std::move(buttons)), .controller = &scroll}));
  settle();
  auto* button = static_cast<PrimitiveElement*>(target.context());
  ASSERT_NE(button, nullptr);
  RNode* node = host_->renderer().find(button->id());
  ASSERT_NE(node, nullptr);
  ASSERT_GT(host_->renderer().windowOffset(node->widget()).y, 600);
  target.requestFocus();
  settle();
  double y = host_->renderer().windowOffset(node->widget()).y;
  EXPECT_GE(y, 0);
  EXPECT_LE(y + gtk_widget_get_allocated_height(node->widget()), 600);
  EXPECT_GT(scroll.offset(), 0) << "the core has the renderer's offset";
  view().runApp(SizedBox());  // before the focus node goes
  settle();
}

// A pushed page opens at its top, also when the widget that takes its first focus (a form's
// submit button) sits below the fold.
TEST_F(CoreAndRenderer, APushedPageOpensAtItsTop) {
  std::vector<TextEditingController> fields(30);
  Router router({.routes = {{"/", [](BuildContext&, const RouteState&) { return Text("Home"); }},
                            {"/form", [&](BuildContext&, const RouteState&) {
                               Widgets children;
                               for (auto& field : fields) {
                                 children.push_back(
                                     TextField({.controller = &field, .label = "Field"}));
                               }
                               children.push_back(FilledButton(
                                   {.onPressed = [] {}, .child = Text("Save"), .autofocus = true}));
                               return SingleChildScrollView(
                                   {.child = Column(std::move(children)), .key = Key("form")});
                             }}}});
  view().runApp(App({.router = &router}));
  settle();
  router.push("/form");
  settle();
  RNode* form = nullptr;
  for (const auto& [id, node] : view().snapshot()) {
    if (node.kind == "scrollView") form = host_->renderer().find(id);
  }
  ASSERT_NE(form, nullptr);
  GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(form->widget()));
  ASSERT_GT(gtk_adjustment_get_upper(scroll), 600) << "the form is taller than the window";
  EXPECT_EQ(gtk_adjustment_get_value(scroll), 0);
  view().runApp(SizedBox());  // before the router goes
  settle();
}

}  // namespace
}  // namespace ui::gtk
