/*
 * Builds the HTML page for a folder in two passes over a template. First the "{{key}}"
 * placeholders get the page language's texts, escaped as markup; then the script markers get
 * values encoded by scriptString, and the read-only marker a style block. answerBrowserPage
 * gathers those values from the request and the server's settings and sends the result.
 */
#include "app/core/webdav/dav_browser_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "app/core/webdav/dav_extensions.h"
#include "app/core/webdav/dav_page_texts.h"

namespace app::webdav {

namespace {

// Put into the page only when it's read-only; it hides the listed elements and does nothing else.
constexpr std::string_view kReadOnlyStyle =
    "<style>#uplabel,#mkdir,#del,#mact,#tip,#drop{display:none!important}</style>";

std::string textsJson(const PageTexts& texts) {
  std::string out = "{";
  for (const auto& [key, text] : texts.texts) {
    out += scriptString(key);
    out += ':';
    out += scriptString(text);
    // The trailing comma is always right, because "units" follows even when there are no texts.
    out += ',';
  }
  out += "\"units\":[";
  for (std::size_t i = 0; i < texts.units.size(); ++i) {
    if (i) out += ',';
    out += scriptString(texts.units[i]);
  }
  out += "]}";
  return out;
}

std::string withPlaceholders(std::string_view pageTemplate, const PageTexts& texts) {
  std::string out;
  out.reserve(pageTemplate.size() + 4096);
  std::size_t at = 0;
  while (true) {
    auto open = pageTemplate.find("{{", at);
    // An opening "{{" without a closing "}}" ends the search, and the rest is copied unchanged.
    auto close = open == std::string_view::npos ? open : pageTemplate.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    auto key = pageTemplate.substr(open + 2, close - open - 2);
    out.append(pageTemplate.substr(at, open - at));
    bool known = false;
    for (const auto& [name, text] : texts.texts) {
      if (name != key) continue;
      out += xmlEscape(text);
      known = true;
      break;
    }
    // An unknown key stays in the page as written, braces included.
    if (!known) out.append(pageTemplate.substr(open, close + 2 - open));
    // Goes on behind the placeholder in the template, so braces inside an inserted text are never
    // expanded.
    at = close + 2;
  }
  out.append(pageTemplate.substr(at));
  return out;
}

}  // namespace

std::string scriptString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 end a line in older script engines.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == '\'' || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// For prefix "/a/b/c" and header "3" the link is "/a/b/"; with header "1", or a prefix of one
// part, it's empty.
std::string devicesLinkOf(std::string_view prefix, std::string_view devicesHeader) {
  long long devices = 0;
  auto [end, error] =
      std::from_chars(devicesHeader.data(), devicesHeader.data() + devicesHeader.size(), devices);
  // The whole header must be a number: "2x", an empty or an overflowing value counts as no
  // devices.
  if (error != std::errc() || end != devicesHeader.data() + devicesHeader.size()) devices = 0;
  if (devices <= 1 || prefix.empty()) return {};
  std::vector<std::string_view> parts;
  while (!prefix.empty()) {
    auto slash = prefix.find('/');
    auto part = prefix.substr(0, slash);
    // Empty parts are dropped, so leading, trailing or doubled slashes don't count as parts.
    if (!part.empty()) parts.push_back(part);
    prefix = slash == std::string_view::npos ? std::string_view() : prefix.substr(slash + 1);
  }
  if (parts.size() < 2) return {};
  std::string link = "/";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    link += parts[i];
    link += '/';
  }
  return link;
}

std::string fillBrowserPage(std::string_view pageTemplate, std::string_view language,
                            const PageValues& values) {
  const auto& texts = pageTexts(language);
  auto page = withPlaceholders(pageTemplate, texts);
  // Each marker is found in the template itself, so that a value that holds a marker's text
  // stays as it is.
  const std::array<std::pair<std::string_view, std::string>, 6> markers{{
      {"__SKELVAN_T__", textsJson(texts)},
      {"__SKELVAN_AUTH__", scriptString(values.authorization)},
      {"__SKELVAN_BASE__", scriptString(values.base)},
      {"__SKELVAN_DEVICES__", scriptString(values.devicesLink)},
      {"__SKELVAN_ROSTYLE__", values.readOnly ? std::string(kReadOnlyStyle) : std::string()},
      {"__SKELVAN_RO__", scriptString(values.readOnly ? "1" : "")},
  }};
  // Pairs of position and marker index. All positions are taken before anything is replaced, and a
  // marker absent from the page is left out.
  std::vector<std::pair<std::size_t, std::size_t>> spots;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    auto at = page.find(markers[i].first);
    if (at != std::string::npos) spots.emplace_back(at, i);
  }
  // Sorted by position, since the copy below runs through the page once from front to back, while
  // the table's order is arbitrary.
  std::sort(spots.begin(), spots.end());
  std::string out;
  out.reserve(page.size() + 8192);
  std::size_t at = 0;
  for (auto [spot, i] : spots) {
    out.append(page, at, spot - at);
    out += markers[i].second;
    at = spot + markers[i].first.size();
  }
  out.append(page, at);
  return out;
}

ui::Task<void> answerBrowserPage(DavRequest& request) {
  auto& exchange = request.exchange;
  PageValues values;
  // A request marked as coming through a share leaves the authorization empty, so the page doesn't
  // carry it.
  if (exchange.header("X-Skelvan-Share") != "1") {
    values.authorization = exchange.header("authorization").value_or("");
  }
  values.base = request.prefix;
  values.devicesLink = devicesLinkOf(request.prefix, exchange.header("X-Fs-Devices").value_or(""));
  // Either source is enough: the header can make the page read-only but can't lift the server's
  // own setting.
  values.readOnly = request.state.config.readOnly || exchange.header("X-Skelvan-Readonly") == "1";
  auto headers = oneHeader("Content-Type", "text/html; charset=utf-8");
  // The page can contain the request's credentials, so caches are told not to keep it.
  headers.emplace_back("cache-control", "no-store, no-cache, must-revalidate");
  headers.emplace_back("pragma", "no-cache");
  co_await exchange.respond(
      200, std::move(headers),
      fillBrowserPage(kBrowserPageTemplate, request.state.config.pageLanguage, values));
}

}  // namespace app::webdav
