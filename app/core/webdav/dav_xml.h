#pragma once

#include <string_view>

namespace app::webdav {

// Whether a request body is well-formed XML. Read without the network and without expanding
// entities, so that a body can neither fetch anything nor grow.
bool wellFormedXml(std::string_view text);

}  // namespace app::webdav
