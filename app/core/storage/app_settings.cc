// The app's own settings in RoutingRepository: the per-slot floating buttons and launch
// behaviour, the global options, and the per-slot lists that drive the buttons and the tray.

#include <charconv>

#include "app/core/storage/routing_repository.h"
#include "app/core/storage/settings_keys.h"
#include "app/core/util/text.h"
#include "platform/json/json_writer.h"

namespace app {

namespace {

// The three flags that were once global, before they moved to every slot.
constexpr const char* kFormerlyGlobalFlags[] = {keys::kFloatingButton, keys::kRemoteFloatingButton,
                                                keys::kScreenshotButton};

// Reads the whole text as one number, or gives nullopt. The trim comes first because from_chars
// does not skip leading blanks, and comparing the end pointer rejects leftovers: " 40.5 " gives
// 40.5, while "12x" stops at the x and is refused.
std::optional<double> decimal(std::string_view text) {
  text = trimText(text);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// The slot's own label wins, then its e-mail. The result is empty when the slot has neither, and
// callers pass that on as it is.
std::string labelOf(const AccountSlot& slot) {
  return slot.label.empty() ? slot.email : slot.label;
}

}  // namespace

// ---- Per-slot flags ----

void RoutingRepository::ensureFloatingFlagsMigrated() {
  // Two guards: this member spares later calls the work within one instance, and the stored flag
  // stops a new instance from spreading the global values again.
  if (floatingFlagsMigrated_) return;
  floatingFlagsMigrated_ = true;
  if (boolOr(keys::kFloatingFlagsMigrated, false)) return;
  (void)store_.setBool(keys::kFloatingFlagsMigrated, true);
  // Only flags that were on are copied. An unset scoped flag already reads as false, so copying a
  // false would only add keys.
  std::vector<const char*> wereOn;
  for (const char* flag : kFormerlyGlobalFlags) {
    if (boolOr(flag, false)) wereOn.push_back(flag);
  }
  if (wereOn.empty()) return;
  for (const auto& slot : listAccountSlots()) {
    // The getters that lead here are synchronous, so the writes are started and not awaited; the
    // reads that follow rely on seeing the new values at once. For the legacy slot the scoped name
    // is the old global name itself, so that write just repeats true.
    for (const char* flag : wereOn) (void)store_.setBool(scopedKeyFor(flag, slot.clientId), true);
  }
}

// Reads one flag under the slot's own key name; a flag that was never stored counts as off. The
// per-slot button getters below all come through here.
bool RoutingRepository::slotFlag(std::string_view baseKey, std::string_view slotId) {
  return boolOr(scopedKeyFor(baseKey, slotId), false);
}

// Not a coroutine: the scoped key is built before this returns, so the two views have to be valid
// only during the call.
ui::Task<void> RoutingRepository::setSlotFlag(std::string_view baseKey, std::string_view slotId,
                                              bool on) {
  return store_.setBool(scopedKeyFor(baseKey, slotId), on);
}

bool RoutingRepository::getFloatingButton() {
  // getOrCreateClientId gives the id of the active slot. The forms without a slot argument
  // therefore act on whichever slot is active at the moment of the call, and leave the rest to the
  // ForSlot form.
  return getFloatingButtonForSlot(getOrCreateClientId());
}
bool RoutingRepository::getFloatingButtonForSlot(std::string_view slotId) {
  // Has to run before the read. Otherwise a slot other than the legacy one would still show off
  // for a button that was switched on while the flag was global.
  ensureFloatingFlagsMigrated();
  return slotFlag(keys::kFloatingButton, slotId);
}
ui::Task<void> RoutingRepository::setFloatingButton(bool on) {
  return setFloatingButtonForSlot(getOrCreateClientId(), on);
}
ui::Task<void> RoutingRepository::setFloatingButtonForSlot(std::string_view slotId, bool on) {
  return setSlotFlag(keys::kFloatingButton, slotId, on);
}

bool RoutingRepository::getRemoteFloatingButton() {
  return getRemoteFloatingButtonForSlot(getOrCreateClientId());
}
bool RoutingRepository::getRemoteFloatingButtonForSlot(std::string_view slotId) {
  ensureFloatingFlagsMigrated();
  return slotFlag(keys::kRemoteFloatingButton, slotId);
}
ui::Task<void> RoutingRepository::setRemoteFloatingButton(bool on) {
  return setRemoteFloatingButtonForSlot(getOrCreateClientId(), on);
}
ui::Task<void> RoutingRepository::setRemoteFloatingButtonForSlot(std::string_view slotId, bool on) {
  return setSlotFlag(keys::kRemoteFloatingButton, slotId, on);
}

bool RoutingRepository::getScreenshotButton() {
  return getScreenshotButtonForSlot(getOrCreateClientId());
}
bool RoutingRepository::getScreenshotButtonForSlot(std::string_view slotId) {
  ensureFloatingFlagsMigrated();
  return slotFlag(keys::kScreenshotButton, slotId);
}
ui::Task<void> RoutingRepository::setScreenshotButton(bool on) {
  return setScreenshotButtonForSlot(getOrCreateClientId(), on);
}
ui::Task<void> RoutingRepository::setScreenshotButtonForSlot(std::string_view slotId, bool on) {
  return setSlotFlag(keys::kScreenshotButton, slotId, on);
}

bool RoutingRepository::getNotesButton() { return getNotesButtonForSlot(getOrCreateClientId()); }
// This flag is not in kFormerlyGlobalFlags, so there is nothing to migrate before the read. The
// same goes for the voice, text note and photo buttons.
bool RoutingRepository::getNotesButtonForSlot(std::string_view slotId) {
  return slotFlag(keys::kNotesButton, slotId);
}
ui::Task<void> RoutingRepository::setNotesButton(bool on) {
  return setNotesButtonForSlot(getOrCreateClientId(), on);
}
ui::Task<void> RoutingRepository::setNotesButtonForSlot(std::string_view slotId, bool on) {
  return setSlotFlag(keys::kNotesButton, slotId, on);
}

bool RoutingRepository::getVoiceButton() { return getVoiceButtonForSlot(getOrCreateClientId()); }
bool RoutingRepository::getVoiceButtonForSlot(std::string_view slotId) {
  return slotFlag(keys::kVoiceButton, slotId);
}
ui::Task<void> RoutingRepository::setVoiceButton(bool on) {
  return setVoiceButtonForSlot(getOrCreateClientId(), on);
}
ui::Task<void> RoutingRepository::setVoiceButtonForSlot(std::string_view slotId, bool on) {
  return setSlotFlag(keys::kVoiceButton, slotId, on);
}

bool RoutingRepository::getTextNoteButton() {
  return getTextNoteButtonForSlot(getOrCreateClientId());
}
bool RoutingRepository::getTextNoteButtonForSlot(std::string_view slotId) {
  return slotFlag(keys::kTextNoteButton, slotId);
}
ui::Task<void> RoutingRepository::setTextNoteButton(bool on) {
  return setTextNoteButtonForSlot(getOrCreateClientId(), on);
}
ui::Task<void> RoutingRepository::setTextNoteButtonForSlot(std::string_view slotId, bool on) {
  return setSlotFlag(keys::kTextNoteButton, slotId, on);
}

bool RoutingRepository::getPhotoButton() { return getPhotoButtonForSlot(getOrCreateClientId()); }
bool RoutingRepository::getPhotoButtonForSlot(std::string_view slotId) {
  return slotFlag(keys::kPhotoButton, slotId);
}

// ---- Launch and remote access ----

bool RoutingRepository::getAutoConnectOnLaunch() {
  return slotFlag(keys::kAutoConnectOnLaunch, getOrCreateClientId());
}

// Leaves the active slot as the only one that connects at launch and returns the slots it switched
// off, in list order, so that a caller can name them.
ui::Task<std::vector<std::string>> RoutingRepository::enableAutoConnectOnLaunchExclusive() {
  // Taken once, before the first suspension, so a switch of the active slot while a write is
  // pending doesn't change which slot ends up on.
  const std::string active = getOrCreateClientId();
  std::vector<std::string> turnedOff;
  for (const auto& slot : listAccountSlots()) {
    // Slots that are already off are neither written again nor reported.
    if (slot.clientId == active || !slotFlag(keys::kAutoConnectOnLaunch, slot.clientId)) continue;
    co_await setSlotFlag(keys::kAutoConnectOnLaunch, slot.clientId, false);
    auto email = trimText(slot.email);
    turnedOff.push_back(email.empty() ? slot.clientId : std::string(email));
  }
  // Comes last on purpose: if switching another slot off throws, this line isn't reached, and the
  // active slot isn't turned on beside one that is still on.
  co_await setSlotFlag(keys::kAutoConnectOnLaunch, active, true);
  co_return turnedOff;
}

// Takes no value because it only switches the active slot off. Switching on goes through
// enableAutoConnectOnLaunchExclusive, which also clears the other slots.
ui::Task<void> RoutingRepository::setAutoConnectOnLaunch() {
  return setSlotFlag(keys::kAutoConnectOnLaunch, getOrCreateClientId(), false);
}

bool RoutingRepository::getRemoteAccessAutoStart() {
  return getRemoteAccessAutoStartForSlot(getOrCreateClientId());
}
bool RoutingRepository::getRemoteAccessAutoStartForSlot(std::string_view slotId) {
  return slotFlag(keys::kRemoteAccessAutostart, slotId);
}
ui::Task<void> RoutingRepository::setRemoteAccessAutoStart(bool on) {
  return setSlotFlag(keys::kRemoteAccessAutostart, getOrCreateClientId(), on);
}

// Only ever writes false. The id is taken by value because this is a coroutine: the copy lives in
// its frame, while a view could dangle if the caller's string went away during the wait.
ui::Task<void> RoutingRepository::setRemoteAccessAutoStartForSlot(std::string slotId) {
  // Its callers are tearing a slot's remote access down and go on whatever happens here; the
  // store reports its own failures.
  try {
    co_await setSlotFlag(keys::kRemoteAccessAutostart, slotId, false);
  } catch (const std::exception&) {
  }
}

// ---- Global values ----

bool RoutingRepository::getLaunchMinimized() { return boolOr(keys::kLaunchMinimized, false); }
ui::Task<void> RoutingRepository::setLaunchMinimized(bool on) {
  return store_.setBool(keys::kLaunchMinimized, on);
}
bool RoutingRepository::getLaunchOnBoot() { return boolOr(keys::kLaunchOnBoot, false); }
ui::Task<void> RoutingRepository::setLaunchOnBoot(bool on) {
  return store_.setBool(keys::kLaunchOnBoot, on);
}
// On unless it was switched off, unlike the other global flags here, which are off until something
// is stored.
bool RoutingRepository::getShowNotification() { return boolOr(keys::kShowNotification, true); }
ui::Task<void> RoutingRepository::setShowNotification(bool on) {
  return store_.setBool(keys::kShowNotification, on);
}
bool RoutingRepository::getAutostartSeeded() { return boolOr(keys::kAutostartSeeded, false); }
// Goes one way: the flag can be set here but not cleared.
ui::Task<void> RoutingRepository::setAutostartSeeded() {
  return store_.setBool(keys::kAutostartSeeded, true);
}
bool RoutingRepository::isAutoUpdateEnabled() { return boolOr(keys::kAutoUpdate, false); }
ui::Task<void> RoutingRepository::setAutoUpdateEnabled(bool on) {
  return store_.setBool(keys::kAutoUpdate, on);
}
bool RoutingRepository::isBetaChannel() { return boolOr(keys::kBetaChannel, false); }
ui::Task<void> RoutingRepository::setBetaChannel(bool on) {
  return store_.setBool(keys::kBetaChannel, on);
}

std::string RoutingRepository::getThemeMode() { return stringOr(keys::kThemeMode, "system"); }
ui::Task<void> RoutingRepository::setThemeMode(std::string mode) {
  // "system" is what getThemeMode returns when the key is missing, so choosing it removes the key
  // instead of storing the default.
  if (mode == "system") return store_.remove(keys::kThemeMode);
  return store_.setString(keys::kThemeMode, std::move(mode));
}

std::optional<std::string> RoutingRepository::getAppLocale() {
  return store_.getString(keys::kLocale);
}
// nullopt removes the key, after which getAppLocale gives nullopt again, meaning that no language
// has been chosen.
ui::Task<void> RoutingRepository::setAppLocale(std::optional<std::string> languageCode) {
  return setOrRemove(keys::kLocale, std::move(languageCode));
}

std::string RoutingRepository::pasteTextFormat() { return stringOr(keys::kPasteTextFormat, "txt"); }
ui::Task<void> RoutingRepository::setPasteTextFormat(std::string format) {
  return store_.setString(keys::kPasteTextFormat, std::move(format));
}
std::string RoutingRepository::pasteImageFormat() {
  return stringOr(keys::kPasteImageFormat, "jpg");
}
ui::Task<void> RoutingRepository::setPasteImageFormat(std::string format) {
  return store_.setString(keys::kPasteImageFormat, std::move(format));
}
std::string RoutingRepository::photoFit() { return stringOr(keys::kPhotoFit, "fit"); }
ui::Task<void> RoutingRepository::setPhotoFit(std::string fit) {
  return store_.setString(keys::kPhotoFit, std::move(fit));
}

std::optional<std::pair<double, double>> RoutingRepository::getInAppOverlayPos() {
  auto stored = store_.getStringList(keys::kOverlayPos);
  // A position is usable only as a pair. A missing list, or one with fewer or more than two
  // entries, counts as no position.
  if (!stored || stored->size() != 2) return std::nullopt;
  auto x = decimal((*stored)[0]);
  auto y = decimal((*stored)[1]);
  // One unreadable coordinate discards both, so {"1", "x"} gives nullopt and never half a
  // position.
  if (!x || !y) return std::nullopt;
  return std::pair(*x, *y);
}
ui::Task<void> RoutingRepository::setInAppOverlayPos(double x, double y) {
  // The numbers are stored as text in a form that decimal reads back: 12 becomes "12.0" and 40.5
  // stays "40.5".
  return store_.setStringList(keys::kOverlayPos,
                              {platform::doubleText(x), platform::doubleText(y)});
}

bool RoutingRepository::getDataNoticeSeen() { return boolOr(keys::kDataNoticeSeen, false); }
ui::Task<void> RoutingRepository::setDataNoticeSeen() {
  return store_.setBool(keys::kDataNoticeSeen, true);
}

std::int64_t RoutingRepository::getNotifiedSystemMessageId() {
  // Gives 0 when nothing is stored, so a caller can't tell a stored 0 from a missing value.
  return store_.getInt(keys::kNotifiedSystemMessageId).value_or(0);
}
ui::Task<void> RoutingRepository::setNotifiedSystemMessageId(std::int64_t id) {
  return store_.setInt(keys::kNotifiedSystemMessageId, id);
}

std::string RoutingRepository::getDefaultCameraName() {
  return stringOr(keys::kCameraDefaultName, "");
}
ui::Task<void> RoutingRepository::setDefaultCameraName(std::string name) {
  // The getter returns an empty string for a missing key, so an empty name can be expressed by
  // removing it.
  if (name.empty()) return store_.remove(keys::kCameraDefaultName);
  return store_.setString(keys::kCameraDefaultName, std::move(name));
}

ui::Task<void> RoutingRepository::setLastShareDir(std::string dir) {
  // A blank path is ignored and the folder remembered before stays. The trim serves only this
  // test: " /home/me/in " is stored with its blanks.
  if (trimText(dir).empty()) co_return;
  co_await store_.setString(keys::kLastShareDir, std::move(dir));
}

std::string RoutingRepository::getButtonsPlace() { return stringOr(keys::kButtonsPlace, "both"); }
// Only "tray" rules the floating buttons out. The default "both" and any other stored text allow
// them.
bool RoutingRepository::floatingButtonsAllowed() { return getButtonsPlace() != "tray"; }

// ---- Lists built from the slots ----

std::vector<ui::Map> RoutingRepository::vpnFloatingSlots() {
  auto owner = getVpnOwnerSlot();
  auto slots = listAccountSlots();
  std::vector<ui::Map> result;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& id = slots[i].clientId;
    if (!getFloatingButtonForSlot(id)) continue;
    // The number is the slot's place in the full list, counted from 1, and not its place in this
    // result. With the button on for the second and third slot only, the entries carry 2 and 3.
    // When no slot owns the VPN, the comparison gives false for each entry.
    result.push_back({{"n", i + 1}, {"clientId", id}, {"owner", owner == id}});
  }
  return result;
}

std::vector<ui::Map> RoutingRepository::remoteFloatingSlots() {
  auto slots = listAccountSlots();
  std::vector<ui::Map> result;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& id = slots[i].clientId;
    if (!getRemoteFloatingButtonForSlot(id)) continue;
    // The path may be empty here: a slot without a folder is still listed, in contrast to
    // targetsFor.
    result.push_back({{"n", i + 1}, {"clientId", id}, {"path", fileServerRoot(id)}});
  }
  return result;
}

// Builds the list for buttons that write files, so a slot needs both the flag and a folder. The
// flag is read straight through slotFlag, which means that a caller whose flag was once global has
// to run the migration first.
std::vector<ui::Map> RoutingRepository::targetsFor(std::string_view baseKey) {
  auto slots = listAccountSlots();
  std::vector<ui::Map> result;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& id = slots[i].clientId;
    auto root = fileServerRoot(id);
    if (!slotFlag(baseKey, id) || root.empty()) continue;
    result.push_back(
        {{"n", i + 1}, {"path", std::move(root)}, {"clientId", id}, {"label", labelOf(slots[i])}});
  }
  return result;
}

std::vector<ui::Map> RoutingRepository::screenshotTargetsByAccount() {
  // targetsFor doesn't go through getScreenshotButtonForSlot, so the migration has to be started
  // here.
  ensureFloatingFlagsMigrated();
  auto targets = targetsFor(keys::kScreenshotButton);
  // Fallback for an active slot that has the button on but no folder of its own: it gets the
  // folder under the bare key, which is the legacy slot's. It applies only when no slot qualified,
  // and the entry has the fixed number 1 and no label, whatever the slot's place in the list.
  if (targets.empty() && getScreenshotButton()) {
    if (auto root = stringOr(keys::kFsRoot, ""); !root.empty()) {
      targets.push_back(
          {{"n", 1}, {"path", root}, {"clientId", getOrCreateClientId()}, {"label", ""}});
    }
  }
  return targets;
}

std::vector<ui::Map> RoutingRepository::notesTargetsByAccount() {
  return targetsFor(keys::kNotesButton);
}
std::vector<ui::Map> RoutingRepository::voiceTargetsByAccount() {
  return targetsFor(keys::kVoiceButton);
}
std::vector<ui::Map> RoutingRepository::textNoteTargetsByAccount() {
  return targetsFor(keys::kTextNoteButton);
}

std::vector<ui::Map> RoutingRepository::macUtilsTraySlots() {
  auto owner = getVpnOwnerSlot();
  auto slots = listAccountSlots();
  std::vector<ui::Map> result;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& id = slots[i].clientId;
    // Each slot gets an entry, whatever its flags say. Sync counts as on until it is stored as
    // off, so it is read with a default of true instead of through slotFlag. "syncing" is a fixed
    // false; the store isn't asked for it.
    result.push_back({{"n", i + 1},
                      {"clientId", id},
                      {"label", labelOf(slots[i])},
                      {"vpnOwner", owner == id},
                      {"fsRunning", slotFlag(keys::kFsRunning, id)},
                      {"fsRemote", slotFlag(keys::kFsRemoteEnabled, id)},
                      {"syncEnabled", boolOr(scopedKeyFor(keys::kFsSyncDevices, id), true)},
                      {"syncing", false}});
  }
  return result;
}

}  // namespace app
