#pragma once

// How requests reach the service: two base addresses raced and then the one that answered
// kept, GETs in flight shared by path, one 12 s limit per attempt, and the failure texts the
// user sees.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/core/network/billing_api_service_exception.h"
#include "platform/http/http_client.h"
#include "ui/loop/future.h"

namespace app {

struct BillingApiConfig {
  // Request addresses are a base followed directly by a path: no trailing "/".
  std::string apiBase;
  std::string relayBase;
  platform::http::HttpClientOptions http;

  // The build's API host on port 443 and its primary relay host on 8443; the system's trust
  // store.
  static BillingApiConfig fromBuild();
};

class BillingApiTransport : public std::enable_shared_from_this<BillingApiTransport> {
 public:
  static std::shared_ptr<BillingApiTransport> create(BillingApiConfig config);
  // The process's one transport on the build's addresses: every user shares its preferred
  // base and its GETs in flight.
  static std::shared_ptr<BillingApiTransport> shared();

  ui::Task<boost::json::object> _get(std::string path);
  // An empty body reads as an empty list unless `emptyIsList` is false; then it fails.
  ui::Task<boost::json::array> _getList(std::string path, bool emptyIsList = true);
  ui::Task<boost::json::object> _post(std::string path, boost::json::object body);
  ui::Task<boost::json::object> _put(std::string path, boost::json::object body);
  ui::Task<boost::json::object> _patch(std::string path, boost::json::object body);
  ui::Task<void> _delete(std::string path);

  // An object reply: the object on 2xx, else BillingApiException with the status.
  static boost::json::object _decode(const platform::http::HttpResponse& response);

 private:
  using HttpResponse = platform::http::HttpResponse;
  using RequestMaker = std::function<platform::http::HttpRequest(std::string url)>;

  explicit BillingApiTransport(BillingApiConfig config);

  ui::Future<HttpResponse> _sendGet(std::string path);
  ui::Task<HttpResponse> _sendRaced(RequestMaker make, std::string path);
  ui::Task<HttpResponse> _send(RequestMaker make, std::string path);
  ui::Task<HttpResponse> attempt(const RequestMaker& make, const std::string& base,
                                 const std::string& path);
  ui::Task<boost::json::object> sendObject(std::string method, std::string path,
                                           boost::json::object body);
  void answeredBy(const std::string& base, const HttpResponse& response);
  static BillingApiException _mapNetErr(std::exception_ptr failure);

  struct InFlight {
    std::uint64_t id;
    ui::Future<HttpResponse> response;
  };

  const BillingApiConfig config_;
  platform::http::HttpClient http_;
  std::string _base;
  bool chosen_ = false;
  std::map<std::string, InFlight> _inFlightGets;
  std::uint64_t lastGetId_ = 0;
};

}  // namespace app
