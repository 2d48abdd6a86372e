/*
 * Runs each decode as a GTask: the worker gets its own copy of the source, turns the bytes or the
 * file into a pixbuf, and the task's callback passes that to `done`. The ImageDecode and the
 * callback share the Job, so it lives until both have let go. The destructor only sets a flag: the
 * worker still runs to its end, and the callback then drops the picture.
 */
#include "ui/gtk/image_decode.h"

#include <algorithm>

namespace ui::gtk {

struct ImageDecode::Job {
  ImageSource source;
  Done done;
  bool cancelled = false;  // touched on the GTK thread only
};

namespace {

GdkPixbuf* decodeBytes(const std::uint8_t* bytes, std::size_t size, int decodeWidth) {
  if (size == 0) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (decodeWidth > 0) {
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer d) {
                       int target = GPOINTER_TO_INT(d);
                       // Only shrinks: 400 by 100 with a target of 100 becomes 100 by 25, while a
                       // picture 20 wide stays as it is. The height never falls to 0.
                       if (w > target)
                         gdk_pixbuf_loader_set_size(l, target, std::max(1, h * target / w));
                     }),
                     GINT_TO_POINTER(decodeWidth));
  }
  GdkPixbuf* picture = nullptr;
  if (gdk_pixbuf_loader_write(loader, bytes, size, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns its pixbuf, so the picture needs a reference of its own to outlive it.
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) picture = GDK_PIXBUF(g_object_ref(p));
  } else {
    // A loader has to be closed before its last reference goes, even after a failed write.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return picture;
}

GdkPixbuf* decode(const ImageSource& source) {
  if (source.bytes)
    return decodeBytes(source.bytes->data(), source.bytes->size(), source.decodeWidth);
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(source.path.c_str(), &contents, &size, nullptr)) return nullptr;
  GdkPixbuf* picture =
      decodeBytes(reinterpret_cast<const std::uint8_t*>(contents), size, source.decodeWidth);
  g_free(contents);
  return picture;
}

}  // namespace

ImageDecode::ImageDecode(ImageSource source, Done done)
    : job_(std::make_shared<Job>(Job{std::move(source), std::move(done)})) {
  // The worker reads only the source; the job goes back to this thread with the result.
  GTask* task = g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // Takes over the reference made for the task, so it is freed whether or not `done` runs.
        std::unique_ptr<std::shared_ptr<Job>> job(static_cast<std::shared_ptr<Job>*>(data));
        auto* picture = static_cast<GdkPixbuf*>(g_task_propagate_pointer(G_TASK(result), nullptr));
        if (!(*job)->cancelled) (*job)->done(picture);
        if (picture) g_object_unref(picture);
      },
      new std::shared_ptr<Job>(job_));
  g_task_set_task_data(
      task, new ImageSource(job_->source),
      +[](gpointer source) { delete static_cast<ImageSource*>(source); });
  g_task_run_in_thread(
      task, +[](GTask* task, gpointer, gpointer source, GCancellable*) {
        g_task_return_pointer(task, decode(*static_cast<ImageSource*>(source)), g_object_unref);
      });
  g_object_unref(task);
}

ImageDecode::~ImageDecode() { job_->cancelled = true; }

}  // namespace ui::gtk
