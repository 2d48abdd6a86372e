#pragma once

#include <string>

#include "platform/http/http_client.h"

namespace platform::http {

// The body as UTF-8 text, read by the charset that the Content-Type header names: UTF-8 or
// ASCII as they are (a malformed sequence becomes U+FFFD), anything else, or no charset at
// all, as Latin-1.
std::string bodyText(const HttpResponse& response);

}  // namespace platform::http
