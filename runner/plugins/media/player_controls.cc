/*
 * Lays a band of playback controls over a picture widget and turns clicks and drags into calls of
 * the three actions given by the owner. The constructor builds the GTK widgets and connects their
 * signals. From then on control runs two ways: user input goes out through the actions, and the
 * player's state comes back through show(). The two meet at the seek bar, whose handler show()
 * blocks while it moves the bar, so a progress report is not taken for a seek.
 */
#include "runner/plugins/media/player_controls.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace runner {

namespace {

// Whole seconds, rounded down; the hour part appears only from one hour on and is not padded.
// 59,999 ms gives "00:59", and 3,725,000 ms is 3725 s, which gives "1:02:05".
std::string clock(std::int64_t ms) {
  std::int64_t s = ms / 1000;
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(s / 3600),
                  (long long)(s / 60 % 60), (long long)(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld", (long long)(s / 60), (long long)(s % 60));
  }
  return text;
}

// Light controls on a dark band, readable over any picture.
constexpr const char* kStyle =
    ".player-controls { background-color: rgba(0, 0, 0, 0.55); }"
    ".player-controls label { color: white; }";

}  // namespace

PlayerControls::PlayerControls(GtkWidget* picture, Actions actions)
    : actions_(std::move(actions)), overlay_(gtk_overlay_new()) {
  // A new widget's reference is floating; sinking it makes this object an owner, so overlay_ stays
  // valid whether or not it sits in a window.
  g_object_ref_sink(overlay_);
  gtk_container_add(GTK_CONTAINER(overlay_), picture);

  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  // An overlay child fills the whole area by default; aligned to the end, the band keeps its own
  // height at the bottom edge.
  gtk_widget_set_valign(bar, GTK_ALIGN_END);
  // The style applies to the whole screen, so the first instance adds it for all later ones.
  static bool styled = false;
  if (!styled) {
    styled = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "player-controls");

  playButton_ = gtk_button_new_from_icon_name("media-playback-start", GTK_ICON_SIZE_BUTTON);
  g_signal_connect_swapped(playButton_, "clicked",
                           G_CALLBACK(+[](PlayerControls* self) { self->actions_.playOrPause(); }),
                           this);
  // The range 0 to 1 is a placeholder until show() brings the real duration in milliseconds.
  seekBar_ = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 1);
  gtk_scale_set_draw_value(GTK_SCALE(seekBar_), FALSE);
  gtk_widget_set_hexpand(seekBar_, TRUE);
  // The id is kept because show() has to block exactly this handler.
  seekHandler_ = g_signal_connect_swapped(
      seekBar_, "value-changed", G_CALLBACK(+[](PlayerControls* self) {
        self->actions_.seek(std::int64_t(gtk_range_get_value(GTK_RANGE(self->seekBar_))));
      }),
      this);
  times_ = gtk_label_new("00:00 / 00:00");
  GtkWidget* volume = gtk_volume_button_new();
  // Set before the handler is connected, so the starting volume does not call setVolume.
  gtk_scale_button_set_value(GTK_SCALE_BUTTON(volume), 1);
  g_signal_connect(volume, "value-changed",
                   G_CALLBACK(+[](GtkScaleButton*, double value, PlayerControls* self) {
                     self->actions_.setVolume(value);
                   }),
                   this);
  GtkWidget* fullScreen = gtk_button_new_from_icon_name("view-fullscreen", GTK_ICON_SIZE_BUTTON);
  g_signal_connect(fullScreen, "clicked", G_CALLBACK(+[](GtkWidget* button) {
                     GtkWidget* top = gtk_widget_get_toplevel(button);
                     GdkWindow* window = gtk_widget_get_window(top);
                     // Outside a window the topmost ancestor is no GtkWindow, and an unrealized
                     // one has no GdkWindow to ask for its state.
                     if (!GTK_IS_WINDOW(top) || !window) return;
                     // The state is read from the window at each click, so a change made by other
                     // means, such as the window manager, is seen too.
                     if (gdk_window_get_state(window) & GDK_WINDOW_STATE_FULLSCREEN) {
                       gtk_window_unfullscreen(GTK_WINDOW(top));
                     } else {
                       gtk_window_fullscreen(GTK_WINDOW(top));
                     }
                   }),
                   nullptr);
  for (GtkWidget* part : {playButton_, seekBar_, times_, volume, fullScreen}) {
    // Only the seek bar takes up spare width.
    gtk_box_pack_start(GTK_BOX(bar), part, part == seekBar_, part == seekBar_, 0);
  }
  // Buttons of one fixed size at the start of a band of their height.
  for (GtkWidget* button : {playButton_, fullScreen}) gtk_widget_set_size_request(button, 40, 40);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), bar);
  gtk_widget_show_all(overlay_);
}

PlayerControls::~PlayerControls() {
  // Destroying the overlay takes it out of its parent and destroys the picture inside it too; the
  // reference from the constructor keeps the pointer valid until the unref.
  gtk_widget_destroy(overlay_);
  g_object_unref(overlay_);
}

void PlayerControls::show(bool playing, std::int64_t positionMs, std::int64_t durationMs) {
  gtk_button_set_image(
      GTK_BUTTON(playButton_),
      gtk_image_new_from_icon_name(playing ? "media-playback-pause" : "media-playback-start",
                                   GTK_ICON_SIZE_BUTTON));
  // The bar follows the player without seeking it.
  g_signal_handler_block(seekBar_, seekHandler_);
  // The range goes first because setting a value clamps it to the current range: at 0 to 1, a
  // position of 45,000 would end up as 1. A duration of 0 still gives a range of 0 to 1.
  gtk_range_set_range(GTK_RANGE(seekBar_), 0, double(std::max<std::int64_t>(durationMs, 1)));
  gtk_range_set_value(GTK_RANGE(seekBar_), double(positionMs));
  g_signal_handler_unblock(seekBar_, seekHandler_);
  gtk_label_set_text(GTK_LABEL(times_), (clock(positionMs) + " / " + clock(durationMs)).c_str());
}

}  // namespace runner
