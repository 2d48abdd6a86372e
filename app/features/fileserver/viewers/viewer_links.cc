/*
 * Finds web links in text and turns link text into addresses for the desktop. linkPieces only
 * splits, while externalUrlFor completes and checks an address. shortcutLink builds on
 * externalUrlFor to decide whether a shortcut deserves a button.
 */
#include "app/features/fileserver/viewers/viewer_links.h"

#include <boost/url/parse.hpp>

#include "app/core/util/file_kinds.h"
#include "app/core/util/regex.h"
#include "app/core/util/text.h"
#include "ui/router/router.h"

namespace app {

namespace {

const Regex& urlPattern() {
  // Compiled once, on first use. A link stops at whitespace, quotes, angle brackets and closing
  // brackets.
  static const Regex re(R"(https?://[^\s<>"')\]}]+)", Regex::caseless);
  return re;
}

const Regex& trailingPunctuation() {
  static const Regex re(R"([.,;:!?)\]]+$)", Regex::none);
  return re;
}

}  // namespace

std::vector<TextPiece> linkPieces(std::string_view text) {
  std::vector<TextPiece> pieces;
  auto plain = [&pieces](std::string_view s) {
    if (!s.empty()) pieces.push_back({std::string(s), false});
  };
  std::size_t at = 0;
  while (auto m = urlPattern().search(text, at)) {
    plain(text.substr(at, m->begin() - at));
    std::string_view found = text.substr(m->begin(), m->end() - m->begin());
    std::size_t linkEnd = found.size();
    if (auto tail = trailingPunctuation().search(found)) linkEnd = tail->begin();
    pieces.push_back({std::string(found.substr(0, linkEnd)), true});
    plain(found.substr(linkEnd));
    at = m->end();
  }
  plain(text.substr(at));
  return pieces;
}

std::optional<std::string> externalUrlFor(std::string_view text) {
  std::string url(trimText(text));
  if (url.empty()) return std::nullopt;
  if (url.find("://") == std::string::npos) url = "https://" + url;
  if (!boost::urls::parse_uri(url)) return std::nullopt;
  return url;
}

std::optional<std::string> shortcutLink(std::string_view text, std::string_view fileName) {
  if (!isUrlShortcutName(fileName)) return std::nullopt;
  auto link = urlFromShortcut(text);
  if (!link) return std::nullopt;
  auto url = externalUrlFor(*link);
  if (!url) return std::nullopt;
  std::string scheme = asciiLowercase(std::string_view(*url).substr(0, url->find("://")));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // Returns the shortcut's own spelling, not the completed address, which served for the scheme
  // check alone; opening it completes it again.
  return link;
}

std::string mailtoFor(std::string_view text, std::string_view subject) {
  return "mailto:?subject=" + ui::encodeUriComponent(std::string(subject)) +
         "&body=" + ui::encodeUriComponent(std::string(text));
}

}  // namespace app
