#pragma once

// The network images of the screens, fetched with the core's HTTP client: with the image's
// request headers, within a size limit, and kept in a cache of recent images so that a list
// scrolled back or a page shown again does not fetch them again.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "platform/http/http_client.h"
#include "ui/loop/future.h"
#include "ui/widgets/network_image.h"

namespace platform::http {

class HttpImageLoader : public ui::NetworkImageLoader,
                        public std::enable_shared_from_this<HttpImageLoader> {
 public:
  struct Options {
    std::uint64_t maxBytes = 20 * 1024 * 1024;    // a larger image fails
    std::uint64_t cacheBytes = 64 * 1024 * 1024;  // the least recently used go first
    ui::Duration timeLimit = std::chrono::seconds(30);
  };

  // The client must outlive the loader; make it with std::make_shared.
  explicit HttpImageLoader(HttpClient& client, Options options);

  // Throws HttpException (HttpTooLargeException over the limit), or std::runtime_error for a
  // reply other than 200. Requests of one image at the same time share one fetch.
  ui::Task<ui::SharedBytes> load(std::string url, Headers headers) override;

 private:
  ui::Task<ui::SharedBytes> fetch(std::string key, std::string url, Headers headers);
  void keep(const std::string& key, ui::SharedBytes bytes);

  HttpClient& client_;
  Options options_;
  std::map<std::string, ui::Future<ui::SharedBytes>> inFlight_;
  std::list<std::pair<std::string, ui::SharedBytes>> recent_;  // most recent first
  std::uint64_t cachedBytes_ = 0;
};

}  // namespace platform::http
