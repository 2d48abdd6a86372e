#pragma once

// The standard controls over a player's picture: play and pause, a seek bar with the times,
// volume and full screen. They act on the player directly, as the user's own commands.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>

namespace runner {

class PlayerControls {
 public:
  struct Actions {
    std::function<void()> playOrPause;
    std::function<void(std::int64_t positionMs)> seek;
    std::function<void(double volume)> setVolume;  // 0 to 1
  };

  // Takes a reference on the picture.
  PlayerControls(GtkWidget* picture, Actions actions);
  ~PlayerControls();
  PlayerControls(const PlayerControls&) = delete;
  PlayerControls& operator=(const PlayerControls&) = delete;

  // The picture with the controls over it: what a video surface shows.
  GtkWidget* widget() const { return overlay_; }
  void show(bool playing, std::int64_t positionMs, std::int64_t durationMs);

 private:
  Actions actions_;
  GtkWidget* overlay_;
  GtkWidget* playButton_;
  GtkWidget* seekBar_;
  GtkWidget* times_;
  gulong seekHandler_ = 0;
};

}  // namespace runner
