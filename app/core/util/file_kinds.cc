/*
 * Sorts files by name or first bytes and turns shortcuts, quoted-printable text and MHT archives
 * into strings the viewers can use. The name tests are generated from one macro, each with its own
 * expression. For an archive, extractHtmlFromMht walks the parts once, keeping the HTML and
 * collecting pictures as data URIs in a PictureMap; inline_ then puts them into the HTML, since a
 * picture may come after the page that names it. Decoded text passes through utf8WithReplacements,
 * so malformed bytes do not reach the result of a successful decode.
 */
#include "app/core/util/file_kinds.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/util/base64.h"
#include "app/core/util/regex.h"
#include "app/core/util/text.h"
#include "app/core/util/utf8.h"
#include "app/core/webdav/dav_auth.h"

namespace app {

namespace {

// Compiled on first use, kept for the life of the process.
#define NAME_TEST(fn, expression)                       \
  bool fn(std::string_view name) {                      \
    static const Regex re(expression, Regex::caseless); \
    return re.found(name);                              \
  }

}  // namespace

// "ts" stands both here and in the plain text list, so "player.ts" is video and text at once;
// callers that need one kind must choose the order in which they ask.
NAME_TEST(isVideoName, R"(\.(mp4|mov|mkv|avi|webm|m4v|3gp|flv|wmv|mpg|mpeg|ts)$)")
NAME_TEST(
    isImageName,
    R"(\.(jpg|jpeg|jpe|jfif|png|apng|gif|webp|bmp|wbmp|dib|heic|heif|ico|cur|avif|tif|tiff|svg)$)")
NAME_TEST(isSvgName, R"(\.svg$)")
NAME_TEST(isPdfName, R"(\.pdf$)")
NAME_TEST(isHtmlDocName, R"(\.(mht|mhtml|html|htm|xhtml)$)")
NAME_TEST(isUrlShortcutName, R"(\.url$)")
NAME_TEST(isAudioFile, R"(\.(m4a|mp3|aac|wav|ogg|oga|opus|flac|amr|aiff|aif|wma)$)")

namespace {
// A dot is required here too: "build.makefile" matches, but a file called just "Makefile" does
// not.
NAME_TEST(
    isPlainTextName,
    R"(\.(txt|text|md|markdown|rst|log|csv|tsv|json|jsonl|xml|yaml|yml|ini|cfg|conf|toml|properties|env|py|dart|js|mjs|cjs|ts|jsx|tsx|css|scss|sass|less|c|h|cpp|hpp|cc|cxx|hxx|java|kt|kts|go|rs|rb|php|sql|sh|bash|zsh|fish|bat|cmd|ps1|gradle|pl|lua|r|swift|m|mm|vue|svelte|tex|srt|vtt|makefile|dockerfile|gitignore|editorconfig)$)")
}  // namespace

#undef NAME_TEST

bool isTextName(std::string_view name) { return isPlainTextName(name) || isUrlShortcutName(name); }

bool looksBinary(std::string_view bytes) {
  // substr shortens the range by itself when there are fewer bytes, and empty input counts as
  // text.
  return bytes.substr(0, 8192).find('\0') != std::string_view::npos;
}

std::optional<std::string> urlFromShortcut(std::string_view text) {
  // Anchored at a line start with only white space allowed before the key, so "BaseURL=" is not
  // taken for it.
  static const Regex line(R"(^\s*URL\s*=\s*(.+?)\s*$)", Regex::caseless | Regex::multiline);
  auto match = line.search(text);
  if (!match) return std::nullopt;
  std::string_view url = trimText(*match->group(text, 1));
  // The group must match at least one character, so for "URL=   " it can capture white space,
  // which trimming then reduces to nothing.
  if (url.empty()) return std::nullopt;
  return std::string(url);
}

// Copies each valid character whole and swaps each malformed stretch for one U+FFFD. The output
// can outgrow the reserved size, since a single bad byte becomes three.
std::string utf8WithReplacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (auto c = utf8CharAt(bytes, i)) {
      out.append(bytes.substr(i, c->length));
      i += c->length;
      continue;
    }
    // One replacement for a lead byte and the continuation bytes it claims.
    auto lead = static_cast<unsigned char>(bytes[i]);
    // For E2 82 41 the lead claims two bytes, but only 82 is a continuation byte: the pair becomes
    // one U+FFFD and 41 is read next as "A". A stray continuation byte claims none and is replaced
    // alone.
    std::size_t claimed = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // Always steps past the bad byte, so the loop cannot stall.
    ++i;
    while (claimed-- > 0 && i < bytes.size() &&
           (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80)
      ++i;
    appendUtf8(out, U'\uFFFD');
  }
  return out;
}

// Collects raw bytes first and checks UTF-8 only at the end, because one character may be spread
// over several escapes, as "é" is in "=C3=A9".
std::string decodeQuotedPrintable(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '=') {
      // Soft line breaks go first.
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
        continue;
      }
      if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
        i += 2;
        continue;
      }
      // Both digits must be present and valid: "=C3" gives 12 * 16 + 3 = 195, while "end=4" and
      // "=Z1" fall through and keep their "=" as written.
      if (i + 2 < text.size()) {
        int high = hex(text[i + 1]), low = hex(text[i + 2]);
        if (high >= 0 && low >= 0) {
          bytes += static_cast<char>(high * 16 + low);
          i += 2;
          continue;
        }
      }
    }
    bytes += c;
  }
  return utf8WithReplacements(bytes);
}

namespace {

std::string lowered(std::string_view text) { return asciiLowercase(text); }

// The pattern must have a first group, which holds the value. The result is a view into head and
// lives only as long as that text.
std::optional<std::string_view> headerValue(std::string_view head, const Regex& pattern) {
  auto match = pattern.search(head);
  if (!match) return std::nullopt;
  return trimText(*match->group(head, 1));
}

std::string withoutWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') out += c;
  }
  return out;
}

// The body as text; the bytes of a base64 body that does not decode stay as they are.
std::string decodeBodyAsText(std::string_view body, const std::string& encoding) {
  if (encoding == "base64") {
    // Encoded bodies are wrapped into lines, so the line breaks are taken out before decoding.
    if (auto bytes = webdav::decodeBase64(withoutWhiteSpace(body)))
      return utf8WithReplacements(*bytes);
    return std::string(body);
  }
  if (encoding == "quoted-printable") return decodeQuotedPrintable(body);
  return std::string(body);
}

// Keys in the order they were first seen; a later part with the same key replaces the URI.
class PictureMap {
 public:
  void put(std::string key, const std::shared_ptr<const std::string>& uri) {
    // The position offered is the next free one. try_emplace ignores it for a known key and hands
    // back the old position, so "a" put twice stays at 0 and only its URI changes.
    auto [at, added] = index_.try_emplace(std::move(key), uris_.size());
    if (added) {
      uris_.push_back(uri);
    } else {
      uris_[at->second] = uri;
    }
  }
  // Null when the key is unknown. The pointer is to a string the map shares, so it must not be
  // used once that entry is replaced or the map is gone.
  const std::string* find(std::string_view key) const {
    auto at = index_.find(key);
    return at == index_.end() ? nullptr : uris_[at->second].get();
  }
  bool empty() const { return index_.empty(); }

 private:
  // Together with the transparent comparison this lets find take a string_view without building a
  // string for every quoted piece of the document.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>()(key);
    }
  };
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
  // Shared pointers, because a picture known by both its location and its id is stored under two
  // keys, and its URI can be very large.
  std::vector<std::shared_ptr<const std::string>> uris_;
};

// Every quoted reference to a known key becomes its URI, in the same quotes, until the document
// would grow past `maxBytes`. The references are found first, so that the document is made at
// its final size at once.
std::string inline_(std::string_view html, const PictureMap& pictures, std::size_t maxBytes) {
  struct Reference {
    // Positions of the two quote marks themselves; the key lies between them.
    std::size_t open, close;
    const std::string* uri;
  };
  std::vector<Reference> references;
  std::size_t size = html.size();
  for (std::size_t at = html.find_first_of("\"'"); at != std::string_view::npos;
       at = html.find_first_of("\"'", at + 1)) {
    std::size_t close = html.find(html[at], at + 1);
    // This kind of quote has no partner left, but the other kind may still form pairs further on.
    if (close == std::string_view::npos) continue;
    const std::string* uri = pictures.find(html.substr(at + 1, close - at - 1));
    // Goes on from the next quote, not from past the closing one. In "don't <img src='a'>" the
    // apostrophe first pairs with the quote before "a"; that quote must still get its turn as an
    // opening one.
    if (!uri) continue;
    // The key goes and the URI comes: 13 characters with a 1-letter key and a 422-character URI
    // grow to 434.
    std::size_t grown = size - (close - at - 1) + uri->size();
    if (grown > maxBytes) break;
    size = grown;
    references.push_back({at, close, uri});
    // Moves past the closing quote, so that it is not taken for an opening one and references
    // never overlap.
    at = close;
  }
  std::string out;
  out.reserve(size);
  std::size_t copied = 0;
  for (const Reference& r : references) {
    // Includes the opening quote; the closing one is the first character of the next piece copied.
    out.append(html.substr(copied, r.open + 1 - copied));
    out.append(*r.uri);
    copied = r.close;
  }
  out.append(html.substr(copied));
  return out;
}

}  // namespace

// Each part is the text between two successive delimiters. The closing delimiter begins with the
// ordinary one, so it ends the last part, and whatever follows it is ignored.
std::string extractHtmlFromMht(std::string_view archive, std::size_t maxBytes) {
  static const Regex boundaryRe(R"~(boundary="?([^"\r\n;]+)"?)~", Regex::caseless);
  static const auto header = [](const char* name) { return std::string("^") + name + ":(.*)$"; };
  static const Regex encodingRe(header("content-transfer-encoding"),
                                Regex::caseless | Regex::multiline);
  static const Regex typeRe(header("content-type"), Regex::caseless | Regex::multiline);
  static const Regex locationRe(header("content-location"), Regex::caseless | Regex::multiline);
  static const Regex idRe(header("content-id"), Regex::caseless | Regex::multiline);

  auto found = boundaryRe.search(archive);
  if (!found) return std::string(archive);
  std::string delimiter = "--" + std::string(*found->group(archive, 1));
  std::size_t at = archive.find(delimiter);
  if (at == std::string_view::npos) return std::string(archive);

  std::optional<std::string> document;
  PictureMap pictures;
  for (;;) {
    std::size_t start = at + delimiter.size();
    std::size_t next = archive.find(delimiter, start);
    // Text after the last delimiter has no end mark and is not read as a part, so an archive with
    // a single delimiter yields no document.
    if (next == std::string_view::npos) break;
    std::string_view part = archive.substr(start, next - start);
    at = next;

    std::size_t split = part.find("\r\n\r\n");
    if (split == std::string_view::npos) split = part.find("\n\n");
    // Without a blank line, headers and body cannot be told apart, so the part is skipped.
    if (split == std::string_view::npos) continue;
    std::string_view head = part.substr(0, split);
    std::string_view body = part.substr(split);
    // The body still starts with the blank line. If it is all white space the search gives npos,
    // and min turns that into the whole length.
    body.remove_prefix(std::min(body.size(), body.find_first_not_of(" \t\r\n\f\v")));

    std::string encoding = lowered(headerValue(head, encodingRe).value_or(""));
    std::string type = lowered(headerValue(head, typeRe).value_or(""));
    if (lowered(head).find("text/html") != std::string::npos) {
      // Overwrites any earlier HTML part, so the last one wins.
      document = decodeBodyAsText(body, encoding);
      continue;
    }
    if (!type.starts_with("image/")) continue;
    auto location = headerValue(head, locationRe);
    auto id = headerValue(head, idRe);
    // The header writes the id as "<img1>" but the HTML refers to "cid:img1", so the brackets go
    // here and the prefix is added when the picture is stored.
    if (id && id->starts_with('<')) id->remove_prefix(1);
    if (id && id->ends_with('>')) id->remove_suffix(1);
    // An empty value names nothing: it would turn every pair of empty quotes into the picture.
    if (location && location->empty()) location.reset();
    if (id && id->empty()) id.reset();
    if (!location && !id) continue;
    // A base64 body is already what a data URI needs and is only stripped of white space; it is
    // not decoded, so nothing checks it here. Other bodies are encoded.
    std::string payload = encoding == "base64" ? withoutWhiteSpace(body)
                                               : encodeBase64(decodeBodyAsText(body, encoding));
    auto uri = std::make_shared<const std::string>("data:" + type + ";base64," + payload);
    if (location) pictures.put(std::string(*location), uri);
    if (id) pictures.put("cid:" + std::string(*id), uri);
  }
  if (!document) return std::string(archive);
  if (pictures.empty()) return std::move(*document);
  return inline_(*document, pictures, maxBytes);
}

}  // namespace app
