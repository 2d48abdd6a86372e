// LOCK, UNLOCK and PROPPATCH, answered so that clients which insist on them can go on: no lock
// is kept and no property stored.

#include "app/core/webdav/dav_request.h"

namespace app::webdav {

namespace {

// The empty prop element names no property, yet the status says 200, so the client takes its
// change as accepted. The escaped href goes between the opening and this closing text, so the tags
// of the two must keep matching.
constexpr std::string_view kPatchClosing =
    "</D:href><D:propstat><D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
    "</D:response></D:multistatus>";
constexpr std::string_view kPatchOpening =
    R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:"><D:response><D:href>)";

// FNV-1a: the same path always gives the same token.
std::uint64_t pathNumber(std::string_view path) {
  std::uint64_t hash = 14695981039346656037ull;
  // Reading the bytes as unsigned keeps those above 127 from being sign-extended, which would
  // change the upper bits of the hash and make the token depend on the platform's char type.
  for (unsigned char c : path) {
    hash ^= c;
    // Unsigned multiplication wraps modulo 2^64, which is well defined and part of how this hash
    // works.
    hash *= 1099511628211ull;
  }
  return hash;
}

// The Lock-Token header takes the token in angle brackets, while the href in the XML body carries
// it bare.
ServerHeaders withLockToken(const std::string& token) {
  auto headers = xmlContentType();
  headers.emplace_back("Lock-Token", "<" + token + ">");
  return headers;
}

}  // namespace

// Nothing is recorded, so a second LOCK on the same path succeeds too and gets the same token. The
// answer describes an exclusive write lock of infinite depth for 3600 seconds, which no code here
// enforces.
ui::Task<void> answerLock(DavRequest& request) {
  std::string unused;
  // The body is read but its content is not looked at, so whatever scope or owner the client asks
  // for does not alter the answer. If reading fails, no lock response is sent.
  if (!co_await readXmlBody(request.exchange, unused)) co_return;
  auto path = splitTarget(request.exchange.target()).first;
  // Derived from the path alone, so a client that repeats LOCK to refresh gets the token it
  // already holds, even after a restart.
  std::string token = "opaquelocktoken:skelvan-" + std::to_string(pathNumber(path));
  std::string body =
      R"(<?xml version="1.0" encoding="utf-8"?><D:prop xmlns:D="DAV:">)"
      "<D:lockdiscovery><D:activelock><D:locktype><D:write/></D:locktype><D:lockscope>"
      "<D:exclusive/></D:lockscope><D:depth>infinity</D:depth><D:timeout>Second-3600"
      "</D:timeout><D:locktoken><D:href>" +
      token + "</D:href></D:locktoken></D:activelock></D:lockdiscovery></D:prop>";
  co_await request.exchange.respond(200, withLockToken(token), std::move(body));
}

// There is no lock to release, so the token the client sends is not checked and UNLOCK succeeds
// for any path.
ui::Task<void> answerUnlock(DavRequest& request) { return answerStatus(request.exchange, 204); }

// Reads and discards the requested changes, then reports success in a multistatus for this one
// resource. A client that reads the property back will not find its value kept by this method.
ui::Task<void> answerProppatch(DavRequest& request) {
  std::string unused;
  if (!co_await readXmlBody(request.exchange, unused)) co_return;
  // Unlike the JSON listing, this href carries the request's prefix, since a WebDAV client uses it
  // as it stands. Escaping keeps a character such as & in the path from breaking the XML.
  std::string body = std::string(kPatchOpening) +
                     xmlEscape(hrefOf(request.prefix, request.path.segments, false)) +
                     std::string(kPatchClosing);
  co_await request.exchange.respond(207, xmlContentType(), std::move(body));
}

}  // namespace app::webdav
