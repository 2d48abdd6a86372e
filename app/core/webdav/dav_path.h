#pragma once

// How a request names a file of the served folder, and how the server names it back: request
// segments, the effective root of a folder share, hrefs, XML text and content types.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app::webdav {

// A request path the server refuses before touching the file system (answered 400).
class BadDavPath : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DavPath {
  std::vector<std::string> segments;
  // The served folder, or the sub-folder a folder share narrows it to.
  std::string effectiveRoot;
  std::string fsPath;
  // Relative to the effective root, "/" between segments; empty for the root itself.
  std::string relPath;

  bool isRoot() const { return segments.empty(); }
  std::string lastSegment() const { return segments.empty() ? "/" : segments.back(); }
};

// Nothing for a malformed escape.
std::optional<std::string> percentDecode(std::string_view text);
// Everything but ASCII letters, digits and - _ . ! ~ * ' ( ) escaped, from UTF-8.
std::string encodeUriComponent(std::string_view text);

// The path part of a request target, split and decoded: empty and "." segments dropped, ".."
// removes the last one kept. Throws BadDavPath for an encoded "/" or a malformed escape.
std::vector<std::string> requestSegments(std::string_view path);

// `root` has no trailing "/". `base` is the value of the folder-share header, empty without it.
DavPath resolveDavPath(const std::string& root, std::string_view targetPath, std::string_view base);

// The href of a resource under the forwarded prefix; folders end in "/".
std::string hrefOf(std::string_view prefix, const std::vector<std::string>& segments, bool folder);

std::string xmlEscape(std::string_view text);

std::string mimeTypeOf(std::string_view name);

// The path and the query of a request target.
std::pair<std::string_view, std::string_view> splitTarget(std::string_view target);
// The decoded value of a query parameter, or nothing when absent.
std::optional<std::string> queryParam(std::string_view query, std::string_view name);

}  // namespace app::webdav
