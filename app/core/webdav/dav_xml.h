#pragma once

#include <cstddef>
#include <string_view>

namespace app::webdav {

// PROPFIND, PROPPATCH and LOCK bodies name a few properties; larger ones are refused unread.
inline constexpr std::size_t kXmlBodyLimit = 64 * 1024;
// libxml2 checks the attributes of an element for duplicates pair by pair: with this cap any
// body within the limit parses in a millisecond or two.
inline constexpr int kAttributesPerElement = 64;

// Whether a request body is well-formed XML within the attribute cap, and without a document
// type: read without the network and without expanding entities, so that a body can neither
// fetch anything nor grow.
bool wellFormedXml(std::string_view text);

}  // namespace app::webdav
