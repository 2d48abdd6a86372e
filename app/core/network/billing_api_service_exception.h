#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace app {

// The one error of the service's API client. `detail` is shown to the user as it is.
class BillingApiException : public std::runtime_error {
 public:
  explicit BillingApiException(std::string detail, std::optional<int> status = std::nullopt)
      : std::runtime_error(detail), detail(std::move(detail)), status(status) {}

  std::string detail;
  // The reply's HTTP status; none when no reply arrived. 404: the service does not know the
  // account or device.
  std::optional<int> status;
};

}  // namespace app
