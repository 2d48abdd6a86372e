#pragma once

// Single-file web archives (MHT) from HTML copied from the clipboard: the page and the
// pictures it shows, fetched while the archive is built.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/loop/task.h"

namespace app {

struct MhtPart {
  std::string address;  // the absolute http or https address it came from
  std::string contentType;
  std::string bytes;
};

struct MhtFetchOptions {
  // Which resolved addresses a picture may come from: by default only public ones, so that a
  // copied page cannot make us reach this machine, the LAN or a metadata host.
  std::function<bool(const std::string& address)> acceptPeer;
};

// The page's address from the clipboard's HTML header ("SourceURL:"), when http or https.
std::optional<std::string> sourceUrlFromCfHtml(std::string_view text);

// The pictures' absolute http and https addresses, in order of first appearance.
std::vector<std::string> imageUrlsOf(std::string_view html,
                                     const std::optional<std::string>& source);

// The first 40 pictures that answer in time, each at most 8 MiB; what fails is left out.
ui::Task<std::vector<MhtPart>> fetchImages(std::string html, std::optional<std::string> source,
                                           MhtFetchOptions options = {});

// The archive as the app writes it: LF line ends, the HTML part in 8bit, pictures in base64.
std::string writeMht(std::string_view html, const std::optional<std::string>& source,
                     const std::vector<MhtPart>& pictures);

ui::Task<std::string> buildMht(std::string html, std::optional<std::string> source,
                               MhtFetchOptions options = {});

// Base64 in lines of 76, without a line end after the last.
std::string base64Lines(std::string_view bytes);

}  // namespace app
