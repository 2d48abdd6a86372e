#pragma once

// The "route" member of the sing-box configuration, and the text tests it relies on.

#include <boost/json/fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/models/singbox_config.h"

namespace app::singbox {

// `servers` is the de-duplicated list the rest of the document was built from.
boost::json::object routeJson(const SingBoxConfigInput& input,
                              const std::vector<const Server*>& servers,
                              const std::string& defaultTag,
                              const std::vector<std::string>& altProbeTags);

// "10.1.0.0/16" and "2001:db8::/32" are ranges; "/24", "10.1.0.0/abc" and "name/24" are not.
bool looksLikeCidr(std::string_view text);
// Letters, digits, dots, underscores and hyphens only, at least one.
bool domainOk(std::string_view text);

const Server* findServer(const std::vector<const Server*>& servers, std::string_view id);

}  // namespace app::singbox
