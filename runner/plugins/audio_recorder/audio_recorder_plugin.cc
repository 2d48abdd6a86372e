/*
 * Records sound into files through GStreamer, with one Recording per id handed out by "create". A
 * start or stop is asynchronous: its reply is parked in the Recording, and a message on the
 * pipeline's bus or a time limit answers it later. Failure, stop and disposal all go through
 * teardown, which ends the callbacks before the pipeline is released. The bus watch and the limits
 * run on the main loop, so the state has no lock.
 */
#include "runner/plugins/audio_recorder/audio_recorder_plugin.h"

#include <gst/gst.h>

#include <string>
#include <utility>

#include "runner/plugins/plugin_args.h"

namespace runner {

namespace {

using plugin::arg;
using plugin::requiredInt;

// A source that has not started by then never will (a sound server that does not answer).
constexpr guint kStartLimitMs = 10000;
// The muxer only has to write its index after the last buffer.
constexpr guint kStopLimitMs = 5000;

// Gives a floating reference, which the bin takes over when the element is added. A missing
// GStreamer plug-in becomes an error that names the element.
GstElement* element(const char* factory) {
  GstElement* made = gst_element_factory_make(factory, nullptr);
  if (!made)
    throw ui::PlatformException("audio_recorder", std::string("GStreamer has no ") + factory);
  return made;
}

}  // namespace

// One recorder and at most one pipeline. The pipeline pointer is set from start to teardown, while
// running is true only once the pipeline has reached PLAYING. The path outlives teardown because
// finishStop still reports it.
struct AudioRecorderPlugin::Recording {
  GstElement* pipeline = nullptr;
  guint busWatch = 0;
  guint limit = 0;
  std::string path;
  bool running = false;
  ui::BinaryMessenger::Reply pendingStart;
  ui::BinaryMessenger::Reply pendingStop;

  ~Recording() {
    // First, so that no bus message or limit can reach this object any more. Then whoever still
    // waits gets an answer: an error for a start, null for a stop.
    teardown();
    if (pendingStart) {
      pendingStart(ui::encodeErrorEnvelope(ui::PlatformException("audio_recorder", "released")));
    }
    if (pendingStop) pendingStop(ui::encodeSuccessEnvelope(ui::Value()));
  }

  // Can be called repeatedly and at any stage, as each handle is cleared when it is released. It
  // leaves the pending replies alone; answering them is up to the caller.
  void teardown() {
    clearLimit();
    if (busWatch) g_source_remove(std::exchange(busWatch, 0));
    if (pipeline) {
      // GStreamer requires an element to be in the NULL state before its last reference goes.
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(std::exchange(pipeline, nullptr));
    }
    running = false;
  }

  void clearLimit() {
    if (limit) g_source_remove(std::exchange(limit, 0));
  }

  void setLimit(guint ms, void (*expired)(Recording&)) {
    // Start and stop share the one limit, so a new one replaces the old.
    clearLimit();
    struct Call {
      Recording* self;
      void (*expired)(Recording&);
    };
    limit = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        +[](gpointer data) -> gboolean {
          auto* call = static_cast<Call*>(data);
          // The source ends when this callback returns. Its id is cleared first, so that the
          // teardown inside expired does not remove it a second time.
          call->self->limit = 0;
          call->expired(*call->self);
          return G_SOURCE_REMOVE;
        },
        new Call{this, expired}, +[](gpointer data) { delete static_cast<Call*>(data); });
  }

  // Throws when GStreamer cannot make the pipeline at all.
  void start(const ui::Value& args, ui::BinaryMessenger::Reply reply) {
    if (pipeline) throw ui::PlatformException("audio_recorder", "already recording");
    const ui::Value* target = arg(args, "path");
    if (!target || !target->isString() || target->asString().empty()) {
      throw ui::PlatformException("bad_args", "no \"path\"");
    }
    path = target->asString();
    const std::int64_t rate = requiredInt(args, "sampleRate");
    const std::int64_t channels = requiredInt(args, "numChannels");
    const std::int64_t bitRate = requiredInt(args, "bitRate");

    pipeline = gst_pipeline_new("voice-note");
    // Turns the floating reference into an owned one, which teardown gives back.
    gst_object_ref_sink(pipeline);
    GstElement* source = gst_element_factory_make("pulsesrc", nullptr);
    if (source) {
      // Pieces of 100 ms: a voice note needs no low latency, and ten wake-ups a second cost
      // far less than the default hundred.
      g_object_set(source, "latency-time", gint64(100000), "buffer-time", gint64(1000000), nullptr);
    } else {
      source = element("autoaudiosrc");
    }
    GstElement* convert = element("audioconvert");
    GstElement* resample = element("audioresample");
    GstElement* format = element("capsfilter");
    GstElement* encoder = element("avenc_aac");
    GstElement* muxer = element("mp4mux");
    GstElement* sink = element("filesink");
    // The filter pins rate and channels for the encoder; the convert and resample elements before
    // it adapt whatever the source delivers.
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, gint(rate), "channels",
                                        G_TYPE_INT, gint(channels), nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(encoder, "bitrate", gint(bitRate), nullptr);
    g_object_set(sink, "location", path.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, format, encoder, muxer, sink,
                     nullptr);
    if (!gst_element_link_many(source, convert, resample, format, encoder, muxer, sink, nullptr)) {
      throw ui::PlatformException("audio_recorder", "cannot link the recording pipeline");
    }
    busWatch = gst_bus_add_watch(
        GST_ELEMENT_BUS(pipeline),
        +[](GstBus*, GstMessage* m, gpointer self) -> gboolean {
          static_cast<Recording*>(self)->message(m);
          return G_SOURCE_CONTINUE;
        },
        this);
    // Parked before the state change, as failStart below already needs it.
    pendingStart = std::move(reply);
    setLimit(kStartLimitMs, [](Recording& r) { r.failStart("the sound source did not start"); });
    // Any result but failure leaves the answer to the bus message or the limit. A failure is
    // answered here, and its teardown removes the watch, so an error message on the bus cannot
    // answer again.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      failStart("the sound source cannot be opened");
    }
  }

  void stop(ui::BinaryMessenger::Reply reply) {
    // Stopping when nothing records, also after an error has cut the recording, is no failure: the
    // answer is null instead of a path.
    if (!running) {
      teardown();
      return reply(ui::encodeSuccessEnvelope(ui::Value()));
    }
    pendingStop = std::move(reply);
    setLimit(kStopLimitMs, [](Recording& r) { r.finishStop(false); });
    // The end of stream travels from the source to the file sink, letting the muxer complete the
    // file on its way. Setting the pipeline to NULL right away would leave the file without its
    // index.
    gst_element_send_event(pipeline, gst_event_new_eos());
  }

  void message(GstMessage* m) {
    switch (GST_MESSAGE_TYPE(m)) {
      case GST_MESSAGE_STATE_CHANGED: {
        // Every element reports its own state changes; only the pipeline's own says that the whole
        // chain is playing.
        if (GST_MESSAGE_SRC(m) != GST_OBJECT(pipeline)) return;
        GstState now;
        gst_message_parse_state_changed(m, nullptr, &now, nullptr);
        if (now == GST_STATE_PLAYING && pendingStart) {
          clearLimit();
          running = true;
          std::exchange(pendingStart, {})(ui::encodeSuccessEnvelope(ui::Value()));
        }
        return;
      }
      case GST_MESSAGE_EOS:
        finishStop(true);
        return;
      case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(m, &error, nullptr);
        // Copied before the GError is freed. What happens next depends on who waits: a start fails
        // with this text, a stop gets null.
        std::string why = error ? error->message : "recording failed";
        if (error) g_error_free(error);
        if (pendingStart) return failStart(why);
        if (pendingStop) return finishStop(false);
        // Cut while recording: what was written stays for the stop to find.
        teardown();
        return;
      }
      default:
        return;
    }
  }

  void failStart(const std::string& why) {
    teardown();
    if (pendingStart) {
      // The member is emptied before the reply runs, so the start cannot be answered twice, not
      // even by the destructor.
      std::exchange(pendingStart,
                    {})(ui::encodeErrorEnvelope(ui::PlatformException("audio_recorder", why)));
    }
  }

  // The path is reported only after the end of stream came through. After the limit or an error
  // the file may be incomplete, and the answer is null.
  void finishStop(bool finished) {
    teardown();
    if (pendingStop) {
      std::exchange(pendingStop,
                    {})(ui::encodeSuccessEnvelope(finished ? ui::Value(path) : ui::Value()));
    }
  }
};

// Defined here and not in the header because the map of unique_ptr needs the complete Recording.
AudioRecorderPlugin::AudioRecorderPlugin() = default;

AudioRecorderPlugin::~AudioRecorderPlugin() = default;

void AudioRecorderPlugin::handle(ui::MethodCall call, ui::BinaryMessenger::Reply reply) {
  try {
    const std::string& method = call.method;
    if (method == "create") {
      // Not at start: GStreamer reads its registry and probes the devices when it starts.
      gst_init(nullptr, nullptr);
      // Ids start at 1 and are not reused after "dispose".
      const std::int64_t id = ++nextId_;
      recordings_[id] = std::make_unique<Recording>();
      return reply(ui::encodeSuccessEnvelope(ui::Value(id)));
    }
    if (method != "hasPermission" && method != "start" && method != "stop" && method != "dispose") {
      return reply({});
    }
    const std::int64_t id = requiredInt(call.args, "id");
    auto it = recordings_.find(id);
    // Ahead of the check for an unknown id, so disposing twice succeeds. Erasing runs the
    // destructor, which answers what is still pending.
    if (method == "dispose") {
      if (it != recordings_.end()) recordings_.erase(it);
      return reply(ui::encodeSuccessEnvelope(ui::Value()));
    }
    if (it == recordings_.end()) {
      throw ui::PlatformException("audio_recorder", "no recorder " + std::to_string(id));
    }
    if (method == "hasPermission") return reply(ui::encodeSuccessEnvelope(ui::Value(true)));
    if (method == "stop") return it->second->stop(std::move(reply));
    try {
      it->second->start(call.args, std::move(reply));
    } catch (...) {
      it->second->teardown();
      throw;
    }
  } catch (const ui::PlatformException& e) {
    if (reply) reply(ui::encodeErrorEnvelope(e));
  }
}

}  // namespace runner
