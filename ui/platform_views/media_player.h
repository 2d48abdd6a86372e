#pragma once

// A media player of the program's media plug-in, for video and audio alike.
//
// Channel "skelvan/media" (method channel, standard codec). The native side answers:
//   "create"  {"uri": s, "headers": {name: value}, "play": bool}
//             -> {"id": int, "durationMs": int, "positionMs": int, "playing": bool}
//             once the media is open and its duration known (0 when it has none, as a live
//             stream); the headers go with every request for an http(s) uri; file:// uris
//             name local files. A media that cannot be opened answers PlatformException
//             "media" and leaves no player behind.
//   "play"    {"id": int} -> null
//   "pause"   {"id": int} -> null
//   "seek"    {"id": int, "positionMs": int} -> null
//   "dispose" {"id": int} -> null; the player and its surface are gone, its events end.
// Event channel "skelvan/media/events/<id>" per player: on "listen" the native side sends the
// current state at once, then a map with the keys that changed of "durationMs", "positionMs",
// "playing" and "completed", on every change (the position at least every 500 ms while
// playing). At the end of the media it sends {"positionMs": duration, "playing": false,
// "completed": true}; "completed" turns false with the next play or seek. A playback failure
// is an error event with code "media". A video surface shows a player by
// its id ("platformView" of viewType "video", platform_views.h).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/channels/binary_messenger.h"
#include "ui/loop/task.h"
#include "ui/widgets/change_notifier.h"

namespace ui {

inline constexpr const char* kMediaChannel = "skelvan/media";

struct MediaState {
  bool open = false;
  std::chrono::milliseconds duration{0};
  std::chrono::milliseconds position{0};
  bool playing = false;
  bool completed = false;            // played to the end
  std::optional<std::string> error;  // the last playback failure
  friend bool operator==(const MediaState&, const MediaState&) = default;
};

// Notifies its listeners on every change of state(). Owned by one screen from creation to
// disposal; destroying it releases the native player.
class MediaPlayer : public ChangeNotifier {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // The messenger must outlive the player.
  explicit MediaPlayer(BinaryMessenger& messenger);
  ~MediaPlayer() override;

  // Opens the media once; throws the native side's PlatformException when it cannot. A player
  // released while opening releases the new native player and stays closed.
  Task<void> open(std::string uri, Headers headers = {}, bool play = false);
  // Do nothing until the player is open, and after release.
  Task<void> play();
  Task<void> pause();
  Task<void> seekTo(std::chrono::milliseconds position);
  void release();

  const MediaState& state() const { return state_; }
  // The native player's id; 0 until open.
  std::int64_t id() const;

 private:
  struct Link;
  Task<void> command(const char* method, std::optional<std::chrono::milliseconds> position);
  void apply(const Value& change);
  void fail(std::exception_ptr error);

  std::shared_ptr<Link> link_;
  MediaState state_;
};

}  // namespace ui
