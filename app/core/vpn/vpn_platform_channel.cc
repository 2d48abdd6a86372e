/*
 * Turns named calls on a method channel into typed tasks, and a status event channel into a stream
 * of VpnState. A method packs its arguments into a map and hands them to call() or callVoid(),
 * which send them, pass the answer to a small reader and apply the method's Policy to failures.
 * Readers treat a null answer as absent, and most methods use the same default for that as for a
 * swallowed failure. Status events come in through one shared subscription and are converted
 * separately for each listener. Method names and argument keys are the contract with the program
 * at the other end, so they must change on both sides together.
 */
#include "app/core/vpn/vpn_platform_channel.h"

#include <memory>
#include <utility>

#include "app/core/models/installed_app.h"
#include "app/core/util/json_number.h"
#include "ui/channels/channel_errors.h"
#include "ui/channels/event_channel.h"
#include "ui/channels/method_channel.h"
#include "ui/loop/future.h"

namespace app {

namespace {

// What a failed call turns into. Failures other than a channel answer (a value of the wrong
// kind, say) are plain errors that only `anyDefault` swallows.
enum class Policy { raise, missingDefault, missingOrErrorDefault, anyDefault };

// Sends the call and reads its answer inside one try, so a reader that meets a wrong kind of value
// is subject to the policy too. Under missingOrErrorDefault, for example, a PlatformException
// gives the fallback, but a number where text was expected still raises. Everything except the
// channel is taken by value, because the callers return this task without awaiting it and their
// locals are gone by the time it resumes. The channel itself must outlive the task.
template <class T, class Read>
ui::Task<T> call(ui::MethodChannel& channel, std::string method, ui::Value args, Policy policy,
                 T fallback, Read read) {
  try {
    ui::Value answer = co_await channel.invoke(std::move(method), std::move(args));
    co_return read(answer);
  } catch (const ui::MissingPluginException&) {
    if (policy == Policy::raise) throw;
  } catch (const ui::PlatformException&) {
    if (policy != Policy::missingOrErrorDefault && policy != Policy::anyDefault) throw;
  } catch (const std::exception&) {
    // Handlers are tried in order, so this one gets what the two above didn't match, such as an
    // error thrown by the reader.
    if (policy != Policy::anyDefault) throw;
  }
  // Reached only when a handler above chose not to rethrow.
  co_return fallback;
}

// Runs call() with a bool in place of a result, since call() needs some type to return as its
// fallback. The reader ignores the answer, so an unexpected kind of value can't make the call
// fail.
ui::Task<void> callVoid(ui::MethodChannel& channel, std::string method, ui::Value args,
                        Policy policy) {
  co_await call(channel, std::move(method), std::move(args), policy, true,
                [](const ui::Value&) { return true; });
}

// "Absent reads X": a missing value gives the fallback, any other kind than the expected one is
// an error.
bool boolOr(const ui::Value& v, bool absent) { return v.isNull() ? absent : v.asBool(); }
std::string textOr(const ui::Value& v, std::string absent) {
  return v.isNull() ? absent : v.asString();
}
// An empty text counts as absent, just like null. Any other kind of value raises from asString(),
// and the caller's policy decides what becomes of it.
std::optional<std::string> nonEmptyText(const ui::Value& v) {
  if (v.isNull() || v.asString().empty()) return std::nullopt;
  return v.asString();
}

// Channel values converted to text the way the program's answers are read.
std::string toText(const ui::Value& v) {
  switch (v.kind()) {
    case ui::Value::Kind::kNull:
      return "";
    case ui::Value::Kind::kString:
      return v.asString();
    case ui::Value::Kind::kBool:
      return v.asBool() ? "true" : "false";
    case ui::Value::Kind::kInt:
      return std::to_string(v.asInt());
    // Doubles, lists, maps and the like have no fixed text form here and come out as debug text,
    // which is fit for a log line but not for parsing.
    default:
      return v.debugString();
  }
}

// Strips ASCII white space only. For "  abc \n", begin is 2 and end is 4, so substr(2, 3) gives
// "abc".
std::string trim(const std::string& s) {
  auto begin = s.find_first_not_of(" \t\r\n\f\v");
  // A text of nothing but white space has no begin, and substr() would throw for npos.
  if (begin == std::string::npos) return "";
  auto end = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(begin, end - begin + 1);
}

// Stricter than nonEmptyText(): a name of only spaces is absent too, and a real one comes back
// trimmed.
std::optional<std::string> trimmedName(const ui::Value& v) {
  if (v.isNull()) return std::nullopt;
  auto name = trim(v.asString());
  if (name.empty()) return std::nullopt;
  return name;
}

// Accepts keys and values of other kinds by turning them into text. If two keys read the same as
// text, the later value stays.
std::map<std::string, std::string> keyMap(const ui::Value& v) {
  std::map<std::string, std::string> keys;
  if (v.isNull()) return keys;
  for (const auto& [key, value] : v.asMap()) keys[toText(key)] = toText(value);
  return keys;
}

// Gives one shared null for a missing key, so readers handle "not sent" and "sent as null" alike.
// A found value is returned as a reference into the map, so the map must outlive its use.
const ui::Value& member(const ui::Map& map, const char* key) {
  static const ui::Value absent;
  const ui::Value* found = map.find(key);
  return found ? *found : absent;
}

ui::Map overlayArgs(bool enabled, ui::List targets, std::int64_t accounts) {
  return ui::Map{{"enabled", enabled}, {"targets", std::move(targets)}, {"accounts", accounts}};
}

// The overlays that take a hint send the common arguments plus "hint"; building on overlayArgs()
// keeps the shared keys the same for both kinds.
ui::Map captureOverlayArgs(bool enabled, ui::List targets, std::int64_t accounts,
                           std::string hint) {
  auto args = overlayArgs(enabled, std::move(targets), accounts);
  args.set("hint", std::move(hint));
  return args;
}

// Keeps the order of the texts. An empty vector becomes an empty list, not null, so the key still
// carries a list.
ui::List textList(std::vector<std::string> texts) {
  ui::List list;
  list.reserve(texts.size());
  for (auto& t : texts) list.emplace_back(std::move(t));
  return list;
}

}  // namespace

// The two callbacks open and cancel the one platform subscription. They capture this, so the
// object has to stay at its address while the stream is in use.
VpnPlatformChannel::VpnPlatformChannel(ui::MethodChannel& methods, ui::EventChannel& status)
    : methods_(methods),
      status_(status),
      // The event channel carries one subscription at a time: listeners share it.
      statusEvents_([this] { subscribeStatus(); }, [this] { statusSubscription_.cancel(); }) {}

void VpnPlatformChannel::subscribeStatus() {
  // Events are passed on unconverted, and each listener of statusStream() converts them for
  // itself. An error on the event channel is dropped, and listeners aren't told.
  statusSubscription_ = status_.listen([this](const ui::Value& event) { statusEvents_.add(event); },
                                       [](std::exception_ptr) {});
}

// A null answer counts as a refusal, while a failed call raises, so the caller can tell "not
// granted" from "could not ask".
ui::Task<bool> VpnPlatformChannel::prepare() {
  return call(methods_, "prepare", {}, Policy::raise, false,
              [](const ui::Value& v) { return boolOr(v, false); });
}

// Each failure raises, even a missing handler, so a start that reached nobody can't pass for an
// accepted one. Completion means that the call was answered; the tunnel's state arrives separately
// through the status.
ui::Task<void> VpnPlatformChannel::startVpn(std::string config, std::string splitMode,
                                            std::vector<std::string> splitPackages,
                                            std::vector<std::string> dnsServers, std::string engine,
                                            std::string ownerSlot, std::string homeLanProbe) {
  ui::Map args{{"config", std::move(config)},
               {"splitMode", std::move(splitMode)},
               {"splitPackages", textList(std::move(splitPackages))},
               {"dnsServers", textList(std::move(dnsServers))},
               {"engine", std::move(engine)},
               {"ownerSlot", std::move(ownerSlot)},
               {"homeLanProbe", std::move(homeLanProbe)}};
  return callVoid(methods_, "startVpn", std::move(args), Policy::raise);
}

// Raises like a start does and leaves it to the caller whether a failed stop matters: a disconnect
// passes the error on, a repair goes ahead regardless.
ui::Task<void> VpnPlatformChannel::stopVpn() {
  return callVoid(methods_, "stopVpn", {}, Policy::raise);
}

// A missing handler and a null answer both read as disconnected. A platform error raises, because
// then the state is unknown and not "disconnected".
ui::Task<VpnState> VpnPlatformChannel::getStatus() {
  return call(methods_, "getStatus", {}, Policy::missingDefault, VpnState::disconnected,
              [](const ui::Value& v) { return vpnStateFromText(textOr(v, "disconnected")); });
}

// Gives each listener the current status first and then the changes. The listener is attached to
// the events before the query goes out; the other way round, a change between the two would be
// lost.
ui::Stream<VpnState> VpnPlatformChannel::statusStream() {
  return ui::Stream<VpnState>([this](ui::StreamListener<VpnState> listener) {
    // Shared by the event callback, the pending query and the subscription handed out, which can
    // end in any order, hence the shared_ptr.
    struct Run {
      bool cancelled = false;
      bool eventSeen = false;
      ui::StreamListener<VpnState> listener;
    };
    auto run = std::make_shared<Run>(Run{false, false, std::move(listener)});
    auto events = statusEvents_.stream().listen(
        [run](const ui::Value& event) {
          // Marks any answer of the query still to come as outdated. If the query is out and
          // "connected" arrives first, a late "connecting" from the query must not be delivered
          // after it.
          run->eventSeen = true;
          // Goes through toText(), so an event of another kind is still turned into text, whereas
          // getStatus() raises on an answer that isn't text.
          if (run->listener.onData) run->listener.onData(vpnStateFromText(toText(event)));
        },
        [](std::exception_ptr) {});
    ui::runToEnd([this, run]() -> ui::Task<void> {
      VpnState state;
      try {
        state = co_await getStatus();
      } catch (...) {
        co_return;  // a failed query delivers nothing
      }
      // Checked after the wait, since the listener may have cancelled or received an event in the
      // meantime.
      if (!run->cancelled && !run->eventSeen && run->listener.onData) run->listener.onData(state);
    });
    // Cancelling detaches from the events at once, but the query can't be called back; the flag
    // makes its answer go nowhere.
    return ui::Subscription([run, events]() mutable {
      run->cancelled = true;
      events.cancel();
    });
  });
}

// Any failure reads as false, so a caller can't tell "not stopped by the user" from "could not
// find out".
ui::Task<bool> VpnPlatformChannel::isUserStopped() {
  return call(methods_, "isUserStopped", {}, Policy::anyDefault, false,
              [](const ui::Value& v) { return boolOr(v, false); });
}

// The answer is text in lines: the first is the switch, the second the owner's slot. "1\nslot-A"
// gives enabled with owner slot-A, "0\n" gives disabled with no owner, and anything after a second
// line break is ignored.
ui::Task<BootVpnState> VpnPlatformChannel::getBootVpn() {
  return call(methods_, "getBootVpn", {}, Policy::missingDefault, BootVpnState{},
              [](const ui::Value& v) {
                std::string text = textOr(v, "0");
                BootVpnState state;
                auto firstBreak = text.find('\n');
                // Without a line break, firstBreak is npos and the whole text is compared. Only
                // exactly "1" means enabled.
                state.enabled = text.substr(0, firstBreak) == "1";
                if (firstBreak != std::string::npos) {
                  auto rest = text.substr(firstBreak + 1);
                  auto owner = rest.substr(0, rest.find('\n'));
                  // An empty second line leaves the owner unset, so callers never see an empty
                  // slot id.
                  if (!owner.empty()) state.ownerSlot = owner;
                }
                return state;
              });
}

// Raises on failure, so the caller doesn't take the switch as set when it wasn't.
ui::Task<void> VpnPlatformChannel::setBootVpn(bool enabled) {
  return callVoid(methods_, "setBootVpn", ui::Map{{"enabled", enabled}}, Policy::raise);
}

// Null, empty text, a missing handler and a platform error all end as "no key". An answer that
// isn't text raises, as the policy covers channel errors only.
ui::Task<std::optional<std::string>> VpnPlatformChannel::getNetworkKey() {
  return call(methods_, "getNetworkKey", {}, Policy::missingOrErrorDefault,
              std::optional<std::string>(), nonEmptyText);
}

// Swallows every failure, so that writing a log line can't break the operation it reports on.
ui::Task<void> VpnPlatformChannel::appLog(std::string tag, std::string msg) {
  return callVoid(methods_, "appLog", ui::Map{{"tag", std::move(tag)}, {"msg", std::move(msg)}},
                  Policy::anyDefault);
}

ui::Task<void> VpnPlatformChannel::startSelfServer(std::string config, std::int64_t port) {
  return callVoid(methods_, "startSelfServer",
                  ui::Map{{"config", std::move(config)}, {"port", port}}, Policy::raise);
}

// A missing handler passes quietly here, unlike for the start. A platform error still raises,
// because the server may then be running on.
ui::Task<void> VpnPlatformChannel::stopSelfServer() {
  return callVoid(methods_, "stopSelfServer", {}, Policy::missingDefault);
}

// "stopped" also stands for a null answer and for a failed query, so it isn't proof that the
// server is down.
ui::Task<std::string> VpnPlatformChannel::selfServerStatus() {
  return call(methods_, "selfServerStatus", {}, Policy::missingOrErrorDefault,
              std::string("stopped"), [](const ui::Value& v) { return textOr(v, "stopped"); });
}

// An empty map means that no keys were made, whether the answer was null or the call failed. Check
// for that before using an entry.
ui::Task<std::map<std::string, std::string>> VpnPlatformChannel::selfServerGenKeys() {
  return call(methods_, "selfServerGenKeys", {}, Policy::missingOrErrorDefault,
              std::map<std::string, std::string>(), keyMap);
}

// Handles failures like the pair above: a failed start raises, and its stop passes when there is
// no handler.
ui::Task<void> VpnPlatformChannel::startSelfServerWg(std::string config, std::int64_t port,
                                                     std::string lan, std::string wgnet,
                                                     bool allowLan) {
  ui::Map args{{"config", std::move(config)},
               {"port", port},
               {"lan", std::move(lan)},
               {"wgnet", std::move(wgnet)},
               {"allowLan", allowLan}};
  return callVoid(methods_, "startSelfServerWg", std::move(args), Policy::raise);
}

ui::Task<void> VpnPlatformChannel::stopSelfServerWg() {
  return callVoid(methods_, "stopSelfServerWg", {}, Policy::missingDefault);
}

ui::Task<std::string> VpnPlatformChannel::selfServerWgStatus() {
  return call(methods_, "selfServerWgStatus", {}, Policy::missingOrErrorDefault,
              std::string("stopped"), [](const ui::Value& v) { return textOr(v, "stopped"); });
}

ui::Task<std::map<std::string, std::string>> VpnPlatformChannel::selfServerWgGenKeys() {
  return call(methods_, "selfServerWgGenKeys", {}, Policy::missingOrErrorDefault,
              std::map<std::string, std::string>(), keyMap);
}

// A line that isn't text is converted and not dropped, so the count and order of the lines match
// the answer. An answer that isn't a list raises.
ui::Task<std::vector<std::string>> VpnPlatformChannel::getLogs() {
  return call(methods_, "getLogs", {}, Policy::missingDefault, std::vector<std::string>(),
              [](const ui::Value& v) {
                std::vector<std::string> lines;
                if (v.isNull()) return lines;
                for (const auto& line : v.asList()) lines.push_back(toText(line));
                return lines;
              });
}

ui::Task<void> VpnPlatformChannel::clearLogs() {
  return callVoid(methods_, "clearLogs", {}, Policy::missingDefault);
}

// Never fails: a program that can't answer looks the same as one with no update.
ui::Task<std::string> VpnPlatformChannel::updateStatus() {
  return call(methods_, "updateStatus", {}, Policy::anyDefault, std::string("none"),
              [](const ui::Value& v) { return textOr(v, "none"); });
}

// The fallback is "error" here and not "none", so a call that failed or came back null isn't
// mistaken for a finished update. The caller has to look at the text, as nothing is thrown.
ui::Task<std::string> VpnPlatformChannel::applyUpdate(std::string path, std::string sha) {
  return call(methods_, "applyUpdate", ui::Map{{"path", std::move(path)}, {"sha", std::move(sha)}},
              Policy::anyDefault, std::string("error"),
              [](const ui::Value& v) { return textOr(v, "error"); });
}

ui::Task<AppVersion> VpnPlatformChannel::appVersion() {
  return call(methods_, "appVersion", {}, Policy::anyDefault, AppVersion{}, [](const ui::Value& v) {
    AppVersion version;
    if (v.isNull()) return version;
    const auto& map = v.asMap();
    const auto& code = member(map, "versionCode");
    // The code may arrive as a double, which asInt() isn't used for; one that yields no integer
    // reads as 0. A value of some other wrong kind throws, and then the whole default AppVersion
    // is returned, without the name even if that was fine.
    if (code.isDouble()) {
      version.code = truncatedInt64(code.asDouble()).value_or(0);
    } else if (!code.isNull()) {
      version.code = code.asInt();
    }
    version.name = textOr(member(map, "versionName"), "");
    return version;
  });
}

// This and the next few setters swallow every failure. Their completion doesn't show that the
// program took the setting over.
ui::Task<void> VpnPlatformChannel::scheduleAutoUpdate(bool enabled) {
  return callVoid(methods_, "scheduleAutoUpdate", ui::Map{{"enabled", enabled}},
                  Policy::anyDefault);
}

ui::Task<void> VpnPlatformChannel::setBetaChannel(bool beta) {
  return callVoid(methods_, "setBetaChannel", ui::Map{{"beta", beta}}, Policy::anyDefault);
}

ui::Task<void> VpnPlatformChannel::setLaunchMinimized(bool value) {
  return callVoid(methods_, "setLaunchMinimized", ui::Map{{"value", value}}, Policy::anyDefault);
}

ui::Task<void> VpnPlatformChannel::setLaunchOnBoot(bool value) {
  return callVoid(methods_, "setLaunchOnBoot", ui::Map{{"value", value}}, Policy::anyDefault);
}

ui::Task<void> VpnPlatformChannel::setShowNotification(bool value) {
  return callVoid(methods_, "setShowNotification", ui::Map{{"value", value}}, Policy::anyDefault);
}

// Tries "moveTaskToBack" first and uses moveToBackground() only when the platform has no such
// method. A platform error from the first call ends the attempt quietly, with no second try.
ui::Task<void> VpnPlatformChannel::returnToPreviousApp() {
  bool missing = false;
  try {
    co_await methods_.invoke("moveTaskToBack");
  } catch (const ui::MissingPluginException&) {
    // Only noted here, because C++ doesn't allow co_await inside a catch handler; the second call
    // has to wait until the handler is left.
    missing = true;
  } catch (const ui::PlatformException&) {
  }
  if (missing) co_await moveToBackground();
}

// Does nothing on a platform without this method either. A platform error raises, and then also
// comes out of returnToPreviousApp().
ui::Task<void> VpnPlatformChannel::moveToBackground() {
  return callVoid(methods_, "moveToBackground", {}, Policy::missingDefault);
}

// An empty text completes without any call, so callers needn't check for it themselves.
ui::Task<void> VpnPlatformChannel::notifySystemMessage(std::string text) {
  if (text.empty()) co_return;
  ui::Map args{{"text", std::move(text)}};
  co_await callVoid(methods_, "notifySystemMessage", std::move(args), Policy::anyDefault);
}

// The method on the channel is "showToast", not the name used here. Empty messages are dropped
// before the call.
ui::Task<void> VpnPlatformChannel::showNativeToast(std::string message) {
  if (message.empty()) co_return;
  ui::Map args{{"message", std::move(message)}};
  co_await callVoid(methods_, "showToast", std::move(args), Policy::missingOrErrorDefault);
}

// For the overlay setters only a missing handler passes quietly. A platform that has the method
// but fails raises, so callers have to expect that.
ui::Task<void> VpnPlatformChannel::setFloatingOverlay(bool enabled, ui::List targets,
                                                      std::int64_t accounts) {
  return callVoid(methods_, "setFloatingOverlay",
                  overlayArgs(enabled, std::move(targets), accounts), Policy::missingDefault);
}

ui::Task<void> VpnPlatformChannel::setFolderLauncherOverlay(bool enabled, ui::List targets,
                                                            std::int64_t accounts) {
  return callVoid(methods_, "setFolderLauncherOverlay",
                  overlayArgs(enabled, std::move(targets), accounts), Policy::missingDefault);
}

// This and the next three setters differ only in the method name; all of them send the same four
// keys.
ui::Task<void> VpnPlatformChannel::setScreenshotOverlay(bool enabled, ui::List targets,
                                                        std::int64_t accounts, std::string hint) {
  return callVoid(methods_, "setScreenshotOverlay",
                  captureOverlayArgs(enabled, std::move(targets), accounts, std::move(hint)),
                  Policy::missingDefault);
}

ui::Task<void> VpnPlatformChannel::setNotesOverlay(bool enabled, ui::List targets,
                                                   std::int64_t accounts, std::string hint) {
  return callVoid(methods_, "setNotesOverlay",
                  captureOverlayArgs(enabled, std::move(targets), accounts, std::move(hint)),
                  Policy::missingDefault);
}

ui::Task<void> VpnPlatformChannel::setVoiceOverlay(bool enabled, ui::List targets,
                                                   std::int64_t accounts, std::string hint) {
  return callVoid(methods_, "setVoiceOverlay",
                  captureOverlayArgs(enabled, std::move(targets), accounts, std::move(hint)),
                  Policy::missingDefault);
}

ui::Task<void> VpnPlatformChannel::setTextNoteOverlay(bool enabled, ui::List targets,
                                                      std::int64_t accounts, std::string hint) {
  return callVoid(methods_, "setTextNoteOverlay",
                  captureOverlayArgs(enabled, std::move(targets), accounts, std::move(hint)),
                  Policy::missingDefault);
}

ui::Task<void> VpnPlatformChannel::refreshRemoteFloatingOverlay() {
  return callVoid(methods_, "refreshRemoteFloatingOverlay", {}, Policy::missingDefault);
}

ui::Task<void> VpnPlatformChannel::setVoiceRecording(std::string clientId, bool recording) {
  return callVoid(methods_, "setVoiceRecording",
                  ui::Map{{"clientId", std::move(clientId)}, {"recording", recording}},
                  Policy::missingDefault);
}

ui::Task<void> VpnPlatformChannel::setTraySlots(ui::List slots, std::int64_t accounts,
                                                ui::Map strings) {
  ui::Map args{{"slots", std::move(slots)}, {"accounts", accounts}};
  // Left out when empty, so the receiver sees no "strings" key at all instead of an empty map.
  if (!strings.empty()) args.set("strings", std::move(strings));
  return callVoid(methods_, "setTraySlots", std::move(args), Policy::missingDefault);
}

ui::Task<bool> VpnPlatformChannel::consumeOverlayOpenedApp() {
  return call(methods_, "consumeOverlayOpenedApp", {}, Policy::missingOrErrorDefault, false,
              [](const ui::Value& v) { return boolOr(v, false); });
}

// Empty text reads as "no action pending", the same as null or a failed call.
ui::Task<std::optional<std::string>> VpnPlatformChannel::consumePendingOverlayAction() {
  return call(methods_, "consumePendingOverlayAction", {}, Policy::missingOrErrorDefault,
              std::optional<std::string>(), nonEmptyText);
}

// Every part is optional: a missing key leaves no files, an empty text or chooseFolder as false. A
// part of the wrong kind raises and nothing of the answer is delivered, since this policy covers
// channel errors only.
ui::Task<SharedItems> VpnPlatformChannel::consumePendingSharedItems() {
  return call(methods_, "consumePendingSharedItems", {}, Policy::missingOrErrorDefault,
              SharedItems{}, [](const ui::Value& v) {
                SharedItems items;
                if (v.isNull()) return items;
                const auto& map = v.asMap();
                const auto& files = member(map, "files");
                // A null has to be skipped before asList(), which expects a list; no files is a
                // normal case, for instance when only text was shared.
                if (!files.isNull()) {
                  for (const auto& f : files.asList()) items.files.push_back(toText(f));
                }
                items.text = textOr(member(map, "text"), "");
                items.chooseFolder = boolOr(member(map, "chooseFolder"), false);
                return items;
              });
}

// A blank name and any failure, even an answer that isn't text, end as "no name".
ui::Task<std::optional<std::string>> VpnPlatformChannel::getSystemUserName() {
  return call(methods_, "getSystemUserName", {}, Policy::anyDefault, std::optional<std::string>(),
              trimmedName);
}

ui::Task<std::optional<std::string>> VpnPlatformChannel::deviceFingerprint() {
  return call(methods_, "deviceFingerprint", {}, Policy::missingOrErrorDefault,
              std::optional<std::string>(), [](const ui::Value& v) -> std::optional<std::string> {
                // Only null means absent here. An empty text is passed on as a value, unlike with
                // nonEmptyText().
                if (v.isNull()) return std::nullopt;
                return v.asString();
              });
}

ui::Task<std::optional<std::string>> VpnPlatformChannel::getGoogleAccount() {
  return call(methods_, "getGoogleAccount", {}, Policy::anyDefault, std::optional<std::string>(),
              trimmedName);
}

ui::Task<bool> VpnPlatformChannel::isTv() {
  return call(methods_, "isTv", {}, Policy::missingOrErrorDefault, false,
              [](const ui::Value& v) { return boolOr(v, false); });
}

// One member of the wrong kind throws in the reader, and the policy then returns a default
// OemInfo, so members already read are given up too.
ui::Task<OemInfo> VpnPlatformChannel::oemInfo() {
  return call(methods_, "getOemInfo", {}, Policy::anyDefault, OemInfo{}, [](const ui::Value& v) {
    OemInfo info;
    if (v.isNull()) return info;
    const auto& map = v.asMap();
    info.aggressive = boolOr(member(map, "aggressive"), false);
    info.isMiui = boolOr(member(map, "isMiui"), false);
    info.manufacturer = textOr(member(map, "manufacturer"), "");
    return info;
  });
}

ui::Task<std::vector<InstalledApp>> VpnPlatformChannel::getInstalledApps(bool includeSystem) {
  return call(methods_, "getInstalledApps", ui::Map{{"includeSystem", includeSystem}},
              Policy::missingDefault, std::vector<InstalledApp>(), [](const ui::Value& v) {
                std::vector<InstalledApp> apps;
                if (v.isNull()) return apps;
                // An entry that isn't a map raises for the whole call, so the caller gets either
                // the full list or an error, never a shortened list.
                for (const auto& entry : v.asList())
                  apps.push_back(InstalledApp::fromMap(entry.asMap()));
                return apps;
              });
}

// Gives the text exactly as sent, even when empty; only null or a missing handler means there is
// no icon.
ui::Task<std::optional<std::string>> VpnPlatformChannel::getAppIcon(std::string packageName) {
  return call(methods_, "getAppIcon", ui::Map{{"packageName", std::move(packageName)}},
              Policy::missingDefault, std::optional<std::string>(),
              [](const ui::Value& v) -> std::optional<std::string> {
                if (v.isNull()) return std::nullopt;
                return v.asString();
              });
}

ui::Task<bool> VpnPlatformChannel::isMockRunning() {
  return call(methods_, "isMockRunning", {}, Policy::anyDefault, false,
              [](const ui::Value& v) { return boolOr(v, false); });
}

ui::Task<bool> VpnPlatformChannel::isMockLocationAvailable() {
  return call(methods_, "isMockLocationAvailable", {}, Policy::anyDefault, false,
              [](const ui::Value& v) { return boolOr(v, false); });
}

// False covers both a refusal and a failed call; the reason isn't passed on.
ui::Task<bool> VpnPlatformChannel::startMockLocation(double lat, double lng, std::string name) {
  return call(methods_, "startMockLocation",
              ui::Map{{"lat", lat}, {"lng", lng}, {"name", std::move(name)}}, Policy::anyDefault,
              false, [](const ui::Value& v) { return boolOr(v, false); });
}

// The default is true, the opposite of the other yes/no queries here. When the platform can't say,
// the app counts as exempt already, so a caller that asks the user only on false stays quiet.
ui::Task<bool> VpnPlatformChannel::isIgnoringBatteryOptimizations() {
  return call(methods_, "isIgnoringBatteryOptimizations", {}, Policy::anyDefault, true,
              [](const ui::Value& v) { return boolOr(v, true); });
}

ui::Task<void> VpnPlatformChannel::stopMockLocation() {
  return callVoid(methods_, "stopMockLocation", {}, Policy::anyDefault);
}

// Like the other calls below that open a screen or send a request, this one ignores every failure.
// Completion doesn't tell whether a screen appeared; where that matters, query the state again,
// for instance with isIgnoringBatteryOptimizations().
ui::Task<void> VpnPlatformChannel::openDevSettings() {
  return callVoid(methods_, "openDevSettings", {}, Policy::anyDefault);
}

ui::Task<void> VpnPlatformChannel::requestIgnoreBatteryOptimizations() {
  return callVoid(methods_, "requestIgnoreBatteryOptimizations", {}, Policy::anyDefault);
}

ui::Task<void> VpnPlatformChannel::openAppDetailsSettings() {
  return callVoid(methods_, "openAppDetailsSettings", {}, Policy::anyDefault);
}

ui::Task<void> VpnPlatformChannel::openAutostartSettings() {
  return callVoid(methods_, "openAutostartSettings", {}, Policy::anyDefault);
}

}  // namespace app
