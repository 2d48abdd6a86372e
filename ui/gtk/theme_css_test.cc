// The style sheet as GTK draws it: buttons of each kind, light and dark, drawn with and without
// the pointer over them.

#include "ui/gtk/theme_css.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "ui/theme/theme.h"

namespace ui::gtk {
namespace {

// A bin named as the app's view, so that the sheet's selectors reach what is inside it.
struct FakeView {
  GtkEventBox parent;
};
struct FakeViewClass {
  GtkEventBoxClass parent;
};
G_DEFINE_TYPE(FakeView, fake_view, GTK_TYPE_EVENT_BOX)
void fake_view_class_init(FakeViewClass* klass) {
  gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "skelvanview");
}
void fake_view_init(FakeView*) {}

struct Rgb {
  int r, g, b;
};

double distance(Rgb a, Rgb b) {
  return std::sqrt(
      double((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b)));
}

Rgb rgbOf(std::uint32_t argb) {
  return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)};
}

class ThemeCssTest : public ::testing::TestWithParam<Brightness> {
 protected:
  ThemeCssTest() {
    installTheme(gdk_screen_get_default());
    applyTheme(ThemeData::fromSeed(Color(0xFF6750A4), GetParam()).toValue());
    // GTK's transitions would leave the colours halfway for a while.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = GTK_WIDGET(g_object_new(fake_view_get_type(), nullptr));
    button_ = gtk_button_new_with_label("");
    gtk_widget_set_size_request(button_, 120, 40);
    gtk_container_add(GTK_CONTAINER(view), button_);
    gtk_container_add(GTK_CONTAINER(window_), view);
    gtk_widget_show_all(window_);
  }
  ~ThemeCssTest() override { gtk_widget_destroy(window_); }

  // The colour in the button's middle, left of where a label would be.
  Rgb drawn(const char* kind, bool hovered) {
    GtkStyleContext* style = gtk_widget_get_style_context(button_);
    for (const char* k : {"filled", "tonal", "outlined", "text"}) {
      gtk_style_context_remove_class(style, k);
    }
    gtk_style_context_add_class(style, kind);
    if (hovered) {
      gtk_widget_set_state_flags(button_, GTK_STATE_FLAG_PRELIGHT, false);
    } else {
      gtk_widget_unset_state_flags(button_, GTK_STATE_FLAG_PRELIGHT);
    }
    settle();
    const int width = gtk_widget_get_allocated_width(button_);
    const int height = gtk_widget_get_allocated_height(button_);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    const Rgb page = rgbOf(palette().surface);
    cairo_set_source_rgb(cr, page.r / 255.0, page.g / 255.0, page.b / 255.0);
    cairo_paint(cr);
    gtk_widget_draw(button_, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* row = cairo_image_surface_get_data(surface) +
                      cairo_image_surface_get_stride(surface) * (height / 2);
    const auto pixel = reinterpret_cast<const std::uint32_t*>(row)[width / 4];
    cairo_surface_destroy(surface);
    return rgbOf(pixel);
  }

  // Styles are worked out again on the window's next frame.
  static void settle() {
    const auto end = g_get_monotonic_time() + 100'000;
    while (g_get_monotonic_time() < end) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      g_usleep(5000);
    }
  }

  GtkWidget* window_;
  GtkWidget* button_;
};

TEST_P(ThemeCssTest, AHoveredButtonWithAContainerStaysCloseToIt) {
  const Rgb page = rgbOf(palette().surface);
  for (const char* kind : {"filled", "tonal"}) {
    const Rgb resting = drawn(kind, false);
    const Rgb hovered = drawn(kind, true);
    EXPECT_GT(distance(resting, page), 20) << kind;
    // A state layer shifts the container a little; it never shows the page instead.
    EXPECT_LT(distance(hovered, resting), 30) << kind;
    EXPECT_GT(distance(hovered, page), distance(resting, page) / 2) << kind;
  }
}

TEST_P(ThemeCssTest, AHoveredButtonWithoutAContainerGetsALayerOverThePage) {
  const Rgb page = rgbOf(palette().surface);
  for (const char* kind : {"outlined", "text"}) {
    EXPECT_LT(distance(drawn(kind, false), page), 3) << kind;
    const double shift = distance(drawn(kind, true), page);
    EXPECT_GT(shift, 3) << kind;
    EXPECT_LT(shift, 40) << kind;
  }
}

INSTANTIATE_TEST_SUITE_P(BothThemes, ThemeCssTest,
                         ::testing::Values(Brightness::light, Brightness::dark),
                         [](const auto& info) {
                           return info.param == Brightness::light ? "light" : "dark";
                         });

}  // namespace
}  // namespace ui::gtk
