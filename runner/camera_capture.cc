/*
 * Shows a GTK window over a GStreamer pipeline whose stream is split between a preview and an
 * appsink holding the latest frame. The session struct is handed to the button, window and bus
 * callbacks as their data pointer, and the window's destroy signal frees it. A successful shot
 * writes the pulled frame to disk and closes the window, while a failed one leaves it open for
 * another try. A pipeline error disables shooting but keeps the window up.
 */
#include "runner/camera_capture.h"

#include <glib/gstdio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtk/gtk.h>

#include "runner/camera_capture_file.h"

namespace {

// Created with new for each window and deleted in on_destroy, so nothing may touch it once the
// window is destroyed.
struct CameraSession {
  GtkWidget* window = nullptr;
  GtkWidget* shootButton = nullptr;
  GstElement* pipeline = nullptr;
  // Borrowed from the pipeline, which keeps it alive; stopPipeline clears both pointers together.
  GstElement* captureSink = nullptr;
  guint busWatch = 0;
  std::string folder;
  bool saved = false;
  bool failed = false;
};

void ensureGstInit() {
  static bool done = false;
  if (!done) gst_init(nullptr, nullptr);
  done = true;
}

void showError(GtkWidget* parent, const std::string& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL,
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Камера");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

std::string withDetail(const char* text, const GError* error) {
  std::string result = text;
  if (error && error->message && *error->message) result += std::string(":\n") + error->message;
  return result;
}

// May run twice for one session: on_shoot calls it before destroying the window, and on_destroy
// calls it again. Zeroing the fields makes the second call do nothing.
void stopPipeline(CameraSession& s) {
  // The watch goes first so that on_bus cannot be called with a session about to be freed.
  if (s.busWatch) g_source_remove(s.busWatch);
  s.busWatch = 0;
  if (s.pipeline) {
    // GStreamer requires an element to be in the NULL state before its last reference is dropped.
    gst_element_set_state(s.pipeline, GST_STATE_NULL);
    gst_object_unref(s.pipeline);
  }
  s.pipeline = nullptr;
  s.captureSink = nullptr;
}

void markFailed(CameraSession& s) {
  s.failed = true;
  gtk_widget_set_sensitive(s.shootButton, FALSE);
}

// The buffer belongs to the sample, so it is mapped and unmapped here but not released; the caller
// drops the sample.
bool writeSample(GstSample* sample, const std::string& path) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
  bool ok = g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(map.data),
                                static_cast<gssize>(map.size), nullptr);
  gst_buffer_unmap(buffer, &map);
  return ok;
}

void on_shoot(GtkButton*, gpointer data) {
  CameraSession& s = *static_cast<CameraSession*>(data);
  if (s.failed || s.saved || !s.captureSink) return;
  // Waits up to half a second for a frame; none in that time leaves the window open for a retry.
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(s.captureSink), 500 * GST_MSECOND);
  if (!sample) return showError(s.window, "Кадр ещё не готов, попробуйте ещё раз");
  const std::string notes = s.folder + "/#notes";
  // With an empty folder the path would be "/#notes" at the filesystem root, so that case is
  // refused before a directory is made.
  if (s.folder.empty() || g_mkdir_with_parents(notes.c_str(), 0755) != 0) {
    gst_sample_unref(sample);
    return showError(s.window, "Некуда сохранить кадр (папка аккаунта недоступна)");
  }
  bool written = writeSample(sample, cameraPhotoPath(notes, cameraStamp()));
  gst_sample_unref(sample);
  if (!written) return showError(s.window, "Не удалось записать файл кадра");
  s.saved = true;
  stopPipeline(s);
  // This runs on_destroy, which deletes the session, so s must not be used afterwards.
  gtk_widget_destroy(s.window);
}

void on_cancel(GtkButton*, gpointer data) {
  gtk_widget_destroy(static_cast<CameraSession*>(data)->window);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<CameraSession*>(data);
  stopPipeline(*s);
  delete s;
}

gboolean on_bus(GstBus*, GstMessage* message, gpointer data) {
  CameraSession& s = *static_cast<CameraSession*>(data);
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return G_SOURCE_CONTINUE;
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  // Shooting is disabled before the dialog opens, because gtk_dialog_run spins the main loop until
  // it is closed.
  markFailed(s);
  showError(s.window, withDetail("Не удалось включить камеру", error));
  g_clear_error(&error);
  return G_SOURCE_CONTINUE;
}

GtkWidget* previewWidget(CameraSession& s, bool haveGtksink) {
  if (haveGtksink) {
    GtkWidget* widget = nullptr;
    GstElement* preview = gst_bin_get_by_name(GST_BIN(s.pipeline), "preview");
    g_object_get(preview, "widget", &widget, nullptr);
    gst_object_unref(preview);
    gtk_widget_set_size_request(widget, 640, 480);
    return widget;
  }
  GtkWidget* label =
      gtk_label_new("Превью открыто в отдельном окне.\nНажмите «Снять», чтобы сохранить кадр.");
  gtk_widget_set_vexpand(label, TRUE);
  return label;
}

GtkWidget* addButton(GtkWidget* row, const char* label, GCallback handler, CameraSession* s) {
  GtkWidget* button = gtk_button_new_with_label(label);
  g_signal_connect(button, "clicked", handler, s);
  gtk_box_pack_start(GTK_BOX(row), button, TRUE, TRUE, 0);
  return button;
}

}  // namespace

void skelvan_show_camera_capture(const std::string& folder) {
  skelvan_show_camera_capture_from(folder, "v4l2src");
}

void skelvan_show_camera_capture_from(const std::string& folder, const std::string& source) {
  ensureGstInit();
  auto* s = new CameraSession;
  s->folder = folder;
  s->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s->window), "Камера");
  gtk_window_set_default_size(GTK_WINDOW(s->window), 680, 560);
  gtk_window_set_position(GTK_WINDOW(s->window), GTK_WIN_POS_CENTER);
  // Connected before the pipeline is built, so that destroying the window on the error path below
  // also frees the session.
  g_signal_connect(s->window, "destroy", G_CALLBACK(on_destroy), s);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  gtk_container_add(GTK_CONTAINER(s->window), box);

  GstElementFactory* gtksink = gst_element_factory_find("gtksink");
  const bool haveGtksink = gtksink != nullptr;
  if (gtksink) gst_object_unref(gtksink);
  GError* error = nullptr;
  GstElement* pipeline =
      gst_parse_launch(cameraPipelineDescription(source, haveGtksink).c_str(), &error);
  if (!pipeline) {
    showError(nullptr, withDetail("Не удалось создать конвейер камеры", error));
    g_clear_error(&error);
    gtk_widget_destroy(s->window);
    return;
  }
  g_clear_error(&error);
  s->pipeline = pipeline;
  s->captureSink = gst_bin_get_by_name(GST_BIN(pipeline), "capture");
  // The pipeline holds the sink; the session needs no reference of its own.
  if (s->captureSink) gst_object_unref(s->captureSink);

  gtk_box_pack_start(GTK_BOX(box), previewWidget(*s, haveGtksink), TRUE, TRUE, 0);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
  addButton(row, "Отмена", G_CALLBACK(on_cancel), s);
  s->shootButton = addButton(row, "Снять", G_CALLBACK(on_shoot), s);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);

  GstBus* bus = gst_element_get_bus(pipeline);
  // Added after the shoot button exists, since an error message leads to markFailed, which uses
  // it.
  s->busWatch = gst_bus_add_watch(bus, on_bus, s);
  gst_object_unref(bus);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    markFailed(*s);
    showError(s->window, "Камера недоступна (нет устройства или занята)");
  }
  gtk_widget_show_all(s->window);
}
