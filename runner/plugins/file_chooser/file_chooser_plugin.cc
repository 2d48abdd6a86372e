/*
 * Each call that needs the user builds a GTK dialog, shows it and returns; the reply travels with
 * the dialog until its response signal fires. The open, save and folder functions differ in the
 * options they set on what newDialog returns, and they end in choose, which turns the response
 * into a path, a list or null and then gets rid of the dialog. Options are set before choose,
 * since it shows the dialog. Nothing is kept between calls, so several dialogs do not share state.
 */
#include "runner/plugins/file_chooser/file_chooser_plugin.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace runner {

namespace {

using Reply = ui::BinaryMessenger::Reply;

// A null path and an empty one both answer null, which is also what a cancelled dialog answers.
void answerPath(const Reply& reply, const char* path) {
  reply(ui::encodeSuccessEnvelope(path && *path ? ui::Value(std::string(path)) : ui::Value()));
}

// Null when there is no GtkApplication or it has no active window; the dialog then opens without a
// parent.
GtkWindow* programWindow() {
  GApplication* app = g_application_get_default();
  if (!app || !GTK_IS_APPLICATION(app)) return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(app));
}

// A missing argument, one that is not a string and arguments that are no map all read as empty.
std::string textArg(const ui::MethodCall& call, const char* name) {
  const ui::Value* value = call.args.isMap() ? call.args.find(name) : nullptr;
  return value && value->isString() ? value->asString() : std::string();
}

// Ctrl+L gives the focus to the location field before GTK has realized it, and keys that
// follow at once (the release of Ctrl) would reach an unrealized widget: it is realized first.
gboolean realizeFocus(GtkWidget* window, GdkEvent*, gpointer) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (focus && !gtk_widget_get_realized(focus)) gtk_widget_realize(focus);
  // The event goes on to the dialog's own handlers, where the key takes effect.
  return FALSE;
}

// A modal dialog over the program's window; the reply goes out on the user's answer.
GtkWidget* newDialog(const std::string& title, GtkFileChooserAction action,
                     const char* acceptLabel) {
  // The labels come from GTK's own catalogue, so the buttons carry its translations; the
  // underscore marks the Alt key, as in Alt+O for "_Open".
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), programWindow(), action, g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
      g_dgettext("gtk30", acceptLabel), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(realizeFocus), nullptr);
  g_signal_connect(dialog, "key-release-event", G_CALLBACK(realizeFocus), nullptr);
  return dialog;
}

// The chosen path; null when there is none.
ui::Value chosenPath(GtkFileChooser* chooser) {
  gchar* path = gtk_file_chooser_get_filename(chooser);
  ui::Value value = path && *path ? ui::Value(std::string(path)) : ui::Value();
  g_free(path);
  return value;
}

// The chosen paths, in the dialog's order; null when there are none.
ui::Value chosenPaths(GtkFileChooser* chooser) {
  GSList* paths = gtk_file_chooser_get_filenames(chooser);
  ui::List list;
  for (GSList* p = paths; p; p = p->next) {
    list.emplace_back(std::string(static_cast<char*>(p->data)));
  }
  // The caller owns the nodes and the strings alike; the list above holds copies.
  g_slist_free_full(paths, g_free);
  return list.empty() ? ui::Value() : ui::Value(std::move(list));
}

using Chosen = ui::Value (*)(GtkFileChooser*);

// Owned by the response handler: the closure's destroy function in choose deletes it when the
// handler goes.
struct Pending {
  Reply reply;
  Chosen chosen;
};

void choose(GtkWidget* dialog, Reply reply, Chosen chosen = chosenPath) {
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkWidget* dialog, gint response, gpointer held) {
        auto* pending = static_cast<Pending*>(held);
        if (!pending->reply) return;  // answered already
        // Cancel, Escape and closing the window arrive as responses other than accept, and so
        // answer null.
        pending->reply(ui::encodeSuccessEnvelope(response == GTK_RESPONSE_ACCEPT
                                                     ? pending->chosen(GTK_FILE_CHOOSER(dialog))
                                                     : ui::Value()));
        // Marks the dialog as answered: a further response, such as one from the window closing,
        // finds no reply and stops above.
        pending->reply = nullptr;
        // Gone once the event that ended it has been handled: its widgets may still be in use.
        // Escape closes the window itself, hence the reference.
        gtk_widget_hide(dialog);
        g_idle_add(
            +[](gpointer dialog) {
              gtk_widget_destroy(GTK_WIDGET(dialog));
              g_object_unref(dialog);
              return G_SOURCE_REMOVE;
            },
            g_object_ref(dialog));
      }),
      new Pending{std::move(reply), chosen},
      +[](gpointer held, GClosure*) { delete static_cast<Pending*>(held); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

void openFile(const std::string& title, Reply reply) {
  choose(newDialog(title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open"), std::move(reply));
}

void openFiles(const std::string& title, Reply reply) {
  GtkWidget* dialog = newDialog(title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  choose(dialog, std::move(reply), chosenPaths);
}

void saveFile(const std::string& title, const std::string& suggestedName, Reply reply) {
  GtkWidget* dialog = newDialog(title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK asks before it gives the accept response, so choose hears only of a confirmed name.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
  choose(dialog, std::move(reply));
}

void openFolder(const std::string& title, const std::string& startFolder, Reply reply) {
  GtkWidget* dialog = newDialog(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
  if (!startFolder.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), startFolder.c_str());
  }
  choose(dialog, std::move(reply));
}

}  // namespace

void FileChooserPlugin::handle(ui::MethodCall call, Reply reply) {
  if (call.method == "saveFile") {
    saveFile(textArg(call, "title"), textArg(call, "suggestedName"), std::move(reply));
    return;
  }
  if (call.method == "openFiles") {
    openFiles(textArg(call, "title"), std::move(reply));
    return;
  }
  if (call.method == "openFolder") {
    openFolder(textArg(call, "title"), textArg(call, "startFolder"), std::move(reply));
    return;
  }
  if (call.method != "openFile") {
    // An unknown method gets empty bytes instead of an envelope.
    reply({});
    return;
  }
  // The other methods have returned by now, so the variable affects openFile alone. Set but empty
  // differs from unset: getenv then gives "", and the answer is null without a dialog.
  if (const char* chosen = std::getenv(kChosenFileVariable)) {
    answerPath(reply, chosen);
    return;
  }
  openFile(textArg(call, "title"), std::move(reply));
}

}  // namespace runner
