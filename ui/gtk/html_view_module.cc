#include "ui/gtk/html_view_module.h"

#include <dlfcn.h>

#include "ui/gtk/beside_program.h"

namespace ui::gtk {

const HtmlViewModule* htmlViewModule() {
  static const HtmlViewModule* module = []() -> const HtmlViewModule* {
    // In the program's "lib" folder, as installed, so no build path is compiled in. Never
    // closed: WebKitGTK cannot be unloaded from a running process.
    void* handle = dlopen(besideProgram("lib/libskelvan_html_view.so").c_str(),
                          RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    auto* create = handle ? reinterpret_cast<decltype(&skelvan_html_view_new)>(
                                dlsym(handle, "skelvan_html_view_new"))
                          : nullptr;
    auto* load = handle ? reinterpret_cast<decltype(&skelvan_html_view_load)>(
                              dlsym(handle, "skelvan_html_view_load"))
                        : nullptr;
    if (!create || !load) {
      g_warning("HTML views stay empty: %s", dlerror());
      return nullptr;
    }
    return new HtmlViewModule{create, load};
  }();
  return module;
}

}  // namespace ui::gtk
