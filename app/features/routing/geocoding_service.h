#pragma once

// The place-name search of the mock location: one HTTPS GET on the search service's "/search",
// the first hit's name and coordinates. Names always come in Russian.

#include <memory>
#include <optional>
#include <string>

#include "app/core/models/mock_location.h"
#include "ui/loop/task.h"
#include "ui/state/provider.h"

namespace platform::http {
class HttpClient;
}

namespace app {

class GeocodingService {
 public:
  GeocodingService(std::shared_ptr<platform::http::HttpClient> http, std::string baseUrl);

  // None for a blank text (without a request), no hit, and any failure, 15 s without an answer
  // included.
  ui::Task<std::optional<MockLocation>> search(std::string text) const;

 private:
  std::shared_ptr<platform::http::HttpClient> http_;
  std::string baseUrl_;
};

// Scheme and host of the search service, without a trailing slash.
extern const ui::Provider<std::string> placeSearchBaseProvider;
extern const ui::Provider<std::shared_ptr<GeocodingService>> geocodingServiceProvider;

}  // namespace app
