#pragma once

// Pictures decoded on GLib's worker threads, so that a large image never holds up the GTK
// thread; the result comes back on the GTK main thread.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/channels/value.h"

namespace ui::gtk {

struct ImageSource {
  SharedBytes bytes;    // encoded image; else
  std::string path;     // a file
  int decodeWidth = 0;  // above 0: decoded at most this wide, the ratio kept
};

class ImageDecode {
 public:
  // `done` gets the picture, or null when the source cannot be read or decoded; it takes its
  // own reference to keep it. Never called once the decode is destroyed.
  using Done = std::function<void(GdkPixbuf* picture)>;
  ImageDecode(ImageSource source, Done done);
  ~ImageDecode();
  ImageDecode(const ImageDecode&) = delete;
  ImageDecode& operator=(const ImageDecode&) = delete;

  struct Job;

 private:
  std::shared_ptr<Job> job_;
};

}  // namespace ui::gtk
