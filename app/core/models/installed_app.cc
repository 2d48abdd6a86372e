/*
 * Reads installed applications from the platform's maps and sorts application ids into classes.
 * Reading is strict: a value of another kind is refused, not converted. The class tests work on
 * the id alone; the browser and home LAN tests lower it first, and the domestic test uses both of
 * them to rule ids out before it looks in the caller's set.
 */
#include "app/core/models/installed_app.h"

#include <algorithm>
#include <array>

#include "app/core/util/text.h"
#include "ui/channels/value.h"

namespace app {
namespace {

// Lower case here too, since the id is lowered before the comparison.
constexpr std::array<std::string_view, 2> kHomeLanClients = {"ru.quessa.vandry",
                                                             "ru.quessa.orvandel"};

// Lower case, so that the lowered id can be compared directly.
constexpr std::array<std::string_view, 30> kBrowsers = {
    "com.android.chrome",
    "com.chrome.beta",
    "com.chrome.dev",
    "com.chrome.canary",
    "com.yandex.browser",
    "com.yandex.browser.alpha",
    "com.yandex.browser.beta",
    "org.mozilla.firefox",
    "org.mozilla.focus",
    "org.mozilla.fenix",
    "com.opera.browser",
    "com.opera.mini.native",
    "com.opera.gx",
    "com.microsoft.emmx",
    "com.sec.android.app.sbrowser",
    "com.brave.browser",
    "com.duckduckgo.mobile.android",
    "com.kiwibrowser.browser",
    "com.vivaldi.browser",
    "com.ucmobile.intl",
    "mark.via.gp",
    "com.mi.globalbrowser",
    "com.mi.globalbrowser.mini",
    "com.heytap.browser",
    "com.huawei.browser",
    "com.qwant.liberty",
    "com.ecosia.android",
    "com.cloudmosa.puffinfree",
    "acr.browser.lightning",
    "org.torproject.torbrowser",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Returns a reference into `map`, so it must not outlive the map. A text under "uid" throws "key
// 'uid': expected int, got string"; an absent key says "got nothing".
const ui::Value& field(const ui::Map& map, std::string_view key, ui::Value::Kind kind) {
  const ui::Value* value = map.find(ui::Value(key));
  if (!value || value->kind() != kind) {
    throw ui::ValueKindError("key '" + std::string(key) + "': expected " + ui::kindName(kind) +
                             ", got " + (value ? ui::kindName(value->kind()) : "nothing"));
  }
  return *value;
}

}  // namespace

InstalledApp InstalledApp::fromMap(const ui::Map& map) {
  // Absent and null both pass; another value must be a boolean, though it is only checked and not
  // kept. This check comes first, so with several bad values the error names isSystem, then
  // packageName, appName and uid in that order.
  if (const ui::Value* isSystem = map.find(ui::Value("isSystem"));
      isSystem && !isSystem->isNull()) {
    field(map, "isSystem", ui::Value::Kind::kBool);
  }
  return InstalledApp{
      .packageName = field(map, "packageName", ui::Value::Kind::kString).asString(),
      .appName = field(map, "appName", ui::Value::Kind::kString).asString(),
      .uid = field(map, "uid", ui::Value::Kind::kInt).asInt(),
  };
}

bool isHomeLanClient(std::string_view id) { return contains(kHomeLanClients, asciiLowercase(id)); }

// The list is needed for ids without the word, such as com.android.chrome. The patterns catch
// unlisted ones: org.example.minibrowser by its ending, browser.example by "browser.".
// org.example.browsing fits none of them.
bool isBrowser(std::string_view id) {
  const std::string lowered = asciiLowercase(id);
  return contains(kBrowsers, lowered) || lowered.find(".browser") != std::string::npos ||
         lowered.ends_with("browser") || lowered.find("browser.") != std::string::npos;
}

bool detectRuApp(const std::set<std::string, std::less<>>& knownIds, std::string_view id) {
  // Checked before the set, so a browser or home LAN client stays out even when the set lists it.
  if (isBrowser(id) || isHomeLanClient(id)) return false;
  return knownIds.contains(id);
}

}  // namespace app
