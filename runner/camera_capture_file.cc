/*
 * Builds the text that the capture window parses into a pipeline and picks a file name that is not
 * yet taken.
 */
#include "runner/camera_capture_file.h"

#include <glib.h>

std::string cameraPipelineDescription(const std::string& source, bool haveGtksink) {
  std::string text = source + " ! videoconvert ! tee name=t ";
  // Each tee branch needs its own queue, since one branch could otherwise block the other.
  text += haveGtksink ? "t. ! queue ! gtksink name=preview sync=false"
                      : "t. ! queue ! videoconvert ! autovideosink sync=false";
  // One buffer with drop=true keeps the newest frame, so a shot does not get an old queued one.
  text +=
      " t. ! queue ! videoconvert ! jpegenc ! appsink name=capture emit-signals=false "
      "max-buffers=1 drop=true sync=false";
  return text;
}

std::string cameraStamp() {
  GDateTime* now = g_date_time_new_now_local();
  gchar* text = g_date_time_format(now, "%Y-%m-%d_%H-%M-%S");
  std::string stamp = text;
  g_free(text);
  g_date_time_unref(now);
  return stamp;
}

std::string cameraPhotoPath(const std::string& notesDir, const std::string& stamp) {
  gchar* path = g_strdup_printf("%s/%s.jpg", notesDir.c_str(), stamp.c_str());
  // Two shots within one second share a stamp: the second becomes "<stamp> (2).jpg".
  for (int n = 2; g_file_test(path, G_FILE_TEST_EXISTS); ++n) {
    g_free(path);
    path = g_strdup_printf("%s/%s (%d).jpg", notesDir.c_str(), stamp.c_str(), n);
  }
  std::string result = path;
  g_free(path);
  return result;
}
