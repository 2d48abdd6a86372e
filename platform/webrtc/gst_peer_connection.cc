// Peer connections on GStreamer's webrtcbin. Its signals arrive on the element's own threads;
// each is handed to the loop as a handler and never blocks there.

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <deque>
#include <map>
#include <mutex>

#include "platform/webrtc/webrtc.h"
#include "ui/loop/future.h"
#include "ui/loop/loop.h"

namespace platform::webrtc {

namespace {

// What the stack's threads may reach: the loop, while the connection has not been closed.
struct Mailbox {
  std::mutex mutex;
  ui::Loop* loop = nullptr;

  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex);
    if (loop) loop->post(std::move(fn));
  }
  void shut() {
    std::lock_guard lock(mutex);
    loop = nullptr;
  }
};

template <class Object>
struct Hook {
  std::weak_ptr<Object> target;
  std::shared_ptr<Mailbox> mailbox;
};

template <class Object>
void dropHook(gpointer data, GClosure*) {
  delete static_cast<Hook<Object>*>(data);
}

template <class Object, class Handler>
void connectHook(gpointer instance, const char* signal, Handler handler,
                 std::weak_ptr<Object> target, std::shared_ptr<Mailbox> mailbox) {
  g_signal_connect_data(instance, signal, G_CALLBACK(handler),
                        new Hook<Object>{std::move(target), std::move(mailbox)}, &dropHook<Object>,
                        GConnectFlags(0));
}

class GstChannel : public DataChannel, public std::enable_shared_from_this<GstChannel> {
 public:
  GstChannel(GstWebRTCDataChannel* channel, std::shared_ptr<Mailbox> mailbox)
      : channel_(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel))), mailbox_(std::move(mailbox)) {}
  // Its handlers stay until the channel goes: they hold this wrapper weakly.
  ~GstChannel() override { gst_object_unref(channel_); }

  void hookUp() {
    std::weak_ptr<GstChannel> weak = shared_from_this();
    connectHook(channel_, "on-open", &GstChannel::opened, weak, mailbox_);
    connectHook(channel_, "on-close", &GstChannel::closedSignal, weak, mailbox_);
    connectHook(channel_, "on-error", &GstChannel::erred, weak, mailbox_);
    connectHook(channel_, "on-message-data", &GstChannel::dataMessage, weak, mailbox_);
    connectHook(channel_, "on-message-string", &GstChannel::textMessage, weak, mailbox_);
    connectHook(channel_, "on-buffered-amount-low", &GstChannel::lowBuffer, weak, mailbox_);
  }

  void send(std::string bytes) override {
    auto* owned = new std::string(std::move(bytes));
    GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(), &freeOwned, owned);
    GError* error = nullptr;
    bool sent = gst_webrtc_data_channel_send_data_full(channel_, data, &error);
    g_bytes_unref(data);
    if (!sent) {
      std::string text = error ? error->message : "send failed";
      if (error) g_error_free(error);
      throw WebRtcError(text);
    }
  }

  std::uint64_t bufferedAmount() const override {
    guint64 amount = 0;
    g_object_get(channel_, "buffered-amount", &amount, nullptr);
    return amount;
  }

  void setBufferedAmountLowThreshold(std::uint64_t bytes) override {
    g_object_set(channel_, "buffered-amount-low-threshold", guint64(bytes), nullptr);
  }

  void onBufferedAmountLow(std::function<void()> fn) override { low_ = std::move(fn); }
  void onMessage(std::function<void(bool, std::string)> fn) override { message_ = std::move(fn); }
  void onState(std::function<void(ChannelState)> fn) override {
    state_ = std::move(fn);
    GstWebRTCDataChannelState now{};
    g_object_get(channel_, "ready-state", &now, nullptr);
    if (now == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) report(ChannelState::open);
    if (now == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) report(ChannelState::closed);
  }

  void close() override { gst_webrtc_data_channel_close(channel_); }

 private:
  // Open and closed are each told once, whichever way they are found out.
  void report(ChannelState state) {
    auto& told = state == ChannelState::open ? toldOpen_ : toldClosed_;
    if (told || !state_) return;
    told = true;
    auto fn = state_;
    fn(state);
  }

  template <class Fn>
  static void onLoop(gpointer data, Fn fn) {
    auto* hook = static_cast<Hook<GstChannel>*>(data);
    hook->mailbox->post([weak = hook->target, fn] {
      if (auto self = weak.lock()) fn(*self);
    });
  }
  static void opened(GstWebRTCDataChannel*, gpointer data) {
    onLoop(data, [](GstChannel& self) { self.report(ChannelState::open); });
  }
  static void closedSignal(GstWebRTCDataChannel*, gpointer data) {
    onLoop(data, [](GstChannel& self) { self.report(ChannelState::closed); });
  }
  static void erred(GstWebRTCDataChannel*, GError*, gpointer data) {
    onLoop(data, [](GstChannel& self) { self.report(ChannelState::closed); });
  }
  static void freeOwned(gpointer owned) { delete static_cast<std::string*>(owned); }

  // Messages wait in the inbox, and the loop is woken once for all that came meanwhile rather
  // than once for each.
  static void received(gpointer data, bool binary, std::string bytes) {
    auto* hook = static_cast<Hook<GstChannel>*>(data);
    auto self = hook->target.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->inboxMutex_);
      self->inbox_.push_back({binary, std::move(bytes)});
      if (self->inbox_.size() > 1) return;
    }
    hook->mailbox->post([weak = hook->target] {
      if (auto self = weak.lock()) self->deliver();
    });
  }
  void deliver() {
    std::deque<std::pair<bool, std::string>> messages;
    {
      std::lock_guard lock(inboxMutex_);
      messages.swap(inbox_);
    }
    for (auto& [binary, bytes] : messages) {
      if (message_) message_(binary, std::move(bytes));
    }
  }
  static void dataMessage(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    gsize size = 0;
    auto* raw = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    received(data, true, std::string(raw ? raw : "", size));
  }
  static void textMessage(GstWebRTCDataChannel*, const gchar* text, gpointer data) {
    received(data, false, std::string(text ? text : ""));
  }
  static void lowBuffer(GstWebRTCDataChannel*, gpointer data) {
    onLoop(data, [](GstChannel& self) {
      if (self.low_) self.low_();
    });
  }

  GstWebRTCDataChannel* channel_;
  std::shared_ptr<Mailbox> mailbox_;
  std::function<void()> low_;
  std::function<void(bool, std::string)> message_;
  std::mutex inboxMutex_;
  std::deque<std::pair<bool, std::string>> inbox_;
  std::function<void(ChannelState)> state_;
  bool toldOpen_ = false;
  bool toldClosed_ = false;
};

GstWebRTCSDPType sdpTypeOf(const std::string& type) {
  if (type == "offer") return GST_WEBRTC_SDP_TYPE_OFFER;
  if (type == "answer") return GST_WEBRTC_SDP_TYPE_ANSWER;
  if (type == "pranswer") return GST_WEBRTC_SDP_TYPE_PRANSWER;
  throw WebRtcError("unknown description type");
}

class GstPeerConnection : public PeerConnection,
                          public std::enable_shared_from_this<GstPeerConnection> {
 public:
  explicit GstPeerConnection(const PeerConnectionConfig& config)
      : mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->loop = &ui::Loop::current();
    pipeline_ = gst_pipeline_new(nullptr);
    webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
    if (!pipeline_ || !webrtc_) {
      if (webrtc_) gst_object_unref(webrtc_);
      if (pipeline_) gst_object_unref(pipeline_);
      throw WebRtcError("webrtcbin is missing");
    }
    gst_bin_add(GST_BIN(pipeline_), webrtc_);
    g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (config.stunServer)
      g_object_set(webrtc_, "stun-server", config.stunServer->c_str(), nullptr);
    for (const auto& turn : config.turnServers) {
      gboolean added = false;
      g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &added);
    }
  }

  ~GstPeerConnection() override { close(); }

  void start() {
    std::weak_ptr<GstPeerConnection> weak = shared_from_this();
    connectHook(webrtc_, "on-ice-candidate", &GstPeerConnection::candidate, weak, mailbox_);
    connectHook(webrtc_, "prepare-data-channel", &GstPeerConnection::prepareChannel, weak,
                mailbox_);
    connectHook(webrtc_, "on-data-channel", &GstPeerConnection::remoteChannel, weak, mailbox_);
    connectHook(webrtc_, "notify::connection-state", &GstPeerConnection::stateChanged, weak,
                mailbox_);
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      close();
      throw WebRtcError("webrtcbin did not start (are the nice and srtp plug-ins there?)");
    }
  }

  void onIceCandidate(std::function<void(const IceCandidate&)> fn) override {
    candidate_ = std::move(fn);
  }
  void onDataChannel(std::function<void(std::shared_ptr<DataChannel>)> fn) override {
    channel_ = std::move(fn);
  }
  void onConnectionState(std::function<void(ConnectionState)> fn) override {
    state_ = std::move(fn);
  }

  std::shared_ptr<DataChannel> createDataChannel(const std::string& label) override {
    if (!webrtc_) throw WebRtcError("connection closed");
    GstStructure* options =
        gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, "protocol", G_TYPE_STRING,
                          "sctp", "negotiated", G_TYPE_BOOLEAN, FALSE, nullptr);
    GstWebRTCDataChannel* made = nullptr;
    g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), options, &made);
    gst_structure_free(options);
    if (!made) throw WebRtcError("data channel not made");
    auto wrapped = takePrepared(made);
    g_object_unref(made);
    return wrapped;
  }

  ui::Task<SessionDescription> createOffer() override {
    co_return co_await describe("create-offer", "offer");
  }
  ui::Task<SessionDescription> createAnswer() override {
    co_return co_await describe("create-answer", "answer");
  }

  ui::Task<void> setLocalDescription(SessionDescription description) override {
    co_await apply("set-local-description", description);
  }
  ui::Task<void> setRemoteDescription(SessionDescription description) override {
    co_await apply("set-remote-description", description);
  }

  void addIceCandidate(const IceCandidate& candidate) override {
    if (!webrtc_) return;
    g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(candidate.sdpMLineIndex.value_or(0)),
                          candidate.candidate.c_str());
  }

  void close() override {
    mailbox_->shut();
    // Replies that can no longer come fail their waiters instead of leaving them hanging.
    for (auto& done : std::exchange(waiting_, {})) {
      if (!done.isCompleted()) {
        done.completeError(std::make_exception_ptr(WebRtcError("connection closed")));
      }
    }
    if (!pipeline_) return;
    unblockSenders();
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    {
      std::lock_guard lock(preparedMutex_);
      prepared_.clear();
    }
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    webrtc_ = nullptr;
  }

 private:
  struct Reply {
    ui::Completer<std::shared_ptr<GstStructure>> done;
    std::shared_ptr<Mailbox> mailbox;
  };

  // The promise's reply, copied, on the loop: none for a promise that succeeded without one
  // (setting a description); an "error" field or an interrupted promise fails.
  ui::Task<std::shared_ptr<GstStructure>> promised(const char* signal, gpointer argument) {
    if (!webrtc_) throw WebRtcError("connection closed");
    auto* reply = new Reply{{}, mailbox_};
    auto outcome = reply->done.future();
    std::erase_if(waiting_, [](auto& done) { return done.isCompleted(); });
    waiting_.push_back(reply->done);
    auto* promise = gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
          auto* reply = static_cast<Reply*>(data);
          bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
          const GstStructure* answer = replied ? gst_promise_get_reply(promise) : nullptr;
          std::shared_ptr<GstStructure> copy(answer ? gst_structure_copy(answer) : nullptr,
                                             [](GstStructure* s) {
                                               if (s) gst_structure_free(s);
                                             });
          reply->mailbox->post([done = reply->done, copy, replied]() mutable {
            if (done.isCompleted()) return;
            if (replied) {
              done.complete(copy);
            } else {
              done.completeError(std::make_exception_ptr(WebRtcError("no reply")));
            }
          });
        },
        reply, [](gpointer data) { delete static_cast<Reply*>(data); });
    g_signal_emit_by_name(webrtc_, signal, argument, promise);
    gst_promise_unref(promise);
    auto answer = co_await outcome;
    if (answer && gst_structure_has_field(answer.get(), "error")) {
      GError* error = nullptr;
      gst_structure_get(answer.get(), "error", G_TYPE_ERROR, &error, nullptr);
      std::string text = error ? error->message : "refused";
      if (error) g_error_free(error);
      throw WebRtcError(std::string(signal) + ": " + text);
    }
    co_return answer;
  }

  ui::Task<SessionDescription> describe(const char* signal, const char* field) {
    auto answer = co_await promised(signal, nullptr);
    GstWebRTCSessionDescription* description = nullptr;
    if (answer) {
      gst_structure_get(answer.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                        nullptr);
    }
    if (!description) throw WebRtcError(std::string(signal) + " gave no description");
    gchar* text = gst_sdp_message_as_text(description->sdp);
    SessionDescription out{text ? text : "", field};
    g_free(text);
    gst_webrtc_session_description_free(description);
    co_return out;
  }

  ui::Task<void> apply(const char* signal, const SessionDescription& given) {
    auto type = sdpTypeOf(given.type);
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(given.sdp.c_str(), &sdp) != GST_SDP_OK || !sdp) {
      throw WebRtcError("unreadable session description");
    }
    if (gst_sdp_message_medias_len(sdp) == 0) {
      gst_sdp_message_free(sdp);
      throw WebRtcError("session description without media");
    }
    auto* description = gst_webrtc_session_description_new(type, sdp);
    std::exception_ptr failure;
    try {
      co_await promised(signal, description);
    } catch (...) {
      failure = std::current_exception();
    }
    gst_webrtc_session_description_free(description);
    if (failure) std::rethrow_exception(failure);
  }

  // A channel's sender waits in the SCTP encoder for room in the send buffer, which a peer that
  // has fallen silent never makes, and stopping the pipeline waits for that sender: the encoder
  // is flushed first, so that closing never hangs the loop.
  void unblockSenders() {
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(webrtc_));
    GValue item = G_VALUE_INIT;
    for (bool more = true; more;) {
      switch (gst_iterator_next(elements, &item)) {
        case GST_ITERATOR_OK: {
          auto* element = GST_ELEMENT(g_value_get_object(&item));
          auto* factory = gst_element_get_factory(element);
          if (factory && g_str_equal(GST_OBJECT_NAME(factory), "sctpenc")) {
            if (GstPad* src = gst_element_get_static_pad(element, "src")) {
              gst_pad_send_event(src, gst_event_new_flush_start());
              gst_object_unref(src);
            }
          }
          g_value_reset(&item);
          break;
        }
        case GST_ITERATOR_RESYNC:
          gst_iterator_resync(elements);
          break;
        default:
          more = false;
      }
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
  }

  std::shared_ptr<GstChannel> takePrepared(GstWebRTCDataChannel* channel) {
    std::lock_guard lock(preparedMutex_);
    auto it = prepared_.find(channel);
    if (it == prepared_.end()) {
      auto made = std::make_shared<GstChannel>(channel, mailbox_);
      made->hookUp();
      return made;
    }
    auto found = it->second;
    prepared_.erase(it);
    return found;
  }

  template <class Fn>
  static void onLoop(gpointer data, Fn fn) {
    auto* hook = static_cast<Hook<GstPeerConnection>*>(data);
    hook->mailbox->post([weak = hook->target, fn]() mutable {
      if (auto self = weak.lock()) fn(*self);
    });
  }

  static void candidate(GstElement*, guint line, gchar* text, gpointer data) {
    IceCandidate found{text ? text : "", std::nullopt, static_cast<int>(line)};
    onLoop(data, [found](GstPeerConnection& self) {
      if (self.candidate_ && !found.candidate.empty()) self.candidate_(found);
    });
  }

  // Runs before the channel can open or take messages: its handlers go on here, for the
  // channels of both sides.
  static void prepareChannel(GstElement*, GstWebRTCDataChannel* channel, gboolean, gpointer data) {
    auto* hook = static_cast<Hook<GstPeerConnection>*>(data);
    auto self = hook->target.lock();
    if (!self) return;
    auto made = std::make_shared<GstChannel>(channel, hook->mailbox);
    made->hookUp();
    std::lock_guard lock(self->preparedMutex_);
    self->prepared_[channel] = std::move(made);
  }

  static void remoteChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    auto* hook = static_cast<Hook<GstPeerConnection>*>(data);
    auto self = hook->target.lock();
    if (!self) return;
    auto wrapped = self->takePrepared(channel);
    hook->mailbox->post([weak = hook->target, wrapped] {
      if (auto self = weak.lock(); self && self->channel_) self->channel_(wrapped);
    });
  }

  static void stateChanged(GstElement* element, GParamSpec*, gpointer data) {
    GstWebRTCPeerConnectionState raw{};
    g_object_get(element, "connection-state", &raw, nullptr);
    auto state = raw == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED ? ConnectionState::connected
                 : raw == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED  ? ConnectionState::failed
                 : raw == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED  ? ConnectionState::closed
                                                                   : ConnectionState::other;
    onLoop(data, [state](GstPeerConnection& self) {
      if (self.state_) self.state_(state);
    });
  }

  std::shared_ptr<Mailbox> mailbox_;
  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::function<void(const IceCandidate&)> candidate_;
  std::function<void(std::shared_ptr<DataChannel>)> channel_;
  std::function<void(ConnectionState)> state_;
  std::vector<ui::Completer<std::shared_ptr<GstStructure>>> waiting_;
  std::mutex preparedMutex_;
  std::map<GstWebRTCDataChannel*, std::shared_ptr<GstChannel>> prepared_;
};

}  // namespace

std::shared_ptr<PeerConnection> createPeerConnection(const PeerConnectionConfig& config) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { gst_init(nullptr, nullptr); });
  auto connection = std::make_shared<GstPeerConnection>(config);
  connection->start();
  return connection;
}

}  // namespace platform::webrtc
