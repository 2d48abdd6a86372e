/*
 * Turns each clipboard operation into one call on the method channel and checks the kind of the
 * answer before handing it on as a C++ type. A null answer to a read means that there is nothing
 * of that sort. An answer of the wrong kind is thrown as a PlatformException with the code
 * "clipboard", so callers handle it like a failure reported by the native side. Writes wait for
 * the answer but ignore its value.
 */
#include "ui/clipboard/clipboard.h"

namespace ui {

namespace {

PlatformException malformed(const char* method, const Value& answer) {
  return PlatformException("clipboard", std::string(method) + " answered " + answer.debugString());
}

std::optional<std::string> optionalString(const char* method, const Value& answer) {
  if (answer.isNull()) return std::nullopt;
  if (!answer.isString()) throw malformed(method, answer);
  return answer.asString();
}

}  // namespace

Clipboard::Clipboard(BinaryMessenger& messenger) : channel_(kClipboardChannel, messenger) {}

Task<std::optional<std::string>> Clipboard::text() const {
  Value answer = co_await channel_.invoke("getText");
  co_return optionalString("getText", answer);
}

Task<void> Clipboard::setText(std::string text) const {
  Map args{{"text", std::move(text)}};
  co_await channel_.invoke("setText", std::move(args));
}

Task<std::vector<std::string>> Clipboard::files() const {
  Value answer = co_await channel_.invoke("getFiles");
  std::vector<std::string> paths;
  // Null and an empty list both come out as an empty vector; callers cannot tell them apart.
  if (answer.isNull()) co_return paths;
  if (!answer.isList()) throw malformed("getFiles", answer);
  for (const Value& path : answer.asList()) {
    // One entry that is not a string fails the whole call, so a partial list is never returned.
    if (!path.isString()) throw malformed("getFiles", answer);
    paths.push_back(path.asString());
  }
  co_return paths;
}

Task<void> Clipboard::setFiles(std::vector<std::string> paths) const {
  List list(paths.begin(), paths.end());
  Map args{{"paths", std::move(list)}};
  co_await channel_.invoke("setFiles", std::move(args));
}

Task<std::optional<Bytes>> Clipboard::png() const {
  Value answer = co_await channel_.invoke("getImage");
  if (answer.isNull()) co_return std::nullopt;
  if (!answer.isBytes()) throw malformed("getImage", answer);
  co_return answer.asBytes();
}

Task<std::optional<std::string>> Clipboard::html() const {
  Value answer = co_await channel_.invoke("getHtml");
  co_return optionalString("getHtml", answer);
}

}  // namespace ui
