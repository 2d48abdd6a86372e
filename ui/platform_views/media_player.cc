/*
 * Controls a native media player over a method channel and follows its state through an event
 * channel. open() has the platform create a player, keeps the id it answers and listens to that
 * player's events; later commands carry the id. The create answer and the events both pass through
 * apply(), which notifies listeners when the state changes. Link holds what calls in flight share,
 * so a call that resumes after release() finds it alive with its owner cleared.
 */
#include "ui/platform_views/media_player.h"

#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/channels/standard_codec.h"

namespace ui {

// Shared with the calls in flight, which may end after the player is gone.
struct MediaPlayer::Link {
  Link(BinaryMessenger& m, MediaPlayer* o) : channel(kMediaChannel, m), messenger(&m), owner(o) {}

  // Sent without waiting for a reply, so release() can use it from the destructor. The id is a
  // parameter because a late create answer is disposed of without ever being stored in the link.
  void disposeNative(std::int64_t playerId) const {
    Map args{{"id", playerId}};
    messenger->send(kMediaChannel, encodeMethodCall({"dispose", std::move(args)}), {});
  }

  MethodChannel channel;
  BinaryMessenger* messenger;
  // Null once the player is released; the event callbacks check it before each use.
  MediaPlayer* owner;
  // Stays 0 until create has answered, and 0 is read as no player.
  std::int64_t id = 0;
  bool opening = false;
  bool released = false;
  Subscription events;
};

namespace {

std::chrono::milliseconds millis(const Value& v) { return std::chrono::milliseconds(v.asInt()); }

}  // namespace

MediaPlayer::MediaPlayer(BinaryMessenger& messenger)
    : link_(std::make_shared<Link>(messenger, this)) {}

MediaPlayer::~MediaPlayer() { release(); }

std::int64_t MediaPlayer::id() const { return link_->released ? 0 : link_->id; }

Task<void> MediaPlayer::open(std::string uri, Headers headers, bool play) {
  // This copy keeps the link alive across the wait. After it the code goes through `link` and not
  // `this`, because the player may have been destroyed meanwhile.
  std::shared_ptr<Link> link = link_;
  if (link->opening || link->id || link->released) throw std::logic_error("a player opens once");
  link->opening = true;
  Map headerMap;
  for (auto& [name, value] : headers) headerMap.set(name, value);
  Map args{{"uri", std::move(uri)}, {"headers", std::move(headerMap)}, {"play", play}};
  Value answer;
  try {
    answer = co_await link->channel.invoke("create", std::move(args));
  } catch (...) {
    // A failed create leaves no id behind, so clearing the flag lets open() be tried again.
    link->opening = false;
    throw;
  }
  link->opening = false;
  const Value* id = answer.isMap() ? answer.find("id") : nullptr;
  if (!id || !id->isInt())
    throw PlatformException("media", "create answered " + answer.debugString());
  // release() ran while create was in flight, saw id 0 and had nothing to dispose of. The native
  // player exists by now, so it is disposed of here.
  if (link->released) {
    link->disposeNative(id->asInt());
    co_return;
  }
  link->id = id->asInt();
  // A shared pointer in the callbacks would form a cycle, since the link owns the subscription
  // that holds them.
  Link* raw = link.get();
  // Every player has its own event channel: id 7 listens on the media channel's name followed by
  // "/events/7".
  EventChannel events(std::string(kMediaChannel) + "/events/" + std::to_string(link->id),
                      *link->messenger);
  // Cancelled on release, before the link can go: the callbacks never outlive it.
  link->events = events.listen(
      [raw](const Value& change) {
        if (raw->owner) raw->owner->apply(change);
      },
      [raw](std::exception_ptr error) {
        if (raw->owner) raw->owner->fail(std::move(error));
      });
  if (link->owner) link->owner->apply(answer);
}

Task<void> MediaPlayer::play() { return command("play", std::nullopt); }
Task<void> MediaPlayer::pause() { return command("pause", std::nullopt); }
Task<void> MediaPlayer::seekTo(std::chrono::milliseconds position) {
  return command("seek", position);
}

Task<void> MediaPlayer::command(const char* method,
                                std::optional<std::chrono::milliseconds> position) {
  std::shared_ptr<Link> link = link_;
  // Commands before open() has finished or after release() end quietly instead of throwing.
  if (!link->id || link->released) co_return;
  Map args{{"id", link->id}};
  if (position) args.set("positionMs", std::int64_t(position->count()));
  co_await link->channel.invoke(method, std::move(args));
}

void MediaPlayer::release() {
  Link& link = *link_;
  if (link.released) return;
  // Set first, so a second call, such as the destructor's after an explicit release, returns at
  // once and dispose is sent only once.
  link.released = true;
  link.owner = nullptr;
  link.events.cancel();
  if (link.id) link.disposeNative(link.id);
}

void MediaPlayer::apply(const Value& change) {
  if (!change.isMap()) return;
  // Changes are collected in a copy, where a key that is absent or of the wrong type keeps its old
  // value. A map with only "positionMs" moves the position and leaves the duration alone.
  MediaState next = state_;
  next.open = true;
  if (const Value* v = change.find("durationMs"); v && v->isInt()) next.duration = millis(*v);
  if (const Value* v = change.find("positionMs"); v && v->isInt()) next.position = millis(*v);
  if (const Value* v = change.find("playing"); v && v->isBool()) next.playing = v->asBool();
  if (const Value* v = change.find("completed"); v && v->isBool()) next.completed = v->asBool();
  // Comparing the whole state spares listeners a notification when an event repeats what is known.
  if (next == state_) return;
  state_ = std::move(next);
  notifyListeners();
}

void MediaPlayer::fail(std::exception_ptr error) {
  std::string message = "playback failed";
  try {
    // Rethrowing is the way to get at the type behind an exception_ptr. A PlatformException
    // without a message is reported by its code.
    std::rethrow_exception(error);
  } catch (const PlatformException& e) {
    message = e.message.empty() ? e.code : e.message;
  } catch (const std::exception& e) {
    message = e.what();
  }
  state_.error = message;
  state_.playing = false;
  notifyListeners();
}

}  // namespace ui
