// The file dialog driven by keys under Xvfb, as fast as a script types them: a path typed into
// the location field (Ctrl+L) is the answer, Escape answers none, and GTK complains of nothing.

#include "runner/plugins/file_chooser/file_chooser_plugin.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ui/gtk/glib_complaints.h"

// Last: X11 defines macros (None) that other headers use as names.
#include <gdk/gdkx.h>

namespace runner {
namespace {

namespace fs = std::filesystem;

void spin(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(2000);
  }
}

GtkWidget* shownDialog() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(all);
  return found;
}

// The dialog's list of files.
GtkWidget* fileList(GtkWidget* widget) {
  if (GTK_IS_TREE_VIEW(widget)) return widget;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c && !found; c = c->next) found = fileList(GTK_WIDGET(c->data));
    g_list_free(children);
  }
  return found;
}

class FileChooserPluginTest : public ::testing::Test {
 protected:
  FileChooserPluginTest() {
    // Letters the location field takes without Shift.
    dir_ = fs::temp_directory_path() / ("skelvan-chooser-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "wg.conf") << "[Interface]\n";
    std::ofstream(dir_ / "a.txt") << "a\n";
    std::ofstream(dir_ / "b.txt") << "b\n";
    fs::create_directories(dir_ / "photos");
  }
  ~FileChooserPluginTest() override {
    fs::remove_all(dir_);
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(ui::gtk::glibComplaints(), "") << "GLib or GTK complained";
    ui::gtk::glibComplaints().clear();
  }

  // Opens the dialog and waits until it shows.
  GtkWidget* open(const std::string& method = "openFile",
                  ui::Map args = ui::Map{{"title", "Pick"}}) {
    answer_.reset();
    plugin_.handle({method, ui::Value(std::move(args))},
                   [this](ui::Bytes reply) { answer_ = ui::decodeEnvelope(reply); });
    GtkWidget* dialog = nullptr;
    for (int i = 0; i < 500 && !(dialog = shownDialog()); ++i) spin(std::chrono::milliseconds(10));
    if (dialog) spin(std::chrono::milliseconds(200));
    return dialog;
  }

  // Types on the real keyboard of the display into the dialog, as fast as a script does:
  // GTK handles the keys only afterwards, all in a row.
  void keys(GtkWidget* dialog, const std::string& xdotoolKeys) {
    std::string command = "xdotool windowfocus --sync " +
                          std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(dialog))) +
                          " " + xdotoolKeys;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The answer, once it came.
  std::optional<ui::Value> answer() {
    for (int i = 0; i < 300 && !answer_; ++i) spin(std::chrono::milliseconds(10));
    return answer_;
  }

  fs::path dir_;
  FileChooserPlugin plugin_;
  std::optional<ui::Value> answer_;
};

TEST_F(FileChooserPluginTest, APathTypedAtOnceIsTheAnswerAndEscapeIsNone) {
  GtkWidget* dialog = open();
  ASSERT_NE(dialog, nullptr);
  keys(dialog, "key --delay 0 ctrl+l type --delay 0 " + (dir_ / "wg").string());
  spin(std::chrono::milliseconds(300));  // the name completes to the one file
  keys(dialog, "key Return");
  EXPECT_EQ(answer(), std::optional<ui::Value>(ui::Value((dir_ / "wg.conf").string())));

  dialog = open();
  ASSERT_NE(dialog, nullptr);
  keys(dialog, "key Escape");
  EXPECT_EQ(answer(), std::optional<ui::Value>(ui::Value()));
  spin(std::chrono::milliseconds(100));
  EXPECT_EQ(shownDialog(), nullptr);
}

TEST_F(FileChooserPluginTest, AFolderIsChosenFromTheStartFolder) {
  GtkWidget* dialog =
      open("openFolder", ui::Map{{"title", "Folder"}, {"startFolder", dir_.string()}});
  ASSERT_NE(dialog, nullptr);
  // A name without a folder is taken in the folder the dialog opened in.
  keys(dialog, "key --delay 0 ctrl+l type --delay 0 photos");
  spin(std::chrono::milliseconds(300));
  keys(dialog, "key Return");
  EXPECT_EQ(answer(), std::optional<ui::Value>(ui::Value((dir_ / "photos").string())));
}

TEST_F(FileChooserPluginTest, SeveralFilesAreAnsweredAsAList) {
  GtkWidget* dialog = open("openFiles", ui::Map{{"title", "Add"}});
  ASSERT_NE(dialog, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_current_folder(chooser, dir_.c_str());
  spin(std::chrono::milliseconds(300));
  gtk_file_chooser_select_filename(chooser, (dir_ / "a.txt").c_str());
  GtkWidget* list = fileList(dialog);
  ASSERT_NE(list, nullptr);
  gtk_widget_grab_focus(list);
  spin(std::chrono::milliseconds(300));
  // By name: Shift+Down takes b.txt along.
  keys(dialog, "key shift+Down");
  spin(std::chrono::milliseconds(200));
  keys(dialog, "key alt+o");
  auto chosen = answer();
  ASSERT_TRUE(chosen && chosen->isList()) << (chosen ? chosen->debugString() : "no answer");
  std::vector<std::string> paths;
  for (const auto& path : chosen->asList()) paths.push_back(path.asString());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths,
            (std::vector<std::string>{(dir_ / "a.txt").string(), (dir_ / "b.txt").string()}));

  dialog = open("openFiles", ui::Map{{"title", "Add"}});
  ASSERT_NE(dialog, nullptr);
  keys(dialog, "key Escape");
  EXPECT_EQ(answer(), std::optional<ui::Value>(ui::Value()));
}

}  // namespace
}  // namespace runner

int main(int argc, char** argv) {
  ui::gtk::recordGlibComplaints();
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
