#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ui/gtk/html_view_module.h"

namespace {

bool webKitLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libwebkit2gtk") != std::string::npos;
}

// What went wrong, or null. Runs in a child process: LeakSanitizer's exit check crashes on the
// threads of WebKit's JavaScript engine, so the child leaves without it.
const char* openAndShowADocument() {
  if (!gtk_init_check(nullptr, nullptr)) return "no display";
  if (webKitLoaded()) return "WebKitGTK is linked into the program";
  const auto* module = ui::gtk::htmlViewModule();
  if (!module) return "the plug-in did not open";
  if (!webKitLoaded()) return "WebKitGTK did not come with the plug-in";
  if (module != ui::gtk::htmlViewModule()) return "the plug-in opened twice";

  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = module->create();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  if (std::string(G_OBJECT_TYPE_NAME(view)) != "WebKitWebView") return "not a web view";
  bool finished = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](GtkWidget*, int event, gpointer done) {
                     if (event == 3 /* WEBKIT_LOAD_FINISHED */) *static_cast<bool*>(done) = true;
                   }),
                   &finished);
  module->load(view, "<p>hi</p>");
  bool gaveUp = false;
  // A limit, not a wait: the load normally finishes in a few hundred milliseconds.
  g_timeout_add_seconds(
      30, +[](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, FALSE; },
      &gaveUp);
  while (!finished && !gaveUp) g_main_context_iteration(nullptr, TRUE);
  return finished ? nullptr : "the document did not finish loading";
}

TEST(HtmlViewModuleTest, WebKitComesInWithTheFirstHtmlViewAndLoadsItsDocument) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char* failure = openAndShowADocument();
    if (failure) std::fprintf(stderr, "%s\n", failure);
    std::fflush(stderr);
    _exit(failure ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the child's message above";
}

}  // namespace
