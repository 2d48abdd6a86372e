#pragma once

// libayatana-appindicator3 (else libappindicator3), opened at run time: the program must start
// on desktops that have neither.

#include <gtk/gtk.h>

namespace appind {

struct Api {
  GObject* (*indicatorNew)(const char* id, const char* iconName, int category) = nullptr;
  void (*setStatus)(GObject*, int status) = nullptr;
  void (*setMenu)(GObject*, GtkMenu*) = nullptr;
  void (*setIconFull)(GObject*, const char* iconName, const char* description) = nullptr;
  void (*setTitle)(GObject*, const char*) = nullptr;                   // optional
  void (*setSecondaryActivateTarget)(GObject*, GtkWidget*) = nullptr;  // optional
};

inline constexpr int kCategoryApplicationStatus = 0;
inline constexpr int kStatusPassive = 0;
inline constexpr int kStatusActive = 1;

// Opens the library once; true when the four required functions were found.
bool load();
const Api& api();

}  // namespace appind
