/*
 * Reads and writes the desktop clipboard for method calls. Reads are asynchronous: the reply moves
 * to the heap, travels through one or more GTK callbacks as their data, and is answered and freed
 * by answer. Writes finish within the call and reply directly. The callbacks use nothing of the
 * plug-in itself, so a late one does not depend on it. A read that finds nothing suitable answers
 * null, not an error.
 */
#include "runner/plugins/clipboard/clipboard_plugin.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>

namespace runner {

namespace {

using Reply = ui::BinaryMessenger::Reply;

GtkClipboard* clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) throw ui::PlatformException("clipboard", "no display");
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

// The reply travels through GTK's callbacks as their data.
gpointer hold(Reply reply) { return new Reply(std::move(reply)); }
// Takes the held reply back and frees it, so each path through the callbacks must come here
// exactly once: twice would be a double free, not at all a leak and a caller left waiting.
void answer(gpointer held, const ui::Value& value) {
  std::unique_ptr<Reply> reply(static_cast<Reply*>(held));
  (*reply)(ui::encodeSuccessEnvelope(value));
}

ui::Value textOf(GtkSelectionData* data) {
  // GTK reports a failed request with a negative length; that and empty content both become null.
  int length = data ? gtk_selection_data_get_length(data) : -1;
  if (length <= 0) return {};
  auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
  // Some browsers offer HTML as UTF-16 with a byte order mark.
  if (length >= 2 && guchar(bytes[0]) == 0xFF && guchar(bytes[1]) == 0xFE) {
    // The mark is skipped and the rest counted in two-byte units: 6 bytes give (6 - 2) / 2 = 2
    // characters of plain Latin text. An odd last byte is dropped, and text that does not convert
    // becomes null.
    gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(bytes + 2), (length - 2) / 2,
                                  nullptr, nullptr, nullptr);
    ui::Value text = utf8 ? ui::Value(std::string(utf8)) : ui::Value();
    g_free(utf8);
    return text;
  }
  return std::string(bytes, std::size_t(length));
}

// Asks twice at most: first for the PNG bytes, then for a picture GTK can decode. The same held
// reply passes on to the second request.
void readImage(GtkClipboard* board, gpointer held) {
  // A PNG as offered goes through unchanged; any other picture is encoded as PNG.
  gtk_clipboard_request_contents(
      board, gdk_atom_intern_static_string("image/png"),
      +[](GtkClipboard* board, GtkSelectionData* data, gpointer held) {
        int length = data ? gtk_selection_data_get_length(data) : -1;
        const guchar* png = length > 0 ? gtk_selection_data_get_data(data) : nullptr;
        // Some owners answer every target with what they hold: only a real PNG passes.
        static const guchar kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // The length is checked first, so that the comparison does not read past a short answer.
        if (png && length >= int(sizeof kSignature) &&
            std::equal(kSignature, kSignature + sizeof kSignature, png))
          return answer(held, ui::Bytes(png, png + length));
        gtk_clipboard_request_image(
            board,
            +[](GtkClipboard*, GdkPixbuf* pixbuf, gpointer held) {
              gchar* png = nullptr;
              gsize size = 0;
              if (!pixbuf ||
                  !gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", nullptr, nullptr))
                return answer(held, {});
              // Copied because the buffer belongs to GLib and is freed with g_free.
              ui::Bytes bytes(png, png + size);
              g_free(png);
              answer(held, std::move(bytes));
            },
            held);
      },
      held);
}

void readHtml(GtkClipboard* board, gpointer held) {
  // Some owners answer every target with what they hold: HTML is asked for only when offered,
  // so that copied text does not come back as a page.
  gtk_clipboard_request_targets(
      board,
      +[](GtkClipboard* board, GdkAtom* targets, gint count, gpointer held) {
        GdkAtom html = gdk_atom_intern_static_string("text/html");
        // When the targets cannot be had, GTK passes null and a count of -1. Clamped to 0 the
        // range is empty, the search ends at its end, and the answer is null.
        if (std::find(targets, targets + std::max(count, 0), html) == targets + std::max(count, 0))
          return answer(held, {});
        gtk_clipboard_request_contents(
            board, html,
            +[](GtkClipboard*, GtkSelectionData* data, gpointer held) {
              answer(held, textOf(data));
            },
            held);
      },
      held);
}

// Tells two cases apart: null when the clipboard has no URI list, and an empty list when none of
// its URIs names a local file.
ui::Value pathsOf(gchar** uris) {
  if (!uris) return {};
  ui::List paths;
  for (gchar** uri = uris; *uri; ++uri) {
    // Gives null for a URI that is not a file's, such as a web address; that entry is skipped and
    // the others stay.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(std::string(path));
      g_free(path);
    }
  }
  return paths;
}

// What the clipboard hands out for copied files, by target.
struct CopiedFiles {
  std::string uriList;    // text/uri-list
  std::string gnomeList;  // x-special/gnome-copied-files
};

// Either all paths go to the clipboard or none: the texts are built completely first, and one bad
// path throws before the clipboard is touched.
void writeFiles(GtkClipboard* board, const ui::Value& args) {
  const ui::Value* paths = args.isMap() ? args.find("paths") : nullptr;
  if (!paths || !paths->isList()) throw ui::PlatformException("bad_args", "no \"paths\"");
  auto files = std::make_unique<CopiedFiles>();
  files->gnomeList = "copy";
  for (const ui::Value& path : paths->asList()) {
    if (!path.isString()) throw ui::PlatformException("bad_args", "a path is not text");
    gchar* uri = g_filename_to_uri(path.asString().c_str(), nullptr, nullptr);
    if (!uri) throw ui::PlatformException("clipboard", "not an absolute path: " + path.asString());
    // The first format closes each line with CR LF. The second begins with the word copy and puts
    // a newline before each URI, so two files make three lines with no newline at the end.
    files->uriList += std::string(uri) + "\r\n";
    files->gnomeList += "\n" + std::string(uri);
    g_free(uri);
  }
  // The last number of an entry comes back as info in the callback below and picks the text: 0 for
  // uriList, 1 for gnomeList.
  static const GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, 0},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, 1}};
  bool set = gtk_clipboard_set_with_data(
      board, targets, G_N_ELEMENTS(targets),
      +[](GtkClipboard*, GtkSelectionData* data, guint info, gpointer held) {
        auto* files = static_cast<CopiedFiles*>(held);
        const std::string& text = info == 0 ? files->uriList : files->gnomeList;
        // The 8 is the unit size in bits: plain bytes, with no byte order to convert.
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(text.data()), int(text.size()));
      },
      +[](GtkClipboard*, gpointer held) { delete static_cast<CopiedFiles*>(held); }, files.get());
  // On refusal GTK does not call the clear callback, so files still owns the texts and frees them
  // here.
  if (!set) throw ui::PlatformException("clipboard", "the clipboard refused the files");
  files.release();  // the clipboard's until it is cleared
}

}  // namespace

void ClipboardPlugin::handle(ui::MethodCall call, Reply reply) {
  try {
    const std::string& method = call.method;
    // Unknown methods get an empty reply before a display is needed. The last else below relies on
    // this list: a name added here without a branch of its own would be read as HTML.
    if (method != "getText" && method != "setText" && method != "getFiles" &&
        method != "setFiles" && method != "getImage" && method != "getHtml")
      return reply({});
    GtkClipboard* board = clipboard();
    if (method == "getText") {
      gtk_clipboard_request_text(
          board,
          +[](GtkClipboard*, const gchar* text, gpointer held) {
            answer(held, text ? ui::Value(std::string(text)) : ui::Value());
          },
          hold(std::move(reply)));
    } else if (method == "setText") {
      const ui::Value* text = call.args.isMap() ? call.args.find("text") : nullptr;
      if (!text || !text->isString()) throw ui::PlatformException("bad_args", "no \"text\"");
      gtk_clipboard_set_text(board, text->asString().c_str(), int(text->asString().size()));
      reply(ui::encodeSuccessEnvelope({}));
    } else if (method == "getFiles") {
      gtk_clipboard_request_uris(
          board, +[](GtkClipboard*, gchar** uris, gpointer held) { answer(held, pathsOf(uris)); },
          hold(std::move(reply)));
    } else if (method == "setFiles") {
      writeFiles(board, call.args);
      reply(ui::encodeSuccessEnvelope({}));
    } else if (method == "getImage") {
      readImage(board, hold(std::move(reply)));
    } else {
      readHtml(board, hold(std::move(reply)));
    }
  } catch (const ui::PlatformException& e) {
    // The reply is still here whenever this is reached: the display, the text argument and the
    // files are checked in steps that have not moved it into hold.
    reply(ui::encodeErrorEnvelope(e));
  }
}

}  // namespace runner
