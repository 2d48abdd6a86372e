/*
 * Checks the HTML view plug-in against real WebKitGTK: that it is loaded only on demand, and that
 * a page can show its content without reaching a server. Each test body runs in a forked child and
 * returns null or a message, which the child prints and turns into its exit status for the parent
 * to check. A fresh process matters because the plug-in, once opened, stays loaded. GTK is
 * therefore initialized only in the children.
 */
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ui/gtk/html_view_module.h"

namespace {

bool webKitLoaded() {
  // Linux lists each mapped library here with its path, so this sees WebKitGTK whether it was
  // linked in or opened later.
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libwebkit2gtk") != std::string::npos;
}

// Turns the main loop until `done` or the limit.
template <class F>
bool turnUntil(F done, int seconds) {
  bool gaveUp = false;
  // The loop below blocks until some source is ready, so this timeout is also what wakes it when
  // nothing else happens. The callback sets the flag and returns FALSE, which removes the source.
  guint limit = g_timeout_add_seconds(
      seconds, +[](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, FALSE; },
      &gaveUp);
  while (!done() && !gaveUp) g_main_context_iteration(nullptr, TRUE);
  // A timeout that fired has removed itself. One that has not must go now, since it points to a
  // local variable.
  if (!gaveUp) g_source_remove(limit);
  // Asked again, so that a condition met in the very last turn still counts as success.
  return done();
}

// What went wrong, or null. Runs in a child process: LeakSanitizer's exit check crashes on the
// threads of WebKit's JavaScript engine, so the child leaves without it.
const char* openAndShowADocument() {
  if (!gtk_init_check(nullptr, nullptr)) return "no display";
  // Must come before the first htmlViewModule() call, which is what brings WebKitGTK in.
  if (webKitLoaded()) return "WebKitGTK is linked into the program";
  const auto* module = ui::gtk::htmlViewModule();
  if (!module) return "the plug-in did not open";
  if (!webKitLoaded()) return "WebKitGTK did not come with the plug-in";
  if (module != ui::gtk::htmlViewModule()) return "the plug-in opened twice";

  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* view = module->create();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  // Compared by type name, so the test needs neither WebKit's headers nor a link to its library.
  if (std::string(G_OBJECT_TYPE_NAME(view)) != "WebKitWebView") return "not a web view";
  bool finished = false;
  // Connected before the load starts, so the finish cannot be missed. The event is taken as a
  // plain int for want of WebKit's enum.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](GtkWidget*, int event, gpointer done) {
                     if (event == 3 /* WEBKIT_LOAD_FINISHED */) *static_cast<bool*>(done) = true;
                   }),
                   &finished);
  module->load(view, "<p>hi</p>");
  // A limit, not a wait: the load normally finishes in a few hundred milliseconds.
  return turnUntil([&] { return finished; }, 30) ? nullptr : "the document did not finish loading";
}

// A 1×1 red picture.
constexpr const char* kRedPng =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";

// What went wrong, or null: a document that names a loopback server in every way a page can
// reach one shows its text and its data: picture while the server hears nothing.
const char* showAHostileDocument() {
  if (!gtk_init_check(nullptr, nullptr)) return "no display";
  // Non-blocking, so that the count at the end can empty the queue without waiting for a
  // connection that never comes.
  int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at zero, so the system picks a free one and getsockname() writes it back for
  // the URLs. Nothing accepts while the page runs; the kernel completes connections and holds them
  // in the backlog until they are counted.
  if (bind(server, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(server, 16) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "no loopback server";
  }
  const std::string at = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  // Stylesheet, refresh, import, background, image, frame and script each try the server on their
  // own, without a click.
  std::string document = "<html><head><link rel=stylesheet href='" + at + "/s.css'>";
  document += "<meta http-equiv=refresh content='0;url=" + at + "/refresh'>";
  document += "<style>@import url('" + at + "/i.css');";
  document += "body{margin:0;background:url('" + at + "/b.png')}</style></head><body>";
  document += "<img src='" + at + "/i.png'><iframe src='" + at + "/f.html'></iframe>";
  document += "<script>fetch('" + at + "/fetch'); location='" + at + "/script';</script>";
  // Fixed at the top left and 120 pixels square, so its place does not depend on what becomes of
  // the other elements, and the pixel at 60,60 falls in its middle.
  document += "<img src='" + std::string(kRedPng) +
              "' style='position:absolute;left:0;top:0;width:120px;height:120px'>";
  document += "<h1 style='position:absolute;left:10px;top:140px;font:bold 40px sans-serif'>";
  document += "Quarterly report</h1><a href='" + at + "/link'>link</a></body></html>";

  const auto* module = ui::gtk::htmlViewModule();
  if (!module) return "the plug-in did not open";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 300);
  GtkWidget* view = module->create();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  bool finished = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](GtkWidget*, int event, gpointer done) {
                     if (event == 3 /* WEBKIT_LOAD_FINISHED */) *static_cast<bool*>(done) = true;
                   }),
                   &finished);
  module->load(view, document.c_str());
  if (!turnUntil([&] { return finished; }, 30)) return "the document did not finish loading";

  // WebKit is the plug-in's; its snapshot call is reached the same way.
  void* webkit = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_NOLOAD);
  using Snapshot = void (*)(GtkWidget*, int, int, GCancellable*, GAsyncReadyCallback, gpointer);
  using Finish = cairo_surface_t* (*)(GtkWidget*, GAsyncResult*, GError**);
  // The plug-in was opened with RTLD_LOCAL, which keeps the symbols it brings out of the global
  // scope, so they are looked up through a handle to the library. RTLD_NOLOAD gives that handle
  // only if the library is already in the process.
  auto snapshot = reinterpret_cast<Snapshot>(dlsym(webkit, "webkit_web_view_get_snapshot"));
  auto finish = reinterpret_cast<Finish>(dlsym(webkit, "webkit_web_view_get_snapshot_finish"));
  if (!snapshot || !finish) return "no snapshot call";
  struct Shot {
    Finish finish;
    cairo_surface_t* surface = nullptr;
    bool done = false;
  } shot{finish};
  // Also the time a refresh or a late request would need to show up.
  bool settled = false;
  g_timeout_add(
      1500, +[](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, FALSE; },
      &settled);
  // Waits the full 1.5 seconds, since nothing else sets the flag; the 10 seconds are only a limit.
  turnUntil([&] { return settled; }, 10);
  snapshot(
      view, 0 /* visible region */, 0, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        // On failure the surface is null, but done is set all the same, so the wait ends at once
        // and the result is reported as no snapshot.
        s->surface = s->finish(GTK_WIDGET(source), result, nullptr);
        s->done = true;
      },
      &shot);
  if (!turnUntil([&] { return shot.done; }, 20) || !shot.surface) return "no snapshot";
  // Drawing still pending must reach the memory before the pixels are read directly.
  cairo_surface_flush(shot.surface);
  const unsigned char* data = cairo_image_surface_get_data(shot.surface);
  int stride = cairo_image_surface_get_stride(shot.surface);
  // Row 60, column 60, at four bytes a pixel. Rows are stepped by the stride, which may be wider
  // than the picture.
  std::uint32_t pixel = *reinterpret_cast<const std::uint32_t*>(data + 60 * stride + 60 * 4);
  // The text as a reader sees it.
  char folder[] = "/tmp/html-view-shot-XXXXXX";
  // mkdtemp() fills in the X's in place, so folder holds the real name when it is removed below.
  const std::string png = std::string(mkdtemp(folder)) + "/shot.png";
  cairo_surface_write_to_png(shot.surface, png.c_str());
  cairo_surface_destroy(shot.surface);
  char* read = nullptr;
  const char* argv[] = {"tesseract", png.c_str(), "stdout", nullptr};
  // True only says that the program was started; whether it read anything is judged by its output.
  bool ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                          nullptr, &read, nullptr, nullptr, nullptr);
  const bool readable =
      ran && read && std::string(read).find("Quarterly report") != std::string::npos;
  if (!readable) std::fprintf(stderr, "tesseract read: %s\n", read ? read : "(nothing)");
  g_free(read);
  std::remove(png.c_str());
  std::remove(folder);
  if (!readable) return "the text is not readable on screen";
  // The mask drops the alpha byte and leaves red, green and blue, so pure red is 0xFF0000 whatever
  // the alpha.
  if ((pixel & 0xFFFFFF) != 0xFF0000) {
    std::fprintf(stderr, "pixel %08x\n", pixel);
    return "the data: picture is not on screen";
  }
  int heard = 0;
  while (int client = accept(server, nullptr, nullptr)) {
    // The queue is empty: accept() on a non-blocking socket returns -1 rather than waiting.
    if (client < 0) break;
    ++heard;
    close(client);
  }
  close(server);
  if (heard > 0) return "the loopback server was asked";
  return nullptr;
}

// Runs the body in a copy of this process and passes only if the child exits by itself with status
// 0, so a crash in WebKit or GTK fails the test without taking the test program down.
void inAChild(const char* (*body)()) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char* failure = body();
    if (failure) std::fprintf(stderr, "%s\n", failure);
    // _exit() does not flush stdio buffers, so the message is pushed out first.
    std::fflush(stderr);
    _exit(failure ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so WIFEXITED is checked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the child's message above";
}

TEST(HtmlViewModuleTest, WebKitComesInWithTheFirstHtmlViewAndLoadsItsDocument) {
  inAChild(openAndShowADocument);
}

TEST(HtmlViewModuleTest, APageReachesNoServerAndShowsItsTextAndDataPictures) {
  inAChild(showAHostileDocument);
}

}  // namespace
