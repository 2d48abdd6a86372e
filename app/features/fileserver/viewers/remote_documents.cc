/*
 * Loads the beginning of a remote document over HTTP, up to a byte limit, and turns it into text
 * for a viewer. Both loaders rest on one fetch that stops the exchange early and reports status,
 * bytes and whether it cut. They differ in failure: the plain text loader returns a message in
 * place of the content, while the HTML loader throws.
 */
#include "app/features/fileserver/viewers/remote_documents.h"

#include <stdexcept>

#include "app/core/util/file_kinds.h"
#include "app/core/util/text.h"
#include "app/features/fileserver/viewers/text_limits.h"

namespace app {

namespace {

namespace http = platform::http;

struct Fetched {
  int status = 0;
  std::string bytes;
  bool cut = false;
};

// Ends the exchange once enough has come.
struct Enough {};

// The handlers end the exchange by throwing Enough, which is caught here and counts as success;
// other exceptions reach the caller. The result is shared with the handlers, so it lives as long
// as they do.
ui::Task<Fetched> fetchHead(std::shared_ptr<http::HttpClient> client, std::string url,
                            std::map<std::string, std::string> headers, std::size_t limit) {
  auto fetched = std::make_shared<Fetched>();
  http::HttpRequest request{.url = std::move(url)};
  for (auto& [name, value] : headers) request.headers.emplace_back(name, value);
  try {
    http::HttpBodyHandlers handlers{.onHead =
                                        [fetched](const http::HttpResponse& head) {
                                          // Stored before the throw, so a refused request still
                                          // reports its status, with an empty body.
                                          fetched->status = head.status;
                                          if (head.status < 200 || head.status > 299)
                                            throw Enough{};
                                        },
                                    .onPiece =
                                        [fetched, limit](std::string_view piece) {
                                          fetched->bytes.append(piece);
                                          // Strictly greater, so a body of exactly limit bytes is
                                          // not marked as cut. With a limit of 100, a body
                                          // reaching 130 stops here and is trimmed to 100 below.
                                          if (fetched->bytes.size() > limit) throw Enough{};
                                        }};
    auto sent = client->send(std::move(request), {}, std::move(handlers));
    co_await std::move(sent);
  } catch (const Enough&) {
  }
  fetched->cut = fetched->bytes.size() > limit;
  if (fetched->cut) fetched->bytes.resize(limit);
  co_return std::move(*fetched);
}

}  // namespace

ui::Task<std::string> loadRemoteText(std::shared_ptr<http::HttpClient> client, std::string url,
                                     std::map<std::string, std::string> headers) {
  try {
    Fetched fetched =
        co_await fetchHead(std::move(client), std::move(url), std::move(headers), kTextPageBytes);
    if (fetched.status < 200 || fetched.status > 299) {
      co_return "Ошибка загрузки: HTTP " + std::to_string(fetched.status);
    }
    co_return shownText(fetched.bytes, fetched.cut);
  } catch (const std::exception& e) {
    co_return std::string("Не удалось загрузить файл: ") + e.what();
  }
}

ui::Task<std::string> loadRemoteHtmlDoc(std::shared_ptr<http::HttpClient> client, std::string url,
                                        std::map<std::string, std::string> headers,
                                        std::string name) {
  Fetched fetched =
      co_await fetchHead(std::move(client), std::move(url), std::move(headers), kHtmlPageBytes);
  if (fetched.status < 200 || fetched.status > 299) {
    throw std::runtime_error("HTTP " + std::to_string(fetched.status));
  }
  std::string text = utf8WithReplacements(fetched.bytes);
  std::string lower = asciiLowercase(name);
  // The name, not the content type, decides whether the HTML must first be taken out of an MHT
  // archive; lowercasing lets "A.MHT" match.
  if (lower.ends_with(".mht") || lower.ends_with(".mhtml")) co_return extractHtmlFromMht(text);
  co_return text;
}

}  // namespace app
