/*
 * Keeps a process-wide map of player ids to picture widgets and calls the registered watchers
 * after a change. It holds no reference to the widgets.
 */
#include "ui/gtk/video_pictures.h"

#include <map>

namespace ui::gtk {

namespace {

std::map<std::int64_t, GtkWidget*>& pictures() {
  static std::map<std::int64_t, GtkWidget*> all;
  return all;
}

std::map<std::uint64_t, std::function<void()>>& watchers() {
  static std::map<std::uint64_t, std::function<void()>> all;
  return all;
}

void notify() {
  // A watcher may unwatch while being told.
  auto current = watchers();
  // Walks the copy but checks the live map, so a watcher removed by an earlier one is not called.
  for (auto& [id, changed] : current) {
    if (watchers().count(id)) changed();
  }
}

}  // namespace

void addVideoPicture(std::int64_t player, GtkWidget* picture) {
  pictures()[player] = picture;
  notify();
}

void removeVideoPicture(std::int64_t player) {
  // An unknown player changes nothing, so nobody is told.
  if (pictures().erase(player)) notify();
}

GtkWidget* videoPicture(std::int64_t player) {
  auto it = pictures().find(player);
  return it == pictures().end() ? nullptr : it->second;
}

std::uint64_t watchVideoPictures(std::function<void()> changed) {
  static std::uint64_t next = 0;
  // Ids start at 1 and are not reused.
  watchers()[++next] = std::move(changed);
  return next;
}

void unwatchVideoPictures(std::uint64_t id) { watchers().erase(id); }

}  // namespace ui::gtk
