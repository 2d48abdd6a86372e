#pragma once

// What the viewers need to know of a file from its name or its first bytes, and the readers of
// internet shortcuts and MHT web archives. None of them throws.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Each takes a file name or a whole path and looks only at its last extension, in any case.
bool isVideoName(std::string_view name);
bool isImageName(std::string_view name);  // SVG drawings count as images too
bool isSvgName(std::string_view name);
bool isPdfName(std::string_view name);
bool isHtmlDocName(std::string_view name);
bool isTextName(std::string_view name);  // internet shortcuts count as text too
bool isUrlShortcutName(std::string_view name);
bool isAudioFile(std::string_view name);

// A zero byte among the first 8192.
bool looksBinary(std::string_view bytes);

// The link of the first "URL=" line, trimmed; none without one or when it is empty.
std::optional<std::string> urlFromShortcut(std::string_view text);

// Inlining stops where the document would grow past this; the remaining references stay.
inline constexpr std::size_t kMaxInlinedHtmlBytes = std::size_t(256) << 20;

// The archive's last HTML part with its pictures put in as data URIs wherever the HTML names
// them in quotes. Anything it cannot read as a multipart archive with an HTML part comes back
// unchanged.
std::string extractHtmlFromMht(std::string_view archive,
                               std::size_t maxBytes = kMaxInlinedHtmlBytes);

// Quoted-printable to text; malformed UTF-8 becomes U+FFFD.
std::string decodeQuotedPrintable(std::string_view text);

// Malformed sequences each replaced by U+FFFD.
std::string utf8WithReplacements(std::string_view bytes);

}  // namespace app
