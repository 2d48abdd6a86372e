/*
 * Turns the clipboard into entries by trying files, picture, page and text in turn; the first kind
 * that yields something ends the read. A failure in the first three counts as an empty answer and
 * the next kind is tried, while a failure to read the text reaches the caller. New content is
 * named by the options' clock, and a page title or a host is cleaned by sanitizeName before it
 * joins that stamp. The paste queue and the way of putting files back on the clipboard are here
 * too.
 */
#include "app/core/util/clipboard_to_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <boost/url/parse.hpp>
#include <filesystem>

#include "app/core/util/regex.h"
#include "app/core/util/text.h"

namespace app {

namespace {

// The picture encoded anew as PNG, or as JPEG of quality 90; none when it does not decode.
std::optional<std::string> reencode(const ui::Bytes& bytes, bool png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool read = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  // The loader has to be closed even when the write failed, so the call stands before "&& read",
  // where it cannot be skipped.
  read = gdk_pixbuf_loader_close(loader, nullptr) && read;
  GdkPixbuf* picture = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<std::string> encoded;
  gchar* buffer = nullptr;
  gsize size = 0;
  bool saved =
      picture && (png ? gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "png", nullptr, nullptr)
                      : gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "jpeg", nullptr,
                                                  "quality", "90", nullptr));
  // The size is passed along because encoded pictures contain zero bytes.
  if (saved) encoded.emplace(buffer, size);
  g_free(buffer);
  // The picture belongs to the loader, so the loader is let go only after the encoding.
  g_object_unref(loader);
  return encoded;
}

std::string shortcutFile(std::string_view address) {
  return "[InternetShortcut]\r\nURL=" + std::string(address) + "\r\n";
}

// The search goes on behind the inserted text, so a replacement is not itself replaced:
// "&amp;amp;" becomes "&amp;" in one call. The text to find must not be empty, or the loop would
// not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string replacePattern(std::string_view text, const Regex& pattern, std::string_view with) {
  std::string out;
  std::size_t copied = 0;
  // "copied" marks how far the input has been dealt with: for "a\r\nb" the match is 1 to 3, so "a"
  // and the substitute go out, and "b" follows after the loop. An empty match moves the next
  // search on by one, or it would be found again for ever.
  for (auto match = pattern.search(text); match;
       match = pattern.search(text, match->end() + (match->end() == match->begin()))) {
    out.append(text.substr(copied, match->begin() - copied));
    out.append(with);
    copied = match->end();
  }
  out.append(text.substr(copied));
  return out;
}

std::string stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

ui::Task<std::optional<ClipboardEntry>> pictureEntry(const ui::Clipboard& clipboard,
                                                     const std::string& imageFormat,
                                                     const ClipboardReadOptions& options) {
  auto bytes = co_await clipboard.png();
  if (!bytes || bytes->empty()) co_return std::nullopt;
  bool png = imageFormat == "png";
  // A picture that cannot be decoded is not lost: its bytes are kept unchanged under a ".png"
  // name, whatever format was asked for.
  if (auto encoded = reencode(*bytes, png))
    co_return ClipboardEntry{{}, captureFileName(png ? "png" : "jpg", options.clock), *encoded};
  co_return ClipboardEntry{
      {}, captureFileName("png", options.clock), std::string(bytes->begin(), bytes->end())};
}

ui::Task<std::optional<ClipboardEntry>> pageEntry(const ui::Clipboard& clipboard,
                                                  const ClipboardReadOptions& options) {
  auto html = co_await clipboard.html();
  if (!html || trimText(*html).empty()) co_return std::nullopt;
  std::string page = stripCfHtmlHeader(*html);
  std::string name = stem(captureFileName("mht", options.clock));
  if (auto title = titleFromHtml(page)) name += " - " + *title;
  // The source address is read from the full clipboard text, because its header is already gone
  // from the page.
  auto archive = co_await buildMht(page, sourceUrlFromCfHtml(*html), options.pictures);
  co_return ClipboardEntry{{}, name + ".mht", std::move(archive)};
}

ClipboardEntry textEntry(std::string_view text, const std::string& textFormat,
                         const ClipboardReadOptions& options) {
  if (looksUrl(text)) {
    std::string name = stem(captureFileName("url", options.clock));
    // The result can be used unchecked, since looksUrl has just parsed the same text.
    std::string host = boost::urls::parse_uri(text)->host_address();
    if (auto at = host.find("www."); at != std::string::npos) host.erase(at, 4);
    if (auto site = sanitizeName(host)) name += " - " + *site;
    return {{}, name + ".url", shortcutFile(text)};
  }
  return {{}, captureFileName(textFormat == "md" ? "md" : "txt", options.clock), std::string(text)};
}

}  // namespace

std::string stripCfHtmlHeader(std::string_view text) {
  if (!text.starts_with("Version:")) return std::string(text);
  std::string lower = asciiLowercase(text);
  // The tags are looked for by name first because a header may hold a "<" of its own, as in a
  // source address. The search runs on the lowercase copy, the cut on the original, so the page
  // keeps its case.
  for (const char* start : {"<!doctype", "<html"}) {
    if (auto at = lower.find(start); at != std::string::npos) return std::string(text.substr(at));
  }
  auto at = text.find('<');
  return std::string(at == std::string_view::npos ? text : text.substr(at));
}

std::optional<std::string> sanitizeName(std::optional<std::string_view> text) {
  static const Regex lineBreaks(R"([\r\n\t]+)", Regex::none);
  static const Regex blanks(R"(\s+)", Regex::none);
  static const Regex trailingDots(R"(\.+$)", Regex::none);
  std::string_view trimmed = trimText(text.value_or(""));
  if (trimmed.empty()) return std::nullopt;
  std::string name = replacePattern(trimmed, lineBreaks, " ");
  // Forbidden characters become blanks before blanks are joined, so "Report: Q1/Q2" ends as
  // "Report Q1 Q2" with no double gap.
  for (char& c : name) {
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = ' ';
  }
  name = std::string(trimText(replacePattern(name, blanks, " ")));
  name = std::string(trimText(replacePattern(name, trailingDots, "")));
  if (name.empty()) return std::nullopt;
  // The cut may fall right behind a blank: 119 letters, a blank and "y" are cut to 120 characters,
  // then trimmed to 119.
  return std::string(trimText(firstChars(name, 120)));
}

bool looksUrl(std::string_view text) {
  if (text.find_first_of("\n ") != std::string_view::npos) return false;
  auto parsed = boost::urls::parse_uri(text);
  return parsed &&
         (parsed->scheme_id() == boost::urls::scheme::http ||
          parsed->scheme_id() == boost::urls::scheme::https) &&
         !parsed->host().empty();
}

std::optional<std::string> titleFromHtml(std::string_view html) {
  static const Regex titleRe(R"(<title[^>]*>(.*?)</title>)", Regex::caseless | Regex::dotAll);
  static const Regex h1Re(R"(<h1[^>]*>(.*?)</h1>)", Regex::caseless | Regex::dotAll);
  static const Regex tagRe(R"(<[^>]+>)", Regex::none);
  // The h1 also gets its turn when a title exists but leaves no name, as with a blank one.
  for (const Regex* pattern : {&titleRe, &h1Re}) {
    auto match = pattern->search(html);
    if (!match) continue;
    // Tags go before the entities are decoded, so an escaped "&lt;b&gt;" is not taken for a tag
    // and its "b" stays in the name. A blank in their place keeps neighbouring words apart.
    std::string text = replacePattern(*match->group(html, 1), tagRe, " ");
    for (auto [entity, character] : {std::pair{"&amp;", "&"},
                                     {"&lt;", "<"},
                                     {"&gt;", ">"},
                                     {"&quot;", "\""},
                                     {"&#39;", "'"},
                                     {"&nbsp;", " "}}) {
      text = replaceAll(std::move(text), entity, character);
    }
    if (auto name = sanitizeName(text)) return name;
  }
  return std::nullopt;
}

// The clipboard is held by reference across the waits, so it must live until the task ends; the
// formats and options are the task's own copies.
ui::Task<std::vector<ClipboardEntry>> readClipboardEntries(const ui::Clipboard& clipboard,
                                                           std::string imageFormat,
                                                           std::string textFormat,
                                                           ClipboardReadOptions options) {
  std::vector<ClipboardEntry> entries;
  try {
    for (const std::string& path : co_await clipboard.files()) {
      std::error_code error;
      // With the error code, a path that cannot be examined is passed over instead of throwing. If
      // only folders were copied, the list stays empty and the next kinds are tried.
      if (std::filesystem::is_regular_file(path, error)) entries.push_back({path, {}, {}});
    }
    if (!entries.empty()) co_return entries;
  } catch (const std::exception&) {
  }
  try {
    if (auto picture = co_await pictureEntry(clipboard, imageFormat, options)) {
      entries.push_back(std::move(*picture));
      co_return entries;
    }
  } catch (const std::exception&) {
  }
  try {
    if (auto page = co_await pageEntry(clipboard, options)) {
      entries.push_back(std::move(*page));
      co_return entries;
    }
  } catch (const std::exception&) {
  }
  std::string text = (co_await clipboard.text()).value_or("");
  // The trimmed view points into "text", and textEntry copies what it needs.
  if (std::string_view trimmed = trimText(text); !trimmed.empty())
    entries.push_back(textEntry(trimmed, textFormat, options));
  co_return entries;
}

ui::SerialQueue& clipboardPasteQueue() {
  // Each thread has its own queue, so pastes are put in order only among those queued on the same
  // thread.
  thread_local ui::SerialQueue queue;
  return queue;
}

ui::Task<void> copyFilesToClipboard(const ui::Clipboard& clipboard,
                                    std::vector<std::string> paths) {
  // An empty list returns before the clipboard is touched, so what it holds stays.
  if (paths.empty()) co_return;
  try {
    co_await clipboard.setFiles(std::move(paths));
  } catch (const std::exception&) {
    // Nothing to tell: the files simply are not on the clipboard.
  }
}

}  // namespace app
