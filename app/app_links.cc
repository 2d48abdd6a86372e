#include "app/app_links.h"

#include <string_view>

#include "ui/router/router.h"

namespace app {

namespace {

struct LinkParts {
  std::string host;
  std::string path;
  std::string token;
};

std::string queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto end = query.find('&');
    std::string_view pair = query.substr(0, end);
    auto equals = pair.find('=');
    if (ui::decodeUriComponent(std::string(pair.substr(0, equals)), true) == name) {
      if (equals == std::string_view::npos) return {};
      return ui::decodeUriComponent(std::string(pair.substr(equals + 1)), true);
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return {};
}

LinkParts split(std::string_view link) {
  LinkParts parts;
  link = link.substr(0, link.find('#'));
  auto queryStart = link.find('?');
  std::string_view query =
      queryStart == std::string_view::npos ? std::string_view() : link.substr(queryStart + 1);
  link = link.substr(0, queryStart);
  if (auto scheme = link.find("://"); scheme != std::string_view::npos) {
    link.remove_prefix(scheme + 3);
    auto pathStart = link.find('/');
    parts.host = std::string(link.substr(0, pathStart));
    link = pathStart == std::string_view::npos ? std::string_view() : link.substr(pathStart);
  } else if (auto colon = link.find(':'); colon != std::string_view::npos) {
    link.remove_prefix(colon + 1);
  }
  parts.path = std::string(link);
  parts.token = queryValue(query, "token");
  return parts;
}

}  // namespace

std::optional<std::string> appLinkLocation(const std::string& link) {
  LinkParts parts = split(link);
  struct Target {
    const char* word;
    const char* location;
  };
  for (const Target& target :
       {Target{"reset", "/reset-password"}, Target{"confirm-email", "/confirm-login"},
        Target{"confirm-contact", "/confirm-contact"}}) {
    if (parts.host == target.word || parts.path.find(target.word) != std::string::npos) {
      return std::string(target.location) + "?token=" + ui::encodeUriComponent(parts.token);
    }
  }
  return std::nullopt;
}

}  // namespace app
