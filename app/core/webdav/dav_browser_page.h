#pragma once

// The browser page that a GET of a folder answers: a fixed template filled with the texts of
// the page language and a few values of the request.

#include <string>
#include <string_view>

namespace app::webdav {

struct PageValues {
  std::string authorization;
  std::string base;
  std::string devicesLink;
  bool readOnly = false;
};

// The template, with one "__SKELVAN_…__" marker of each kind inside its script.
extern const std::string_view kBrowserPageTemplate;

// Every value taken from the request lands in the script as a string literal that cannot end
// the literal or the script element, whatever it holds.
std::string fillBrowserPage(std::string_view pageTemplate, std::string_view language,
                            const PageValues& values);

// For a prefix of at least two parts and more than one device: "/", the parts but the last,
// "/"; else empty.
std::string devicesLinkOf(std::string_view prefix, std::string_view devicesHeader);

// A JSON string literal safe inside an HTML script element.
std::string scriptString(std::string_view text);

}  // namespace app::webdav
