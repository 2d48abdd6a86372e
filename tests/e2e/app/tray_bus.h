#pragma once

// The program's tray as a panel reads it over the session bus: the StatusNotifierItems that the
// watcher knows, their titles, their dbusmenu layouts, and clicks on their menu items.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gtk_harness.h"

namespace gtk_e2e {

// The texts in single quotes, in order.
inline std::vector<std::string> quoted(const std::string& text) {
  std::vector<std::string> found;
  for (auto at = text.find('\''); at != std::string::npos;) {
    auto end = text.find('\'', at + 1);
    if (end == std::string::npos) break;
    found.push_back(text.substr(at + 1, end - at - 1));
    at = text.find('\'', end + 1);
  }
  return found;
}

struct TrayItem {
  std::string owner;  // the bus name
  std::string id;
  std::string title;
  std::string menu;  // the dbusmenu object path
};

// Every registered item. The watcher knows the items' bus names only; the items sit under the
// library's folder of each one's bus tree.
inline std::vector<TrayItem> trayItems() {
  const std::string folder = "/org/ayatana/NotificationItem";
  std::vector<TrayItem> items;
  auto owners =
      quoted(run("gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path "
                 "/StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get "
                 "org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null"));
  std::sort(owners.begin(), owners.end());
  owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
  for (const auto& owner : owners) {
    auto tree = run("gdbus introspect --session --dest " + owner + " --object-path " + folder +
                    " 2>/dev/null");
    for (auto at = tree.find("node "); at != std::string::npos; at = tree.find("node ", at + 1)) {
      auto child = tree.substr(at + 5, tree.find(' ', at + 5) - at - 5);
      if (child.empty() || child[0] == '/') continue;
      auto get = [&](const char* property) {
        auto text = quoted(run("gdbus call --session --dest " + owner + " --object-path " + folder +
                               "/" + child +
                               " --method org.freedesktop.DBus.Properties.Get "
                               "org.kde.StatusNotifierItem " +
                               property + " 2>/dev/null"));
        return text.empty() ? std::string() : text.front();
      };
      items.push_back({owner, get("Id"), get("Title"), get("Menu")});
    }
  }
  return items;
}

// The item whose id begins with `prefix`.
inline std::optional<TrayItem> trayItem(const std::string& prefix) {
  for (auto& item : trayItems()) {
    if (item.id.rfind(prefix, 0) == 0) return item;
  }
  return std::nullopt;
}

// The menu as gdbus prints its layout.
inline std::string menuLayout(const TrayItem& item) {
  return run("gdbus call --session --dest " + item.owner + " --object-path " + item.menu +
             " --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' 2>/dev/null");
}

// The id of the menu entry labelled `label` in a layout; none when there is none.
inline std::optional<int> menuEntry(const std::string& layout, const std::string& label) {
  auto at = layout.find("'label': <'" + label + "'>");
  if (at == std::string::npos) return std::nullopt;
  auto open = layout.rfind("<(", at);
  if (open == std::string::npos) return std::nullopt;
  return std::atoi(layout.c_str() + open + 2);
}

// Clicks the entry as a panel does.
inline void clickMenuEntry(const TrayItem& item, int entry) {
  run("gdbus call --session --dest " + item.owner + " --object-path " + item.menu +
      " --method com.canonical.dbusmenu.Event -- " + std::to_string(entry) +
      " clicked '<0>' 0 2>/dev/null");
}

}  // namespace gtk_e2e
