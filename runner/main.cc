#include <gtk/gtk.h>

namespace {

void activate(GtkApplication* application, gpointer) {
  if (GList* windows = gtk_application_get_windows(application)) {
    gtk_window_present(GTK_WINDOW(windows->data));
    return;
  }
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "Orvandel Connect");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  GtkApplication* application =
      gtk_application_new("com.orvandelconnect.skelvan", G_APPLICATION_FLAGS_NONE);
  g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
