/*
 * Answers a request for an image from the recent ones, from a fetch already running, or by
 * starting one, looked up in that order under one key. A finished fetch puts its bytes at the
 * front of the recent list before it wakes those waiting.
 */
#include "platform/http/image_loader.h"

namespace platform::http {

HttpImageLoader::HttpImageLoader(HttpClient& client, Options options)
    : client_(client), options_(options) {}

ui::Task<ui::SharedBytes> HttpImageLoader::load(std::string url, Headers headers) {
  // The headers are part of the key, since the same address may give another image under other
  // credentials. Their order counts too.
  std::string key = url;
  for (const auto& [name, value] : headers) key += "\n" + name + ": " + value;
  for (auto it = recent_.begin(); it != recent_.end(); ++it) {
    if (it->first != key) continue;
    // Moves the entry to the front without copying it; eviction takes from the back.
    recent_.splice(recent_.begin(), recent_, it);
    co_return it->second;
  }
  auto flying = inFlight_.find(key);
  if (flying == inFlight_.end()) {
    ui::Completer<ui::SharedBytes> done;
    flying = inFlight_.emplace(key, done.future()).first;
    // The loader stays while its fetches run, even when its images have gone.
    ui::runToEnd(
        [self = shared_from_this(), this, key, url, headers, done]() mutable -> ui::Task<void> {
          try {
            ui::SharedBytes bytes = co_await fetch(key, std::move(url), std::move(headers));
            // Removed before the waiting loads are told, so that a load after a failure starts a
            // new fetch.
            inFlight_.erase(key);
            done.complete(std::move(bytes));
          } catch (...) {
            inFlight_.erase(key);
            done.completeError(std::current_exception());
          }
        });
  }
  ui::Future<ui::SharedBytes> result = flying->second;
  co_return co_await result;
}

ui::Task<ui::SharedBytes> HttpImageLoader::fetch(std::string key, std::string url,
                                                 Headers headers) {
  HttpRequest request{.url = std::move(url),
                      .headers = std::move(headers),
                      .timeLimit = options_.timeLimit,
                      .maxBodyBytes = options_.maxBytes};
  HttpResponse response = co_await client_.send(std::move(request));
  if (response.status != 200) {
    throw std::runtime_error("the image's server answered " + std::to_string(response.status));
  }
  auto bytes = std::make_shared<const ui::Bytes>(response.body.begin(), response.body.end());
  keep(key, bytes);
  co_return bytes;
}

void HttpImageLoader::keep(const std::string& key, ui::SharedBytes bytes) {
  // An image larger than the whole cache would push out everything else, so it is returned but not
  // kept. Otherwise the loop stops at the new image at the latest: with room for 1000, adding 500
  // to 600 gives 1100, and dropping the 600 leaves 500.
  if (bytes->size() > options_.cacheBytes) return;
  cachedBytes_ += bytes->size();
  recent_.emplace_front(key, std::move(bytes));
  while (cachedBytes_ > options_.cacheBytes) {
    cachedBytes_ -= recent_.back().second->size();
    recent_.pop_back();
  }
}

}  // namespace platform::http
