/*
 * Builds the PROPFIND request body and turns the multistatus XML answer into folder entries. The
 * parser collects the response elements, resolves each href to path segments, and takes the
 * shallowest path as the listed folder. Deeper responses become entries named by their last
 * segment, with properties looked up by local element name. Sizes, dates and hashes that cannot be
 * read are left unset instead of failing the listing.
 */
#include "app/core/webdav/webdav_client_multistatus.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <set>

#include "app/core/storage/text_case.h"
#include "app/core/util/text.h"
#include "app/core/webdav/webdav_client_uri.h"

namespace app {

namespace {

using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Compares the name without its namespace prefix, so "d:response", "D:response" and an unprefixed
// "response" match alike, whichever prefix the server chose.
bool named(const xmlNode* node, std::string_view localName) {
  return node->type == XML_ELEMENT_NODE && localName == reinterpret_cast<const char*>(node->name);
}

// Searches depth first in document order, so the first match anywhere below the node wins. The
// node itself is not tested.
const xmlNode* firstDescendant(const xmlNode* node, std::string_view localName) {
  for (const xmlNode* child = node->children; child; child = child->next) {
    if (named(child, localName)) return child;
    if (const xmlNode* found = firstDescendant(child, localName)) return found;
  }
  return nullptr;
}

// Walks the given node and its following siblings, so the root itself can match. It does not
// descend into a match, so a response nested in another is not collected.
void collect(const xmlNode* node, std::string_view localName, std::vector<const xmlNode*>& out) {
  for (const xmlNode* child = node; child; child = child->next) {
    if (named(child, localName)) {
      out.push_back(child);
    } else {
      collect(child->children, localName, out);
    }
  }
}

// Text and CDATA only: entity references stay unexpanded.
void appendText(const xmlNode* node, std::string& out) {
  for (const xmlNode* child = node->children; child; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      if (child->content) out += reinterpret_cast<const char*>(child->content);
    } else if (child->type == XML_ELEMENT_NODE) {
      appendText(child, out);
    }
  }
}

// A missing element gives nothing, while an empty one gives an empty string.
std::optional<std::string> textOf(const xmlNode* node) {
  if (!node) return std::nullopt;
  std::string text;
  appendText(node, text);
  return text;
}

// The path of a URL or reference, without query and fragment, still encoded.
std::string_view pathOf(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (auto scheme = url.find("://"); scheme != std::string_view::npos &&
                                     url.substr(0, scheme).find('/') == std::string_view::npos) {
    auto slash = url.find('/', scheme + 3);
    return slash == std::string_view::npos ? "/" : url.substr(slash);
  }
  return url;
}

// The non-empty segments of the href's path, resolved against the folder, still encoded: an
// encoded "/" or "." never splits or climbs.
std::vector<std::string> segmentsOf(std::string_view href, std::string_view folderUrl) {
  std::string path(pathOf(href));
  if (path.empty() || path.front() != '/') {
    std::string folder(pathOf(folderUrl));
    // A relative href replaces what follows the folder path's last slash: "b.txt" against
    // "/dav/docs/" gives "/dav/docs/b.txt", but against "/dav/docs" it gives "/dav/b.txt".
    path = folder.substr(0, folder.rfind('/') + 1) + path;
  }
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (at <= path.size()) {
    auto slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string segment = path.substr(at, slash - at);
    if (segment == "..") {
      // A ".." at the top is dropped, so the path cannot climb above the root.
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(std::move(segment));
    }
    at = slash + 1;
  }
  return segments;
}

std::optional<std::int64_t> integerOf(std::string_view text) {
  text = trimText(text);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must be a number: " 12 " gives 12, while "12.5", an empty text or an
  // overflow gives nothing.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> hashOf(std::string_view text) {
  std::string hash = asciiLowercase(trimText(text));
  if (hash.size() != 64) return std::nullopt;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return hash;
}

}  // namespace

std::string propfindBody(bool requestHash) {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"";
  // The start tag is still open here. The prefix must be declared in it whenever contenthash is
  // requested below, or the XML would use an undeclared namespace.
  if (requestHash) body += " xmlns:n=\"urn:skelvan\"";
  body += "><d:prop><d:displayname/><d:resourcetype/><d:getcontentlength/><d:getlastmodified/>";
  if (requestHash) body += "<n:contenthash/>";
  body += "</d:prop></d:propfind>";
  return body;
}

std::vector<WebDavEntry> parseMultistatus(std::string_view body, std::string_view folderUrl) {
  // No network, no entity expansion, no DTD: the answer comes from a server we do not trust.
  Document document(xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                    &xmlFreeDoc);
  const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
  if (!root) throw WebDavException("Неверный ответ сервера (не WebDAV?)");

  // The node pointers borrow from the parsed document, so they are valid only while it lives.
  struct Response {
    const xmlNode* node;
    std::vector<std::string> segments;
  };
  std::vector<const xmlNode*> nodes;
  collect(root, "response", nodes);
  std::vector<Response> responses;
  for (const xmlNode* node : nodes) {
    auto href = textOf(firstDescendant(node, "href"));
    if (!href || trimText(*href).empty()) continue;
    responses.push_back({node, segmentsOf(trimText(*href), folderUrl)});
  }
  if (responses.empty()) return {};

  // With paths "/dav/docs/" and "/dav/docs/a.txt" the depths are 2 and 3, so the depth is 2 and
  // only a.txt is listed. Using the minimum means the folder's own response need not come first.
  std::size_t folderDepth = responses.front().segments.size();
  for (const auto& response : responses) {
    folderDepth = std::min(folderDepth, response.segments.size());
  }
  std::string base = withTrailingSlash(folderUrl);
  std::set<std::string> seen;
  std::vector<WebDavEntry> entries;
  for (const auto& response : responses) {
    if (response.segments.size() <= folderDepth) continue;
    std::string raw = decodePercent(response.segments.back());
    // Names are checked after decoding, so an encoded leading dot is skipped too. The insert comes
    // last, so rejected names are not recorded, and the first response for a name wins.
    if (raw.empty() || raw == "/" || raw.front() == '.' || !seen.insert(raw).second) continue;
    WebDavEntry entry;
    entry.isDir = firstDescendant(response.node, "collection") != nullptr;
    auto display = textOf(firstDescendant(response.node, "displayname"));
    entry.name = display && !trimText(*display).empty() ? std::string(trimText(*display)) : raw;
    if (auto length = textOf(firstDescendant(response.node, "getcontentlength"))) {
      entry.size = integerOf(*length);
    }
    if (auto modified = textOf(firstDescendant(response.node, "getlastmodified"))) {
      entry.modified = parseHttpDate(*modified);
    }
    if (auto hash = textOf(firstDescendant(response.node, "contenthash"))) {
      entry.contentHash = hashOf(*hash);
    }
    // Built from the requested folder's URL and the decoded name, not from the server's href or
    // display name, so a different host in the answer has no effect on later requests.
    entry.href = base + encodeUriComponent(raw) + (entry.isDir ? "/" : "");
    entries.push_back(std::move(entry));
  }
  // Folders come first, then names without regard to case. Names equal in that order keep the
  // order of the answer.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.isDir != b.isDir) return a.isDir;
    return lowerCase(a.name) < lowerCase(b.name);
  });
  return entries;
}

}  // namespace app
