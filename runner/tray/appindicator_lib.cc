/*
 * Fills one table of function pointers from whichever indicator library can be opened. load() has
 * to succeed before the pointers in api() are used.
 */
#include "runner/tray/appindicator_lib.h"

#include <dlfcn.h>

namespace appind {
namespace {

Api g_api;

// A missing symbol leaves a null pointer, which is how callers recognise an optional function.
template <typename F>
void lookUp(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
}

bool open() {
  void* lib = dlopen("libayatana-appindicator3.so.1", RTLD_NOW);
  if (!lib) lib = dlopen("libappindicator3.so.1", RTLD_NOW);
  if (!lib) return false;
  lookUp(lib, "app_indicator_new", g_api.indicatorNew);
  lookUp(lib, "app_indicator_set_status", g_api.setStatus);
  lookUp(lib, "app_indicator_set_menu", g_api.setMenu);
  lookUp(lib, "app_indicator_set_icon_full", g_api.setIconFull);
  lookUp(lib, "app_indicator_set_title", g_api.setTitle);
  lookUp(lib, "app_indicator_set_secondary_activate_target", g_api.setSecondaryActivateTarget);
  return g_api.indicatorNew && g_api.setStatus && g_api.setMenu && g_api.setIconFull;
}

}  // namespace

bool load() {
  // The static runs open() once; a failure is remembered too.
  static const bool loaded = open();
  return loaded;
}

const Api& api() { return g_api; }

}  // namespace appind
