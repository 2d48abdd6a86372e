/*
 * Looks up one place by name over HTTP and turns the JSON answer into a mock location. The text is
 * trimmed and encoded into the query, the response is checked for status and shape, and the first
 * element supplies coordinates and name. A failure on the way ends as an empty result, so callers
 * cannot tell "not found" from "no connection".
 */
#include "app/features/routing/geocoding_service.h"

#include <boost/json/value.hpp>
#include <charconv>
#include <chrono>

#include "app/core/network/service_hosts.h"
#include "app/core/util/text.h"
#include "app/features/providers/providers.h"
#include "platform/http/http_client.h"
#include "platform/json/json_parse.h"

namespace app {

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(15);

// The part before the first comma, trimmed.
std::string placeName(std::string_view text) {
  // Without a comma find() gives npos and the whole text is kept; "Казань, Татарстан, Россия"
  // becomes "Казань".
  return std::string(trimText(text.substr(0, text.find(','))));
}

// Coordinates are expected as JSON strings, so a missing value or a bare JSON number gives none.
std::optional<double> decimal(const boost::json::value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  std::string_view text = value->get_string();
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be consumed: "55.75" gives 55.75, while "55.75N" stops before its end and
  // is refused. from_chars ignores the locale, so the decimal point is always a dot.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

std::optional<MockLocation> firstHit(const std::string& body, const std::string& query) {
  boost::json::error_code error;
  boost::json::value json = platform::parseJson(body, error);
  if (error || !json.is_array() || json.as_array().empty()) return std::nullopt;
  // Null when the first element is not an object.
  const auto* hit = json.as_array().front().if_object();
  if (!hit) return std::nullopt;
  auto lat = decimal(hit->if_contains("lat"));
  auto lng = decimal(hit->if_contains("lon"));
  if (!lat || !lng) return std::nullopt;
  const auto* display = hit->if_contains("display_name");
  // Without a usable display name the place is called after the query, cut at its comma in the
  // same way.
  std::string name =
      display && display->is_string() ? placeName(display->get_string()) : placeName(query);
  return MockLocation{std::move(name), *lat, *lng};
}

}  // namespace

GeocodingService::GeocodingService(std::shared_ptr<platform::http::HttpClient> http,
                                   std::string baseUrl)
    : http_(std::move(http)), baseUrl_(std::move(baseUrl)) {}

ui::Task<std::optional<MockLocation>> GeocodingService::search(std::string text) const {
  const std::string query(trimText(text));
  if (query.empty()) co_return std::nullopt;
  platform::http::HttpRequest request{
      .url = baseUrl_ +
             "/search?format=json&limit=1&accept-language=ru&q=" + encodeQueryComponent(query),
      .headers = {{"User-Agent", "Skelvan/1.0 (mock-location)"}},
      .timeLimit = kTimeLimit};
  // The await stands inside the try because a failed send throws when it is resumed there.
  try {
    auto response = co_await http_->send(std::move(request));
    if (response.status != 200) co_return std::nullopt;
    co_return firstHit(response.body, query);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

const ui::Provider<std::string> placeSearchBaseProvider([](ui::Ref&) {
  return std::string(service_hosts::kPlaceSearchBase);
});

// Both dependencies are watched, so a new client or base address leads to a new service.
const ui::Provider<std::shared_ptr<GeocodingService>> geocodingServiceProvider([](ui::Ref& ref) {
  return std::make_shared<GeocodingService>(ref.watch(httpClientProvider),
                                            ref.watch(placeSearchBaseProvider));
});

}  // namespace app
