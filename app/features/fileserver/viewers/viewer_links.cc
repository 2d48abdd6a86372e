#include "app/features/fileserver/viewers/viewer_links.h"

#include <boost/url/parse.hpp>

#include "app/core/util/file_kinds.h"
#include "app/core/util/regex.h"
#include "app/core/util/text.h"

namespace app {

namespace {

const Regex& urlPattern() {
  static const Regex re(R"(https?://[^\s<>"')\]}]+)", Regex::caseless);
  return re;
}

const Regex& trailingPunctuation() {
  static const Regex re(R"([.,;:!?)\]]+$)", Regex::none);
  return re;
}

std::string percentEncoded(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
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
  return link;
}

std::string mailtoFor(std::string_view text, std::string_view subject) {
  return "mailto:?subject=" + percentEncoded(subject) + "&body=" + percentEncoded(text);
}

}  // namespace app
