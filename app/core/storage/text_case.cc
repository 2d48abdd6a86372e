#include "app/core/storage/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace app {

std::string lowerCase(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace app
