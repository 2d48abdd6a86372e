// Small answers and body reading shared by the methods.

#include <array>

#include "app/core/webdav/dav_request.h"
#include "app/core/webdav/dav_xml.h"
#include "app/core/webdav/webdav_client_uri.h"

namespace app::webdav {

// Gives a list and not a single pair, so that callers can append further headers.
ServerHeaders oneHeader(std::string name, std::string value) {
  ServerHeaders headers;
  headers.emplace_back(std::move(name), std::move(value));
  return headers;
}

ServerHeaders xmlContentType() {
  return oneHeader("Content-Type", "application/xml; charset=utf-8");
}

ui::Task<void> answerStatus(platform::http::ServerExchange& exchange, int status,
                            ServerHeaders headers) {
  co_await exchange.respond(status, std::move(headers));
}

// Reads to the end of the body and throws the bytes away. A lost connection also ends it quietly,
// as nothing more can arrive; other exceptions pass on.
ui::Task<void> discardBody(platform::http::ServerExchange& exchange) {
  std::array<char, 16 * 1024> scratch;
  try {
    while (co_await exchange.readBody(scratch) > 0) {
    }
  } catch (const platform::http::HttpConnectionError&) {
  }
}

ui::Task<std::string> readBodyText(platform::http::ServerExchange& exchange, std::size_t limit) {
  std::string text;
  std::array<char, 16 * 1024> piece;
  while (std::size_t n = co_await exchange.readBody(piece)) {
    // Tested before appending, so the text never grows past `limit`; a body of exactly that size
    // is accepted.
    if (text.size() + n > limit) throw std::length_error("request body too large");
    text.append(piece.data(), n);
  }
  co_return text;
}

// On false the 413 has already been sent, so the caller must not answer again, and `text` is
// unchanged.
ui::Task<bool> readXmlBody(platform::http::ServerExchange& exchange, std::string& text) {
  bool tooLarge = false;
  try {
    text = co_await readBodyText(exchange, kXmlBodyLimit);
  } catch (const std::length_error&) {
    // Only noted here, because co_await isn't allowed inside a catch handler; the answer follows
    // below.
    tooLarge = true;
  }
  if (tooLarge) co_await answerStatus(exchange, 413);
  co_return !tooLarge;
}

std::string httpDate(std::int64_t secondsSinceEpoch) {
  return formatHttpDate(
      std::chrono::system_clock::time_point(std::chrono::seconds(secondsSinceEpoch)));
}

}  // namespace app::webdav
