/*
 * Fetches the update manifest for a package kind and channel, parses it, and picks between the
 * stable and beta results by comparing version names. The package kind comes from a marker file
 * beside the program and decides both the manifest address and the fallback package address.
 * Network, status and parsing failures all collapse into an empty result, so callers need no error
 * handling of their own.
 */
#include "app/core/network/update_service.h"

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/core/util/text.h"
#include "platform/http/http_client.h"
#include "platform/json/json_reader.h"
#include "update_manifests.h"

namespace app {

namespace {

constexpr auto kFetchLimit = std::chrono::seconds(15);

// Splits at '.', '-' and '+': "2.2.77-beta" gives 2, 2, 77, 0. Empty parts are kept as 0, so later
// parts hold their position.
std::vector<std::int64_t> versionParts(std::string_view name) {
  std::vector<std::int64_t> parts;
  std::size_t begin = 0;
  while (true) {
    auto end = name.find_first_of(".-+", begin);
    auto part = name.substr(begin, end == std::string_view::npos ? end : end - begin);
    std::int64_t number = 0;
    bool digits = !part.empty();
    for (char c : part) digits = digits && c >= '0' && c <= '9';
    // Eighteen digits always fit in 64 bits, so std::stoll cannot throw here; a longer part counts
    // as 0.
    if (digits && part.size() <= 18) number = std::stoll(std::string(part));
    parts.push_back(number);
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return parts;
}

}  // namespace

std::string defaultPackageUrl(std::string_view siteBase, std::string_view packageKind) {
  return std::string(siteBase) + "/orvandelconnect." + (packageKind == "rpm" ? "rpm" : "deb");
}

std::optional<UpdateInfo> UpdateInfo::fromJsonText(std::string_view text,
                                                   std::string_view defaultUrl) {
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  // The error-code overload of parse reports malformed text without throwing, leaving the catch
  // below for wrongly typed fields.
  if (error || !value.is_object()) return std::nullopt;
  try {
    platform::JsonObjectReader read(value.as_object());
    UpdateInfo info;
    info.versionCode = read.optionalInteger("versionCode").value_or(0);
    info.versionName = read.optionalString("versionName").value_or("");
    info.url = read.optionalString("url").value_or(std::string(defaultUrl));
    info.size = read.optionalInteger("size").value_or(0);
    info.sha256 = read.optionalString("sha256");
    return info;
  } catch (const platform::JsonReadError&) {
    return std::nullopt;
  }
}

UpdateInfo UpdateInfo::asBeta() const {
  UpdateInfo copy = *this;
  copy.isBeta = true;
  return copy;
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
  candidate = trimText(candidate);
  current = trimText(current);
  if (candidate.empty() || current.empty()) return false;
  auto a = versionParts(candidate);
  auto b = versionParts(current);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::int64_t x = i < a.size() ? a[i] : 0;
    std::int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::string packageFormatIn(const std::string& executableDir) {
  try {
    std::ifstream file(std::filesystem::path(executableDir) / "data" / "package-format");
    if (!file) return "deb";
    std::stringstream content;
    content << file.rdbuf();
    // Surrounding blanks such as a final newline are ignored, but case matters: "RPM" gives "deb".
    return trimText(content.str()) == "rpm" ? "rpm" : "deb";
  } catch (...) {
    return "deb";
  }
}

const std::string& linuxPackageFormat() {
  // A function-local static is initialised once, even with concurrent first callers, so a marker
  // changed later is not noticed until restart.
  static const std::string kind = [] {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string("deb");
    return packageFormatIn(program.parent_path().string());
  }();
  return kind;
}

UpdateService::UpdateService(platform::http::HttpClient& http, std::string siteBase,
                             std::string packageKind)
    : http_(http), siteBase_(std::move(siteBase)), packageKind_(std::move(packageKind)) {}

std::string UpdateService::manifestUrl(bool beta) const {
  // Any kind other than "rpm" takes the deb manifest, in line with the fallback package address.
  std::string stored =
      siteBase_ + std::string(packageKind_ == "rpm" ? update_manifests::kStoredRpm
                                                    : update_manifests::kStoredDeb);
  // The beta address is derived from the edition's address, so this step must come first.
  std::string url = update_manifests::editionManifest(stored);
  return beta ? update_manifests::betaVariant(url) : url;
}

ui::Task<std::optional<UpdateInfo>> UpdateService::fetchOne(std::string url) const {
  platform::http::HttpRequest request;
  request.url = std::move(url);
  request.timeLimit = kFetchLimit;
  try {
    auto response = co_await http_.send(std::move(request));
    // Only 200 is accepted; the body of any other reply is not parsed.
    if (response.status != 200) co_return std::nullopt;
    co_return UpdateInfo::fromJsonText(response.body, defaultPackageUrl(siteBase_, packageKind_));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

ui::Task<std::optional<UpdateInfo>> UpdateService::fetchLatest(bool beta) const {
  // The two fetches run one after the other, each with its own time limit, so a beta request can
  // take up to about twice kFetchLimit.
  auto stable = co_await fetchOne(manifestUrl(false));
  if (!beta) co_return stable;
  auto betaInfo = co_await fetchOne(manifestUrl(true));
  // A beta manifest standing in for a missing stable one is returned without the beta mark.
  if (!stable) co_return betaInfo;
  // The beta must be strictly newer; with equal version names the stable package wins.
  if (betaInfo && isNewerVersion(betaInfo->versionName, stable->versionName)) {
    co_return betaInfo->asBeta();
  }
  co_return stable;
}

}  // namespace app
