#pragma once

// Whether a newer package of the program has been published: one small JSON manifest per
// package kind and channel on the makers' web site.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/loop/task.h"

namespace platform::http {
class HttpClient;
}

namespace app {

struct UpdateInfo {
  std::int64_t versionCode = 0;
  std::string versionName;
  std::string url;
  std::int64_t size = 0;
  std::optional<std::string> sha256;
  bool isBeta = false;

  // Nothing when the text is not a JSON object or a known key has the wrong type. A manifest
  // without "url" points at `defaultUrl`.
  static std::optional<UpdateInfo> fromJsonText(std::string_view text, std::string_view defaultUrl);
  UpdateInfo asBeta() const;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// Compares version names part by part as numbers ("2.10" is newer than "2.9"); a part that is
// not a number counts as 0.
// The site's package of this installation's kind, for a manifest that names none: the daemon
// installs only deb and rpm packages.
std::string defaultPackageUrl(std::string_view siteBase, std::string_view packageKind);

bool isNewerVersion(std::string_view candidate, std::string_view current);

// "rpm" when "data/package-format" beside the running program says exactly that, else "deb".
// Read once per process.
const std::string& linuxPackageFormat();
std::string packageFormatIn(const std::string& executableDir);

class UpdateService {
 public:
  UpdateService(platform::http::HttpClient& http, std::string siteBase,
                std::string packageKind = linuxPackageFormat());

  std::string manifestUrl(bool beta) const;
  // Nothing when no manifest could be had; failures never escape.
  ui::Task<std::optional<UpdateInfo>> fetchLatest(bool beta) const;

 private:
  ui::Task<std::optional<UpdateInfo>> fetchOne(std::string url) const;

  platform::http::HttpClient& http_;
  std::string siteBase_;
  std::string packageKind_;
};

}  // namespace app
