#pragma once

// The links of the text views: where they are in a text, and what a link or a shortcut hands
// to the desktop.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct TextPiece {
  std::string text;
  bool link = false;
  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

// The text cut into plain pieces and http(s) links; punctuation that ends a sentence after a
// link stays plain.
std::vector<TextPiece> linkPieces(std::string_view text);

// The address a link or typed text opens: trimmed, "https://" in front when it names no
// scheme; none when empty or not a URI.
std::optional<std::string> externalUrlFor(std::string_view text);

// The address the "Go to link" button of a shortcut file opens: only an http or https one,
// since a shortcut from a shared folder could otherwise point the desktop's handler at a local
// file or any registered scheme.
std::optional<std::string> shortcutLink(std::string_view text, std::string_view fileName);

// A "mailto" address without recipient that carries the text as the body.
std::string mailtoFor(std::string_view text, std::string_view subject);

}  // namespace app
