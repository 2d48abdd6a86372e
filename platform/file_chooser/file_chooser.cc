/*
 * Turns each dialog request into one method-channel call and its answer into an optional result. A
 * cancelled dialog is an ordinary outcome, an empty optional, while an answer of the wrong shape
 * throws a PlatformException. The three single-path calls share pathOf for this; openFiles checks
 * its list itself.
 */
#include "platform/file_chooser/file_chooser.h"

#include <algorithm>

namespace platform {

FileChooser::FileChooser(ui::BinaryMessenger& messenger)
    : channel_(kFileChooserChannel, messenger) {}

namespace {

// Null has to be tested before the type, or a cancelled dialog would end as an error. The method
// name serves only the error text.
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

ui::Task<std::optional<std::vector<std::string>>> FileChooser::openFiles(std::string title) const {
  ui::Map args{{"title", std::move(title)}};
  ui::Value answer = co_await channel_.invoke("openFiles", std::move(args));
  if (answer.isNull()) co_return std::nullopt;
  // An empty list is refused too, so a result that holds a value has at least one path. One
  // non-string item rejects the whole list.
  const bool paths = answer.isList() && !answer.asList().empty() &&
                     std::all_of(answer.asList().begin(), answer.asList().end(),
                                 [](const ui::Value& path) { return path.isString(); });
  if (!paths)
    throw ui::PlatformException("file_chooser", "openFiles answered " + answer.debugString());
  std::vector<std::string> chosen;
  for (const auto& path : answer.asList()) chosen.push_back(path.asString());
  co_return chosen;
}

ui::Task<std::optional<std::string>> FileChooser::openFolder(std::string title,
                                                             std::string startFolder) const {
  // startFolder is sent even when empty, so the native side finds the key in each request.
  ui::Map args{{"title", std::move(title)}, {"startFolder", std::move(startFolder)}};
  ui::Value answer = co_await channel_.invoke("openFolder", std::move(args));
  co_return pathOf("openFolder", answer);
}

}  // namespace platform
