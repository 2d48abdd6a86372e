#pragma once

// The texts of the browser page in its two languages.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app::webdav {

struct PageTexts {
  // Every key but `units`, in the table's order.
  std::vector<std::pair<std::string_view, std::string_view>> texts;
  std::vector<std::string_view> units;
};

// "en" or "ru"; any other language gets the Russian texts.
const PageTexts& pageTexts(std::string_view language);

}  // namespace app::webdav
