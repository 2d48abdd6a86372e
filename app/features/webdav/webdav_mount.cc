/*
 * Turns an http or https address into its dav form and hands it to gio, then to xdg-open when gio
 * is not found, does not start, overruns the limit or exits with a code other than 0. One helper
 * runs both programs and reports the start, the exit code and the error output apart, so that a
 * program that could not be started gets a different message from one that failed.
 */
#include "app/features/webdav/webdav_mount.h"

#include <exception>
#include <memory>
#include <vector>

#include "app/core/util/screen_shooter.h"
#include "app/core/util/text.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "platform/child_process.h"

namespace app {

namespace {

constexpr std::size_t kErrorLimit = 4096;

struct Run {
  bool started = false;
  // Stays -1 for a program that did not start or ran out of time, so a test for 0 covers both.
  int code = -1;
  std::string errorOutput;
};

// A program that does not end within the limit is killed and counts as failed.
ui::Task<Run> runBounded(std::string name, std::vector<std::string> args) {
  Run run;
  auto path = ScreenShooter::which(name);
  if (!path) co_return run;
  args.insert(args.begin(), *path);
  std::unique_ptr<platform::ChildProcess> child;
  try {
    child = std::make_unique<platform::ChildProcess>(
        args, platform::ChildProcess::Options{.errorLimit = kErrorLimit});
  } catch (const std::exception&) {
    co_return run;
  }
  run.started = true;
  auto ended = child->endsWithin(WebDavMount::kProgramLimit);
  if (co_await std::move(ended)) {
    auto exited = child->exited();
    run.code = co_await std::move(exited);
  }
  run.errorOutput = child->errorOutput();
  co_return run;
}

std::string cleanError(const Run& run) {
  std::string text(trimText(run.errorOutput));
  return text.empty() ? "error" : text;
}

}  // namespace

std::optional<std::string> WebDavMount::mountTarget(const WebDavConnection& connection) {
  std::string target = connection.connectUrl();
  std::string scheme;
  if (target.starts_with("https://")) {
    scheme = "davs";
  } else if (target.starts_with("http://")) {
    scheme = "dav";
  } else {
    return std::nullopt;
  }
  target = scheme + "://" + target.substr(target.find("://") + 3);
  // An address that already holds an '@' is kept as it is. Otherwise the name is encoded first: "a
  // b@c" goes in as "a%20b%40c", so its own '@' cannot end the user part early.
  if (!connection.username.empty() && target.find('@') == std::string::npos) {
    target.insert(scheme.size() + 3, encodeUriComponent(connection.username) + "@");
  }
  return target;
}

ui::Task<WebDavMountResult> WebDavMount::mount(WebDavConnection connection) {
  try {
    const auto target = mountTarget(connection);
    if (!target) co_return WebDavMountResult{false, "not an http or https address"};
    // "--": the address is never read as an option; it starts with "dav" for xdg-open.
    auto gio = runBounded("gio", {"mount", "--", *target});
    const Run mounted = co_await std::move(gio);
    if (mounted.started && mounted.code == 0) co_return WebDavMountResult{true, ""};
    auto opener = runBounded("xdg-open", {*target});
    const Run opened = co_await std::move(opener);
    if (!opened.started) co_return WebDavMountResult{false, "xdg-open could not be started"};
    if (opened.code == 0) co_return WebDavMountResult{true, ""};
    co_return WebDavMountResult{false, cleanError(opened)};
  } catch (const std::exception& e) {
    co_return WebDavMountResult{false, e.what()};
  }
}

}  // namespace app
