#pragma once

// The pictures of the media players, by player id: the media plug-in puts each player's
// picture widget here and the video surfaces show the one of their player. GTK thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>

namespace ui::gtk {

// The widget stays the plug-in's; a surface that shows it must let it go when told.
void addVideoPicture(std::int64_t player, GtkWidget* picture);
void removeVideoPicture(std::int64_t player);
// Null when the player has no picture (yet, or any more).
GtkWidget* videoPicture(std::int64_t player);

// Calls `changed` after every addition or removal, until unwatched.
std::uint64_t watchVideoPictures(std::function<void()> changed);
void unwatchVideoPictures(std::uint64_t id);

}  // namespace ui::gtk
