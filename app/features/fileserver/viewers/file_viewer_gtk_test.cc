// The local file viewer drawn by the real GTK renderer: the text page of a file that cannot be
// read shows its Russian message, which tesseract reads off the screen.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>

#include "app/features/fileserver/viewers/file_viewer.h"
#include "app/features/providers/app_wide_providers.h"
#include "app/l10n/app_localizations_delegate.h"
#include "app/test_support/run_program.h"
#include "app/test_support/temp_dir.h"
#include "platform/secrets/testing/fake_secret_store.h"
#include "platform/settings/settings_store.h"
#include "ui/app/app.h"
#include "ui/gtk/inline_host.h"
#include "ui/router/router.h"
#include "ui/testing/fake_platform.h"
#include "ui/widgets/consumer.h"
#include "ui/widgets/element.h"

namespace app {
namespace {

// Searches depth first and returns the first scrolled window, or null. The child list is a fresh
// copy that must be freed, while the widgets in it still belong to their container.
GtkScrolledWindow* scrolledIn(GtkWidget* widget) {
  if (GTK_IS_SCROLLED_WINDOW(widget)) return GTK_SCROLLED_WINDOW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkScrolledWindow* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next) found = scrolledIn(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

TEST(FileViewerOnScreen, TheTextPageOfAFileGoneShowsWhyInRussian) {
  testing::TempDir dir("viewer-gtk");
  // An offscreen window draws into a surface of its own, from which the picture is taken later.
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* bin = gtk_event_box_new();
  gtk_widget_set_size_request(bin, 800, 600);
  gtk_container_add(GTK_CONTAINER(window), bin);
  gtk_widget_show_all(window);
  {
    // The block ends the host and everything built on it before the window that holds its widget
    // is destroyed.
    ui::gtk::InlineHost host(bin);
    ui::FakePlatform platform(host.loop());
    platform::FakeSecretStore secrets;
    platform::SettingsStore store(dir / "settings.json");
    // The stores live on the stack, so the shared pointers get deleters that do nothing. The
    // container is declared after them and is therefore destroyed first.
    ui::ProviderContainer container(std::vector<ui::Override>{
        platformMessengerProvider.overrideWithValue(&platform.messenger()),
        sharedPreferencesProvider.overrideWithValue(
            std::shared_ptr<platform::SettingsStore>(&store, [](auto*) {})),
        secretStoreProvider.overrideWithValue(
            std::shared_ptr<platform::SecretStore>(&secrets, [](auto*) {}))});
    // This file is never created, so the viewer's read is bound to fail.
    std::string path = (dir / "gone.txt").string();
    ui::Router router({.routes = {{"/", [path](ui::BuildContext&, const ui::RouteState&) {
                                     return FileViewer(
                                         {path}, 0,
                                         [](std::string) -> ui::Task<bool> { co_return false; });
                                   }}}});
    host.view().runApp(ui::make<ui::ProviderScope>(
        container,
        ui::App({.delegates = {std::make_shared<AppLocalizationsDelegate>()}, .router = &router})));

    // The read comes back from a worker.
    gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    // A scrolled window appears once the text page has replaced the spinner. Until then both loops
    // are turned by hand, for 20 seconds at the longest.
    while (!scrolledIn(window) && g_get_monotonic_time() < deadline) {
      // The condition is never true, so each call gives the loop its full 20 ms, in which a
      // worker's result can arrive.
      host.loop().runUntil([] { return false; }, std::chrono::milliseconds(20));
      host.settle();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    }
    ASSERT_NE(scrolledIn(window), nullptr);
    // Further rounds let layout and drawing catch up before the picture is taken.
    for (int i = 0; i < 20; ++i) {
      host.settle();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    }
    // The surface belongs to the window and is not released here.
    cairo_surface_t* shot = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(window));
    std::string png = (dir / "shot.png").string();
    ASSERT_EQ(cairo_surface_write_to_png(shot, png.c_str()), CAIRO_STATUS_SUCCESS);
    // Needs tesseract with its Russian data installed. It adds ".txt" to the output name, which is
    // why "ocr.txt" is opened below.
    ASSERT_EQ(testing::runProgram({"tesseract", png, (dir / "ocr").string(), "-l", "rus"}), 0);
    std::ifstream ocr(dir / "ocr.txt");
    std::string read(std::istreambuf_iterator<char>(ocr), {});
    // Only the middle of the message is compared, and a failure prints all the text that was
    // recognised.
    EXPECT_NE(read.find("прочитать файл"), std::string::npos) << read;
    // An empty app replaces the viewer while the stores and the container still exist.
    host.view().runApp(ui::make<ui::ProviderScope>(container, ui::App({})));
    host.settle();
  }
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace app

// LeakSanitizer calls this hook by name and ignores leaks whose stack passes through fontconfig.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// A main of its own is needed because GTK must be initialised before any test creates a widget.
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
