/*
 * Plays media in GStreamer pipelines and mirrors their progress to the core, one Player per id. A
 * create call leaves its reply in the player and returns while the pipeline goes to paused; a bus
 * message, a live source or the time limit then settles that reply. Later calls and the picture's
 * own buttons share setPlaying and seek, while bus messages and a ticker report what the pipeline
 * does by itself. Callbacks hold a bare pointer to the player, so its destructor has to cut them
 * off.
 */
#include "runner/plugins/media/media_plugin.h"

#include <gst/gst.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "runner/plugins/media/player_controls.h"
#include "runner/plugins/plugin_args.h"
#include "ui/gtk/native_channels.h"
#include "ui/gtk/video_pictures.h"
#include "ui/platform_views/media_player.h"

namespace runner {

namespace {

using plugin::arg;
using plugin::requiredInt;

using namespace std::chrono_literals;

// How long a media may take to open before the core hears that it cannot.
constexpr guint kOpenLimitMs = 30000;
// The position goes out at least this often while playing.
constexpr guint kTickMs = 200;

std::string eventsChannel(std::int64_t id) {
  return std::string(ui::kMediaChannel) + "/events/" + std::to_string(id);
}

// GStreamer gives an unknown time as -1, which becomes 0; 1,500,000,000 ns become 1500 ms.
std::int64_t millis(gint64 nanos) { return nanos < 0 ? 0 : nanos / GST_MSECOND; }

}  // namespace

// Must stay at one address, since callbacks keep a pointer to it; hence the map holds it through a
// unique_ptr.
struct MediaPlugin::Player {
  Player(MediaPlugin& owner, std::int64_t id)
      : plugin(owner), id(id), events(owner.native_, eventsChannel(id)) {}

  // Timers and the bus watch go before the pipeline, as they would call into a dead player. The
  // pipeline has to reach NULL before its last reference is dropped. The GStreamer and GTK parts
  // are checked first, so a player whose start threw halfway can be destroyed too.
  ~Player() {
    if (openLimit) g_source_remove(openLimit);
    stopTicking();
    ui::gtk::removeVideoPicture(id);
    plugin.native_.setMessageHandler(eventsChannel(id), nullptr);
    if (playbin) {
      gst_bus_remove_watch(GST_ELEMENT_BUS(playbin));
      gst_element_set_state(playbin, GST_STATE_NULL);
      gst_object_unref(playbin);
    }
    if (headers) gst_structure_free(headers);
    if (parking) gtk_widget_destroy(parking);
    controls.reset();
    if (picture) g_object_unref(picture);
  }

  // Throws when GStreamer cannot make the pipeline at all.
  void start(const std::string& uri, const ui::Value* headerMap) {
    playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) throw ui::PlatformException("media", "GStreamer has no playbin");
    // Turns the floating reference into the player's own, which the destructor drops.
    gst_object_ref_sink(playbin);
    if (headerMap && headerMap->isMap() && !headerMap->asMap().empty()) {
      headers = gst_structure_new_empty("extra-headers");
      for (const auto& [name, value] : headerMap->asMap()) {
        if (name.isString() && value.isString())
          gst_structure_set(headers, name.asString().c_str(), G_TYPE_STRING,
                            value.asString().c_str(), nullptr);
      }
      // The source element exists only once playbin has looked at the uri, so the headers wait in
      // the player for this signal. Sources without the property are left as they are.
      g_signal_connect(
          playbin, "source-setup", G_CALLBACK(+[](GstElement*, GstElement* source, Player* self) {
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "extra-headers"))
              g_object_set(source, "extra-headers", self->headers, nullptr);
          }),
          this);
    }
    GstElement* sink = gst_element_factory_make("gtksink", nullptr);
    if (sink) {
      // This hands over a reference to the widget, which the destructor gives back.
      g_object_get(sink, "widget", &picture, nullptr);
      controls = std::make_unique<PlayerControls>(
          picture, PlayerControls::Actions{.playOrPause =
                                               [this] {
                                                 // After the end the pipeline stands at its last
                                                 // position, so playing again starts with a seek to
                                                 // 0.
                                                 if (!playing && completed) seek(0);
                                                 setPlaying(!playing);
                                               },
                                           .seek = [this](std::int64_t ms) { seek(ms); },
                                           .setVolume =
                                               [this](double volume) {
                                                 g_object_set(playbin, "volume", volume, nullptr);
                                               }});
      // A sink whose picture is in no window opens a window of its own: the picture waits in
      // one that is never shown until a video surface takes it.
      parking = gtk_offscreen_window_new();
      gtk_container_add(GTK_CONTAINER(parking), controls->widget());
      ui::gtk::addVideoPicture(id, controls->widget());
    } else {
      // Without gtksink the sound still plays; picture, controls and parking stay null.
      sink = gst_element_factory_make("fakesink", nullptr);
    }
    g_object_set(playbin, "uri", uri.c_str(), "video-sink", sink, nullptr);
    gst_bus_add_watch(
        GST_ELEMENT_BUS(playbin),
        +[](GstBus*, GstMessage* m, gpointer self) -> gboolean {
          static_cast<Player*>(self)->message(m);
          return G_SOURCE_CONTINUE;
        },
        this);
    events.setStreamHandlers(
        [this](const ui::Value&) {
          // Changes from before the core listened were not sent, so it gets the whole state first.
          listening = true;
          send(state());
        },
        [this](const ui::Value&) { listening = false; });
    openLimit = g_timeout_add(
        kOpenLimitMs,
        +[](gpointer self) -> gboolean {
          auto* player = static_cast<Player*>(self);
          // Cleared first: failing destroys the player, whose destructor would otherwise remove
          // this source while it is running.
          player->openLimit = 0;
          player->failToOpen("the media did not open in time");
          return G_SOURCE_REMOVE;
        },
        this);
    // Going to PAUSED loads the media up to its first data and ends in ASYNC_DONE on the bus,
    // which calls opened(). A failure is not answered here: the bus's error message or the time
    // limit does that.
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_NO_PREROLL)
      opened();  // live: nothing to wait for
  }

  ui::Map state() {
    return ui::Map{{"durationMs", durationMs},
                   {"positionMs", position()},
                   {"playing", playing},
                   {"completed", completed}};
  }

  // The playing flag follows what was asked at once: the pipeline gets there shortly.
  void setPlaying(bool on) {
    // Set before the comparison, so a repeated play still reaches the pipeline but sends no second
    // event.
    gst_element_set_state(playbin, on ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    if (on == playing) return;
    playing = on;
    ui::Map change{{"playing", on}};
    if (on && completed) change.set("completed", (completed = false));
    send(change);
  }

  // False when the media cannot seek (yet).
  bool seek(std::int64_t ms) {
    // Flushing drops what is queued, so the jump takes effect at once; accurate aims at the exact
    // time instead of a nearby key frame. 1500 ms go in as 1,500,000,000 ns.
    if (!gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                 GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 ms * GST_MSECOND))
      return false;
    sentPosition = ms;
    ui::Map change{{"positionMs", ms}};
    if (completed) change.set("completed", (completed = false));
    send(change);
    return true;
  }

  MediaPlugin& plugin;
  std::int64_t id;
  ui::gtk::NativeEventChannel events;
  GstElement* playbin = nullptr;
  GtkWidget* picture = nullptr;
  GtkWidget* parking = nullptr;
  std::unique_ptr<PlayerControls> controls;
  GstStructure* headers = nullptr;
  // Set only while the media is opening, so it also tells whether the media still is.
  ui::BinaryMessenger::Reply pendingOpen;
  bool playOnOpen = false;
  bool listening = false;
  bool playing = false;
  bool completed = false;
  std::int64_t durationMs = 0;
  // In milliseconds; -1 until a first position is noted, so that even a tick at 0 is sent.
  std::int64_t sentPosition = -1;
  guint openLimit = 0;
  guint ticker = 0;

 private:
  // The controls follow even when the core does not listen. They read the fields, not the map, so
  // callers update the fields before sending.
  void send(const ui::Map& change) {
    if (controls) controls->show(playing, std::max<std::int64_t>(sentPosition, 0), durationMs);
    if (listening) events.send(change);
  }

  // When the pipeline cannot tell its position, the last noted one stands in, or 0 if there is
  // none.
  std::int64_t position() {
    gint64 at = 0;
    if (!gst_element_query_position(playbin, GST_FORMAT_TIME, &at))
      return std::max<std::int64_t>(sentPosition, 0);
    return millis(at);
  }

  void readDuration() {
    gint64 d = 0;
    std::int64_t ms = gst_element_query_duration(playbin, GST_FORMAT_TIME, &d) ? millis(d) : 0;
    if (ms == durationMs) return;
    durationMs = ms;
    send(ui::Map{{"durationMs", ms}});
  }

  void opened() {
    // A seek ends in ASYNC_DONE as well; with the reply already given, that does nothing here.
    if (!pendingOpen) return;
    if (openLimit) g_source_remove(openLimit);
    openLimit = 0;
    readDuration();
    ui::Map answer{
        {"id", id}, {"durationMs", durationMs}, {"positionMs", position()}, {"playing", false}};
    if (playOnOpen) {
      answer.set("playing", true);
      setPlaying(true);
    }
    // Emptied before the reply runs, so nothing it sets off finds the media still opening.
    std::exchange(pendingOpen, {})(ui::encodeSuccessEnvelope(answer));
  }

  // Answers the core's "create" with the failure and leaves no player behind.
  void failToOpen(const std::string& why) {
    auto reply = std::exchange(pendingOpen, {});
    if (!reply) return;
    reply(ui::encodeErrorEnvelope(ui::PlatformException("media", why)));
    plugin.dispose(id);  // the last use of this
  }

  void message(GstMessage* m) {
    switch (GST_MESSAGE_TYPE(m)) {
      case GST_MESSAGE_ASYNC_DONE:
        opened();
        break;
      case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(m, &error, nullptr);
        std::string text = error ? error->message : "playback failed";
        if (error) g_error_free(error);
        // The player is destroyed by this, so no member may be touched afterwards.
        if (pendingOpen) return failToOpen(text);
        playing = false;
        gst_element_set_state(playbin, GST_STATE_PAUSED);
        if (listening)
          plugin.native_.send(eventsChannel(id),
                              ui::encodeErrorEnvelope(ui::PlatformException("media", text)), {});
        break;
      }
      case GST_MESSAGE_EOS:
        stopTicking();
        completed = true;
        playing = false;
        gst_element_set_state(playbin, GST_STATE_PAUSED);
        // The last tick may lie short of the end: at 900 of 1000 ms, the position still goes out
        // as 1000.
        send(ui::Map{
            {"positionMs", (sentPosition = durationMs)}, {"playing", false}, {"completed", true}});
        break;
      case GST_MESSAGE_DURATION_CHANGED:
        readDuration();
        break;
      case GST_MESSAGE_STATE_CHANGED: {
        // The elements inside the pipeline post their own changes; only playbin's speak for the
        // whole.
        if (GST_MESSAGE_SRC(m) != GST_OBJECT(playbin)) break;
        GstState now;
        gst_message_parse_state_changed(m, nullptr, &now, nullptr);
        if (now == GST_STATE_PLAYING) {
          startTicking();
        } else {
          stopTicking();
        }
        break;
      }
      default:
        break;
    }
  }

  void startTicking() {
    if (ticker) return;
    ticker = g_timeout_add(
        kTickMs,
        +[](gpointer self) -> gboolean {
          auto* player = static_cast<Player*>(self);
          std::int64_t at = player->position();
          if (at != player->sentPosition) {
            player->sentPosition = at;
            player->send(ui::Map{{"positionMs", at}});
          }
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  void stopTicking() {
    if (ticker) g_source_remove(ticker);
    ticker = 0;
  }
};

MediaPlugin::MediaPlugin(ui::BinaryMessenger& native) : native_(native) {}

// Defined here because deleting the players needs the complete Player type.
MediaPlugin::~MediaPlugin() = default;

void MediaPlugin::handle(ui::MethodCall call, ui::BinaryMessenger::Reply reply) {
  try {
    const std::string& method = call.method;
    if (method == "create") {
      // Not at start: GStreamer reads its registry and probes the devices when it starts.
      gst_init(nullptr, nullptr);
      const ui::Value* uri = arg(call.args, "uri");
      if (!uri || !uri->isString()) throw ui::PlatformException("bad_args", "no \"uri\"");
      const ui::Value* play = arg(call.args, "play");
      // Ids start at 1 and are not used again, so a late call for a disposed player finds none.
      std::int64_t id = ++nextId_;
      auto player = std::make_unique<Player>(*this, id);
      Player& p = *player;
      players_[id] = std::move(player);
      p.playOnOpen = play && play->isBool() && play->asBool();
      p.pendingOpen = std::move(reply);
      try {
        p.start(uri->asString(), arg(call.args, "headers"));
      } catch (...) {
        // The reply was moved into the player: it is taken back before dispose destroys it, so
        // that the outer catch can answer with it.
        reply = std::exchange(p.pendingOpen, {});
        dispose(id);
        throw;
      }
      return;
    }
    if (method != "play" && method != "pause" && method != "seek" && method != "dispose")
      return reply({});
    std::int64_t id = requiredInt(call.args, "id");
    auto it = players_.find(id);
    if (method == "dispose") {
      // Disposing of an unknown id still succeeds, while the other methods need a living player.
      if (it != players_.end()) dispose(id);
    } else if (it == players_.end()) {
      throw ui::PlatformException("media", "no player " + std::to_string(id));
    } else if (method == "seek") {
      if (!it->second->seek(requiredInt(call.args, "positionMs")))
        throw ui::PlatformException("media", "cannot seek");
    } else {
      it->second->setPlaying(method == "play");
    }
    reply(ui::encodeSuccessEnvelope(ui::Value()));
  } catch (const ui::PlatformException& e) {
    if (reply) reply(ui::encodeErrorEnvelope(e));
  }
}

void MediaPlugin::dispose(std::int64_t id) { players_.erase(id); }

}  // namespace runner
