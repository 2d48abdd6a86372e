/*
 * Sends links and text to the desktop over one method channel and converts between local paths and
 * file URIs. Sharing text goes through `open` as a mailto link, so a false answer there becomes an
 * exception here. Sharing files fails, and the logging wrapper turns that failure into an error
 * record.
 */
#include "app/features/fileserver/viewers/desktop_handoff.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "app/core/diagnostics/error_reporter.h"
#include "app/features/fileserver/viewers/viewer_links.h"
#include "ui/channels/channel_errors.h"

namespace app {

DesktopHandoff::DesktopHandoff(ui::BinaryMessenger& messenger)
    : channel_("skelvan/vpn", messenger) {}

ui::Task<bool> DesktopHandoff::open(std::string url) {
  ui::Map args;
  args.set("url", std::move(url));
  auto call = channel_.invoke("openUrl", std::move(args));
  ui::Value answer = co_await std::move(call);
  // An answer that is not a boolean counts as false, just as a plain refusal does.
  co_return answer.isBool() && answer.asBool();
}

ui::Task<void> DesktopHandoff::shareText(std::string text, std::string subject) {
  bool opened = co_await open(mailtoFor(text, subject));
  if (!opened) throw ui::PlatformException("share_failed", "no application takes mailto");
}

ui::Task<void> DesktopHandoff::shareFiles(std::vector<std::string>) {
  throw ui::PlatformException("share_failed", "the desktop cannot share files");
  // Not reached, but it makes the function a coroutine, so the exception arises inside the task
  // rather than in the plain call.
  co_return;
}

ui::Task<void> shareFileLogged(std::shared_ptr<DesktopHandoff> handoff, std::string path) {
  try {
    auto shared = handoff->shareFiles({std::move(path)});
    co_await std::move(shared);
  } catch (const std::exception& e) {
    ErrorReporter::shared().record("ASYNC", e.what());
  }
}

std::string fileUri(const std::string& path) {
  boost::urls::url url;
  url.set_scheme("file");
  url.set_encoded_host("");
  url.set_path(path);
  return std::string(url.buffer());
}

std::optional<std::string> pathOfFileUri(const std::string& uri) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed || parsed->scheme_id() != boost::urls::scheme::file) return std::nullopt;
  std::string host = parsed->host();
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path = parsed->path();
  // `path()` is already decoded, so an escaped zero byte such as "%00" shows up here and is
  // refused.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace app
