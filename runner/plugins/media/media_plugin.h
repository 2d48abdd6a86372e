#pragma once

// The program's side of the core's media players ("skelvan/media"): each player is a
// GStreamer playbin whose video goes to a gtksink, whose picture the video surfaces show.
// Runs on the GTK thread; the pipelines' bus messages arrive there too.

#include <cstdint>
#include <map>
#include <memory>

#include "ui/channels/binary_messenger.h"
#include "ui/channels/standard_codec.h"

namespace runner {

class MediaPlugin {
 public:
  explicit MediaPlugin(ui::BinaryMessenger& native);
  ~MediaPlugin();
  MediaPlugin(const MediaPlugin&) = delete;
  MediaPlugin& operator=(const MediaPlugin&) = delete;

  // Answers through `reply`: at once, or for "create" once the media is open or has failed.
  void handle(ui::MethodCall call, ui::BinaryMessenger::Reply reply);

  struct Player;

 private:
  void dispose(std::int64_t id);

  ui::BinaryMessenger& native_;
  std::int64_t nextId_ = 0;
  std::map<std::int64_t, std::unique_ptr<Player>> players_;
};

}  // namespace runner
