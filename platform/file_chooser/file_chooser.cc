#include "platform/file_chooser/file_chooser.h"

namespace platform {

FileChooser::FileChooser(ui::BinaryMessenger& messenger)
    : channel_(kFileChooserChannel, messenger) {}

namespace {

std::optional<std::string> pathOf(const char* method, const ui::Value& answer) {
  if (answer.isNull()) return std::nullopt;
  if (!answer.isString()) {
    throw ui::PlatformException("file_chooser",
                                std::string(method) + " answered " + answer.debugString());
  }
  return answer.asString();
}

}  // namespace

ui::Task<std::optional<std::string>> FileChooser::openFile(std::string title) const {
  ui::Map args{{"title", std::move(title)}};
  ui::Value answer = co_await channel_.invoke("openFile", std::move(args));
  co_return pathOf("openFile", answer);
}

ui::Task<std::optional<std::string>> FileChooser::saveFile(std::string title,
                                                           std::string suggestedName) const {
  ui::Map args{{"title", std::move(title)}, {"suggestedName", std::move(suggestedName)}};
  ui::Value answer = co_await channel_.invoke("saveFile", std::move(args));
  co_return pathOf("saveFile", answer);
}

ui::Task<std::optional<std::string>> FileChooser::openFolder(std::string title,
                                                             std::string startFolder) const {
  ui::Map args{{"title", std::move(title)}, {"startFolder", std::move(startFolder)}};
  ui::Value answer = co_await channel_.invoke("openFolder", std::move(args));
  co_return pathOf("openFolder", answer);
}

}  // namespace platform
