// The camera window on a test source, and its error paths with dialogs answered by the test.

#include "runner/camera_capture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "runner/gtk_test_support.h"

namespace {

// Finds visible top-level windows with exactly this title. The camera window and its message
// dialogs share a title, so the flag chooses between them. Only the list is freed, as the widgets
// belong to GTK.
std::vector<GtkWidget*> toplevelsTitled(const char* title, bool dialogs) {
  std::vector<GtkWidget*> found;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && g_str_equal(t, title) && GTK_IS_MESSAGE_DIALOG(l->data) == dialogs &&
        gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found.push_back(GTK_WIDGET(l->data));
  }
  g_list_free(all);
  return found;
}

// Searches the widget and its descendants depth first and returns null when no button has the
// label. g_strcmp0 copes with buttons that have none.
GtkWidget* buttonLabelled(GtkWidget* widget, const char* label) {
  if (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0)
    return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next)
    found = buttonLabelled(GTK_WIDGET(l->data), label);
  g_list_free(children);
  return found;
}

// Gives each test a temporary folder and a timer that answers message dialogs. Without the timer,
// code waiting in a dialog would never return to the test.
class CameraWindow : public ::testing::Test {
 protected:
  std::vector<std::string> dialogTexts;
  guint dismisser = 0;
  gchar* dir = nullptr;

  void SetUp() override {
    dir = g_dir_make_tmp("camera-XXXXXX", nullptr);
    // The dialogs run their own loop: answer each one and remember its text.
    dismisser = g_timeout_add(
        50,
        [](gpointer self) -> gboolean {
          auto* t = static_cast<CameraWindow*>(self);
          // The dialog's nested loop serves this timer too, so it fires while the code under test
          // is still waiting.
          for (GtkWidget* d : toplevelsTitled("Камера", true)) {
            gchar* text = nullptr;
            g_object_get(d, "text", &text, nullptr);
            t->dialogTexts.push_back(text ? text : "");
            g_free(text);
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
          }
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  void TearDown() override {
    // Some tests end with the camera window open, such as the one with the empty folder; it goes
    // before its folder is removed.
    for (GtkWidget* w : toplevelsTitled("Камера", false)) gtk_widget_destroy(w);
    g_source_remove(dismisser);
    g_autofree gchar* cmd = g_strdup_printf("rm -rf '%s'", dir);
    ASSERT_EQ(system(cmd), 0);
    g_free(dir);
  }

  // Lists the "#notes" subfolder in directory order. A missing subfolder gives an empty list,
  // which is how a test sees that nothing was saved.
  std::vector<std::string> photos() {
    std::vector<std::string> names;
    GDir* d = g_dir_open((std::string(dir) + "/#notes").c_str(), 0, nullptr);
    if (!d) return names;
    while (const char* n = g_dir_read_name(d)) names.push_back(n);
    g_dir_close(d);
    return names;
  }

  // Presses "Снять" until the window closes after a saved frame.
  bool shootUntilSaved(GtkWidget* window) {
    // Nulls this function's own pointer when the window is destroyed, and the lambda sees that
    // through its reference.
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    return pumpUntil(
        [&] {
          // A press before the first frame only brings up a dialog, so each poll presses again.
          if (window) gtk_button_clicked(GTK_BUTTON(buttonLabelled(window, "Снять")));
          return window == nullptr;
        },
        10000);
  }
};

// The names are precise to the second. Two shots within the same second would collide, so the
// pattern also accepts " (2)" before the extension.
TEST_F(CameraWindow, SavesDecodableJpegsUnderStampNames) {
  for (int shot = 0; shot < 2; ++shot) {
    // GStreamer's test source replaces the camera; is-live makes it deliver frames in real time.
    skelvan_show_camera_capture_from(dir, "videotestsrc is-live=true");
    auto windows = toplevelsTitled("Камера", false);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(shootUntilSaved(windows[0]));
  }
  auto names = photos();
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& n : names) {
    EXPECT_TRUE(g_regex_match_simple("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d( \\(2\\))?\\.jpg$",
                                     n.c_str(), GRegexCompileFlags(0), GRegexMatchFlags(0)))
        << n;
    GError* error = nullptr;
    GdkPixbuf* image =
        gdk_pixbuf_new_from_file((std::string(dir) + "/#notes/" + n).c_str(), &error);
    ASSERT_TRUE(image) << n << ": " << (error ? error->message : "");
    EXPECT_GT(gdk_pixbuf_get_width(image), 0);
    g_object_unref(image);
  }
  // The one dialog tolerated is the answer to a press made before a frame was ready.
  for (const std::string& t : dialogTexts) EXPECT_EQ(t, "Кадр ещё не готов, попробуйте ещё раз");
}

TEST_F(CameraWindow, EmptyFolderRefusesEveryShot) {
  skelvan_show_camera_capture_from("", "videotestsrc is-live=true");
  GtkWidget* window = toplevelsTitled("Камера", false).at(0);
  ASSERT_TRUE(pumpUntil([&] {
    gtk_button_clicked(GTK_BUTTON(buttonLabelled(window, "Снять")));
    // Early presses may first report that no frame is ready, so the newest text is compared, not
    // the first.
    return !dialogTexts.empty() &&
           dialogTexts.back() == "Некуда сохранить кадр (папка аккаунта недоступна)";
  }));
  // A refused shot leaves the window open, unlike a saved one.
  EXPECT_EQ(toplevelsTitled("Камера", false).size(), 1u);
}

TEST_F(CameraWindow, MissingDeviceShowsTheErrorAndDisablesShooting) {
  if (g_file_test("/dev/video0", G_FILE_TEST_EXISTS)) GTEST_SKIP() << "a camera is present";
  skelvan_show_camera_capture(dir);
  ASSERT_TRUE(pumpUntil([&] { return !dialogTexts.empty(); }));
  const std::string& first = dialogTexts.front();
  // Either failure is accepted, because the message depends on how starting the camera fails.
  // rfind from position 0 tests for a prefix.
  EXPECT_TRUE(first == "Камера недоступна (нет устройства или занята)" ||
              first.rfind("Не удалось включить камеру", 0) == 0)
      << first;
  GtkWidget* window = toplevelsTitled("Камера", false).at(0);
  GtkWidget* shoot = buttonLabelled(window, "Снять");
  EXPECT_FALSE(gtk_widget_get_sensitive(shoot));
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  gtk_button_clicked(GTK_BUTTON(buttonLabelled(window, "Отмена")));
  // Cancelling destroys the window during the click itself, so no pumping is needed.
  EXPECT_EQ(window, nullptr);
  EXPECT_TRUE(photos().empty());
}

TEST_F(CameraWindow, UnparsableSourceShowsTheParserError) {
  skelvan_show_camera_capture_from(dir, "videotestsrc ! (");
  // Checked without pumping: the dialog was shown and answered before the call returned.
  ASSERT_FALSE(dialogTexts.empty());
  EXPECT_EQ(dialogTexts[0].rfind("Не удалось создать конвейер камеры:\n", 0), 0u) << dialogTexts[0];
  EXPECT_TRUE(toplevelsTitled("Камера", false).empty());
}

}  // namespace

int main(int argc, char** argv) {
  // Under Xvfb the automatic video sink would pick DirectFB or KMS, which crash or fail here.
  g_setenv("GST_PLUGIN_FEATURE_RANK", "dfbvideosink:NONE,kmssink:NONE", FALSE);
  // The variable is set first, as GStreamer reads it when it initializes; FALSE keeps a value
  // already in the environment.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
