#include "runner/plugins/file_chooser/file_chooser_plugin.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace runner {

namespace {

using Reply = ui::BinaryMessenger::Reply;

void answerPath(const Reply& reply, const char* path) {
  reply(ui::encodeSuccessEnvelope(path && *path ? ui::Value(std::string(path)) : ui::Value()));
}

GtkWindow* programWindow() {
  GApplication* app = g_application_get_default();
  if (!app || !GTK_IS_APPLICATION(app)) return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(app));
}

std::string textArg(const ui::MethodCall& call, const char* name) {
  const ui::Value* value = call.args.isMap() ? call.args.find(name) : nullptr;
  return value && value->isString() ? value->asString() : std::string();
}

// Shows the dialog over the program's window; the reply goes out on the user's answer.
void choose(GtkFileChooserNative* dialog, Reply reply) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer held) {
        gchar* path = response == GTK_RESPONSE_ACCEPT
                          ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                          : nullptr;
        answerPath(*static_cast<Reply*>(held), path);
        g_free(path);
        g_object_unref(dialog);
      }),
      new Reply(std::move(reply)),
      +[](gpointer held, GClosure*) { delete static_cast<Reply*>(held); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void openFile(const std::string& title, Reply reply) {
  choose(gtk_file_chooser_native_new(title.c_str(), programWindow(), GTK_FILE_CHOOSER_ACTION_OPEN,
                                     nullptr, nullptr),
         std::move(reply));
}

void saveFile(const std::string& title, const std::string& suggestedName, Reply reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), programWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
  choose(dialog, std::move(reply));
}

void openFolder(const std::string& title, const std::string& startFolder, Reply reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), programWindow(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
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
  if (call.method == "openFolder") {
    openFolder(textArg(call, "title"), textArg(call, "startFolder"), std::move(reply));
    return;
  }
  if (call.method != "openFile") {
    reply({});
    return;
  }
  if (const char* chosen = std::getenv(kChosenFileVariable)) {
    answerPath(reply, chosen);
    return;
  }
  openFile(textArg(call, "title"), std::move(reply));
}

}  // namespace runner
