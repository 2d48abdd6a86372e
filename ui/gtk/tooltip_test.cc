// Tooltips as a user sees them: the pointer is moved over a widget of a real window, and GTK's
// own tooltip window is read.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "ui/app/app.h"
#include "ui/gtk/inline_host.h"
#include "ui/overlay/dialogs.h"
#include "ui/router/router.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/element.h"
#include "ui/widgets/graphics.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/lists.h"
#include "ui/widgets/primitive.h"
#include "ui/widgets/structure.h"
#include "ui/widgets/text.h"

namespace ui::gtk {
namespace {

using namespace std::chrono_literals;

// The text of the label inside a widget, or empty.
std::string labelIn(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  std::string found;
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          auto* text = static_cast<std::string*>(data);
          if (text->empty()) *text = labelIn(child);
        },
        &found);
  }
  return found;
}

// The text of the tooltip window GTK shows now; nullopt when none shows.
std::optional<std::string> tooltipShown() {
  std::optional<std::string> shown;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    auto* window = GTK_WIDGET(l->data);
    if (gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_POPUP &&
        gtk_widget_get_mapped(window) &&
        std::string(gtk_widget_class_get_css_name(GTK_WIDGET_GET_CLASS(window))) == "tooltip") {
      shown = labelIn(window);
    }
  }
  g_list_free(all);
  return shown;
}

class TooltipTest : public ::testing::Test {
 protected:
  TooltipTest() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    bin_ = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window_), bin_);
    host_ = std::make_unique<InlineHost>(bin_);
    gtk_widget_show_all(window_);
    pointerTo(-1, -1);
  }
  ~TooltipTest() override {
    host_.reset();
    gtk_widget_destroy(window_);
  }

  void show(WidgetPtr screen) {
    host_->view().runApp(std::move(screen));
    host_->settle();
  }

  // Moves the pointer to a point of the window; outside it with negative coordinates.
  void pointerTo(int x, int y) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    int ox = 0, oy = 0;
    if (gdkWindow) gdk_window_get_origin(gdkWindow, &ox, &oy);
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_warp(pointer, gtk_widget_get_screen(window_), x < 0 ? 1500 : ox + x,
                    y < 0 ? 900 : oy + y);
    gdk_display_flush(display);
  }

  // The tooltip shown with the pointer over the middle of the node `key` names, once GTK's
  // hover time has passed; nullopt when none shows within `limit`.
  std::optional<std::string> tooltipOver(const std::string& key,
                                         std::chrono::milliseconds limit = 3s) {
    pointerTo(-1, -1);
    spin(100ms);
    RNode* node = nodeOf(key);
    if (!node) return std::string("no node ") + key;
    Offset at = host_->renderer().windowOffset(node->widget());
    pointerTo(int(at.x) + gtk_widget_get_allocated_width(node->widget()) / 2,
              int(at.y) + gtk_widget_get_allocated_height(node->widget()) / 2);
    std::optional<std::string> shown;
    auto end = std::chrono::steady_clock::now() + limit;
    while (!(shown = tooltipShown()) && std::chrono::steady_clock::now() < end) spin(20ms);
    return shown;
  }

  // The widget of the first node at or below the element keyed `key`.
  RNode* nodeOf(const std::string& key) {
    RNode* found = nullptr;
    std::function<void(Element&, bool)> walk = [&](Element& e, bool inside) {
      inside = inside || e.widget().key() == Key(key);
      auto* p = dynamic_cast<PrimitiveElement*>(&e);
      if (inside && p && !found) found = host_->renderer().find(p->id());
      e.visitChildren([&](Element& child) { walk(child, inside); });
    };
    walk(*host_->view().rootElement(), false);
    return found;
  }

  void spin(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      g_usleep(5000);
    }
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* bin_ = nullptr;
  std::unique_ptr<InlineHost> host_;
};

// Where GTK's own search found the page below, a stack's first child or a list's row: the
// app bar's icon button of a pushed page, its floating button, a row's menu button.
TEST_F(TooltipTest, IconButtonsShowTheirTooltipOnAPushedPage) {
  auto iconButton = [](const std::string& tip, const char* icon = "edit") {
    return IconButton(
        {.onPressed = [] {}, .icon = Icon({.name = icon}), .tooltip = tip, .key = Key(tip)});
  };
  Router router(
      {.routes = {
           {"/",
            [&](BuildContext&, const RouteState&) {
              return Scaffold(
                  {.appBar = AppBar({.title = Text("Home")}), .body = Column({Text("Below")})});
            }},
           {"/edit", [&](BuildContext&, const RouteState&) {
              return Scaffold(
                  {.appBar =
                       AppBar({.title = Text("Edit"), .actions = {iconButton("Routing", "tune")}}),
                   .body =
                       ListView({.itemCount = 1,
                                 .itemBuilder =
                                     [&](BuildContext&, int) {
                                       return ListTile(
                                           {.title = Text("Row"),
                                            .trailing = MenuButton(
                                                {.entries = [] { return std::vector<MenuEntry>{}; },
                                                 .tooltip = "Actions",
                                                 .key = Key("Actions")}),
                                            .onTap = [] {}});
                                     }}),
                   .floatingActionButton = FloatingActionButton({.onPressed = [] {},
                                                                 .icon = Icon({.name = "add"}),
                                                                 .tooltip = "Add",
                                                                 .key = Key("Add")})});
            }}}});
  show(App({.router = &router}));
  router.push("/edit");
  host_->settle();
  for (const char* tip : {"Routing", "Add", "Actions"}) {
    EXPECT_EQ(tooltipOver(tip), std::optional<std::string>(tip));
  }
  show(SizedBox());  // before the router goes
}

// A button whose tooltip was taken away, or never given, shows none, not an empty box.
TEST_F(TooltipTest, NoTooltipShowsWithoutItsText) {
  std::string tip = "Edit";
  auto screen = [&] {
    return Center(IconButton(
        {.onPressed = [] {}, .icon = Icon({.name = "edit"}), .tooltip = tip, .key = Key("b")}));
  };
  show(screen());
  EXPECT_EQ(tooltipOver("b"), std::optional<std::string>("Edit"));
  tip.clear();
  show(screen());
  EXPECT_EQ(tooltipOver("b", 1500ms), std::nullopt);
}

}  // namespace
}  // namespace ui::gtk
