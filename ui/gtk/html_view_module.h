#pragma once

// The web view of HTML documents lives in a plug-in of its own, opened the first time an HTML
// view is made: WebKitGTK's libraries and its memory stay out of the program until then.

#include <gtk/gtk.h>

extern "C" {
// A web view with scripts off whose only navigation is the document given to it.
GtkWidget* skelvan_html_view_new();
void skelvan_html_view_load(GtkWidget* view, const char* document);
}

namespace ui::gtk {

struct HtmlViewModule {
  decltype(&skelvan_html_view_new) create;
  decltype(&skelvan_html_view_load) load;
};

// Opens the plug-in on first use; null (and a warning) when it cannot be opened.
const HtmlViewModule* htmlViewModule();

}  // namespace ui::gtk
