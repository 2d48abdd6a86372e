/*
 * Turns the text of a request into names and paths on disk, and names on disk back into hrefs, XML
 * text and content types. A target is cut at its query by splitTarget, its path is split and
 * decoded into segments, and resolveDavPath joins these below the served root or a share's
 * sub-folder. This works on text alone: symbolic links are not looked at here. Paths that cannot
 * be used leave as BadDavPath, while a missing or malformed value elsewhere is told by the return
 * value.
 */
#include "app/core/webdav/dav_path.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <utility>

namespace app::webdav {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into `text`, which has to outlive them.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// What the kernel would read differently from us: a NUL ends the name there ("..\0" is ".."
// to it), and a name longer than a file system takes cannot be created.
void refuseUnstorable(std::string_view segment) {
  if (segment.find('\0') != std::string_view::npos) {
    throw BadDavPath("NUL in the request path");
  }
  // NAME_MAX counts bytes after decoding, so a Cyrillic letter in UTF-8 takes two of them.
  if (segment.size() > NAME_MAX) throw BadDavPath("name too long");
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two more characters: "%4" ends here, while "%41" just fits and gives "A".
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string encodeUriComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that a byte above 127 gives a right index into kHex: 0xD0 becomes "%D0".
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Splits before decoding, so an escape cannot add a separator, and decodes once: "%252e" stays the
// name "%2e". The dot rules see the decoded text: "/a/%2e%2e/b" gives just "b".
std::vector<std::string> requestSegments(std::string_view path) {
  std::vector<std::string> kept;
  for (auto raw : splitAt(path, '/')) {
    auto segment = percentDecode(raw);
    if (!segment) throw BadDavPath("malformed escape in the request path");
    if (segment->find('/') != std::string::npos) {
      throw BadDavPath("encoded separator in the request path");
    }
    refuseUnstorable(*segment);
    if (segment->empty() || *segment == ".") continue;
    if (*segment == "..") {
      // A ".." with nothing left to remove is dropped, so the result cannot climb above the root.
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(*segment));
  }
  return kept;
}

DavPath resolveDavPath(const std::string& root, std::string_view targetPath,
                       std::string_view base) {
  DavPath path;
  path.segments = requestSegments(targetPath);
  path.effectiveRoot = root;
  if (!base.empty()) {
    auto decoded = percentDecode(base);
    // Unlike the request path, a base with a malformed escape is taken as it is written. Decoding
    // comes before the split here, so "docs%2F2024" names two folders.
    std::string text = decoded ? *decoded : std::string(base);
    std::vector<std::string> parts;
    for (auto part : splitAt(text, '/')) {
      refuseUnstorable(part);
      // ".." is skipped and removes nothing: "a/../b" becomes "a/b".
      if (part.empty() || part == "." || part == "..") continue;
      parts.emplace_back(part);
    }
    if (!parts.empty()) path.effectiveRoot = root + "/" + join(parts, "/");
  }
  path.relPath = join(path.segments, "/");
  path.fsPath =
      path.segments.empty() ? path.effectiveRoot : path.effectiveRoot + "/" + path.relPath;
  // PATH_MAX includes the closing NUL, so a path of exactly that size is already too long.
  if (path.fsPath.size() >= PATH_MAX) throw BadDavPath("path too long");
  return path;
}

std::string hrefOf(std::string_view prefix, const std::vector<std::string>& segments, bool folder) {
  std::string href(prefix);
  // Drops the prefix's own slash, so "/p/" and "/p" both give "/p/a%20b/" for a folder "a b".
  if (!href.empty() && href.back() == '/') href.pop_back();
  href += '/';
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) href += '/';
    href += encodeUriComponent(segments[i]);
  }
  // With no segments the href already ends in "/", and a second one must not follow.
  if (folder && href.back() != '/') href += '/';
  return href;
}

// The apostrophe is left alone, so an attribute holding the result needs double quotes.
std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string mimeTypeOf(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"txt", "text/plain"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "application/javascript"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"heic", "image/heic"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
      {"mkv", "video/x-matroska"},
      {"webm", "video/webm"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"apk", "application/vnd.android.package-archive"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
  };
  // Only the last extension counts, in any case of letters: "a.tar.PNG" is image/png.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [key, type] : kTypes) {
    if (key == extension) return std::string(type);
  }
  return "application/octet-stream";
}

std::pair<std::string_view, std::string_view> splitTarget(std::string_view target) {
  auto mark = target.find('?');
  if (mark == std::string_view::npos) return {target, {}};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

// The first match wins, and names are compared undecoded. A name without "=" gives an empty
// string, which is not the same as an absent one.
std::optional<std::string> queryParam(std::string_view query, std::string_view name) {
  for (auto pair : splitAt(query, '&')) {
    auto equals = pair.find('=');
    auto key = pair.substr(0, equals);
    if (key != name) continue;
    if (equals == std::string_view::npos) return std::string();
    std::string value(pair.substr(equals + 1));
    // Has to come before decoding, so that an escaped plus survives: "a+b%2Bc" gives "a b+c".
    std::replace(value.begin(), value.end(), '+', ' ');
    auto decoded = percentDecode(value);
    return decoded ? *decoded : value;
  }
  return std::nullopt;
}

}  // namespace app::webdav
