/*
 * Builds a multipart/related archive from copied HTML. buildMht awaits fetchImages, which takes
 * the addresses found by imageUrlsOf and downloads them one after another, then passes whatever
 * arrived to writeMht. The HTML is never rewritten: a picture is tied to its tag by the address in
 * its Content-Location, and a failed one is simply absent. The source address serves as the base
 * for relative addresses, as the referer and as the page's own Content-Location. fetchImages has
 * to run where a current ui::Loop exists.
 */
#include "app/core/util/mht_builder.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <set>

#include "app/core/util/base64.h"
#include "app/core/util/public_address.h"
#include "app/core/util/regex.h"
#include "app/core/util/text.h"
#include "platform/http/http_client.h"
#include "ui/loop/loop.h"

namespace app {

namespace {

using namespace std::chrono_literals;

// The delimiter as it stands in the body: two hyphens followed by the boundary that writeMht
// spells out in its header. The two must change together.
constexpr const char* kBoundaryLine = "------=_SkelMHT_Part";
constexpr std::size_t kMaxPictures = 40;
constexpr std::uint64_t kMaxPictureBytes = 8 * 1024 * 1024;
// One budget for the whole set, counted from the start of fetchImages; the limits below apply to
// each request.
constexpr auto kAllPictures = 20s;
constexpr auto kConnect = 5s;
constexpr auto kHead = 6s;
constexpr auto kSilence = 6s;

bool httpScheme(const boost::urls::url_view& url) {
  return url.scheme_id() == boost::urls::scheme::http ||
         url.scheme_id() == boost::urls::scheme::https;
}

std::string typeFromAddress(const std::string& address) {
  std::string lower = asciiLowercase(address);
  if (lower.find(".png") != std::string::npos) return "image/png";
  if (lower.find(".gif") != std::string::npos) return "image/gif";
  if (lower.find(".webp") != std::string::npos) return "image/webp";
  if (lower.find(".svg") != std::string::npos) return "image/svg+xml";
  return "image/jpeg";
}

std::string typeOf(const platform::http::HttpResponse& response, const std::string& address) {
  auto header = response.header("content-type");
  if (!header) return typeFromAddress(address);
  std::string_view value = *header;
  // Drops parameters: "image/png; x=y" becomes "image/png". Without a semicolon find returns npos
  // and substr keeps the whole value.
  return asciiLowercase(trimText(value.substr(0, value.find(';'))));
}

}  // namespace

std::optional<std::string> sourceUrlFromCfHtml(std::string_view text) {
  static const Regex sourceRe(R"(SourceURL:\s*(\S+))", Regex::none);
  // Requires the clipboard header at the very start, so that "SourceURL:" inside ordinary page
  // text is not taken for it.
  if (!text.starts_with("Version:")) return std::nullopt;
  auto match = sourceRe.search(text);
  if (!match) return std::nullopt;
  std::string_view address = *match->group(text, 1);
  auto parsed = boost::urls::parse_uri(address);
  // The pattern accepts any run of non-blanks; this is where file: addresses and malformed ones
  // drop out.
  if (!parsed || !httpScheme(*parsed)) return std::nullopt;
  return std::string(address);
}

std::vector<std::string> imageUrlsOf(std::string_view html,
                                     const std::optional<std::string>& source) {
  static const Regex imgRe(R"(<img\b[^>]*>)", Regex::caseless);
  // Only quoted values match, and "srcset" does not, because an equals sign must follow "src".
  static const Regex srcRe(R"~(\bsrc\s*=\s*["']([^"']+)["'])~", Regex::caseless);
  static const Regex srcsetRe(R"~(\bsrcset\s*=\s*["']([^"']+)["'])~", Regex::caseless);

  // Stays empty without a usable source; then only addresses that are absolute already get
  // through.
  std::optional<boost::urls::url> base;
  if (source && !source->empty()) {
    if (auto parsed = boost::urls::parse_uri_reference(*source)) base.emplace(*parsed);
  }
  std::vector<std::string> addresses;
  std::set<std::string> seen;
  auto consider = [&](std::string_view candidate) {
    candidate = trimText(candidate);
    if (candidate.empty() || candidate.starts_with("data:")) return;
    auto reference = boost::urls::parse_uri_reference(candidate);
    if (!reference) return;
    boost::urls::url address;
    if (base) {
      if (!boost::urls::resolve(*base, *reference, address)) return;
    } else {
      address = *reference;
    }
    if (!address.has_scheme() || !httpScheme(address)) return;
    std::string text(address.buffer());
    // The set drops repeats after resolving, so "a.png" and "./a.png" count once; the vector keeps
    // the order. The insert copies text, which leaves it intact for the move.
    if (seen.insert(text).second) addresses.push_back(std::move(text));
  };
  for (std::size_t at = 0;;) {
    auto img = imgRe.search(html, at);
    if (!img) break;
    // The next search starts behind this tag. A match is never empty, so the loop moves on each
    // time.
    at = img->end();
    std::string_view element = html.substr(img->begin(), img->end() - img->begin());
    if (auto src = srcRe.search(element)) consider(*src->group(element, 1));
    if (auto srcset = srcsetRe.search(element)) {
      std::string_view value = *srcset->group(element, 1);
      // Only the first srcset candidate is used: " big.png 2x, small.png 1x" is cut to "big.png
      // 2x", then to "big.png".
      std::string_view first = trimText(value.substr(0, value.find(',')));
      consider(first.substr(0, first.find_first_of(" \t\r\n\f")));
    }
  }
  return addresses;
}

// The parameters are taken by value so that the coroutine holds its own copies while it is
// suspended in co_await.
ui::Task<std::vector<MhtPart>> fetchImages(std::string html, std::optional<std::string> source,
                                           MhtFetchOptions options) {
  std::vector<MhtPart> pictures;
  auto addresses = imageUrlsOf(html, source);
  if (addresses.empty()) co_return pictures;
  if (!options.acceptPeer)
    options.acceptPeer = [](const std::string& a) { return isPublicAddress(a); };
  ui::Loop& loop = ui::Loop::current();
  const ui::TimePoint deadline = loop.now() + kAllPictures;
  platform::http::HttpClient client;
  if (addresses.size() > kMaxPictures) addresses.resize(kMaxPictures);
  for (const std::string& address : addresses) {
    // Stops new requests once the budget is spent; one already running is held to the same
    // deadline by its timeLimit, the time still left.
    if (loop.now() >= deadline) break;
    platform::http::HttpRequest request{.url = address,
                                        .timeLimit = deadline - loop.now(),
                                        .maxBodyBytes = kMaxPictureBytes,
                                        .acceptPeer = options.acceptPeer};
    if (source && !source->empty()) request.headers.emplace_back("referer", *source);
    try {
      const platform::http::HttpLimits limits{.connect = kConnect, .head = kHead, .idle = kSilence};
      auto response = co_await client.send(std::move(request), limits);
      if (response.status != 200 || response.body.empty()) continue;
      std::string type = typeOf(response, address);
      // Leaves out answers of another type, such as an HTML error page sent with status 200.
      if (!type.starts_with("image/")) continue;
      // Keeps the resolved address, not the text of the src attribute, since Content-Location is
      // written from it.
      pictures.push_back({address, std::move(type), std::move(response.body)});
    } catch (const std::exception&) {
      // This picture is left out; the page is written all the same.
    }
  }
  client.closeAll();
  co_return pictures;
}

std::string base64Lines(std::string_view bytes) {
  std::string encoded = encodeBase64(bytes);
  std::string lines;
  lines.reserve(encoded.size() + encoded.size() / 76 + 1);
  // 75 bytes encode to 100 characters, giving lines of 76 and 24. 57 bytes encode to exactly 76,
  // giving one line and no line end.
  for (std::size_t at = 0; at < encoded.size(); at += 76) {
    if (at > 0) lines += '\n';
    lines.append(encoded, at, 76);
  }
  return lines;
}

std::string writeMht(std::string_view html, const std::optional<std::string>& source,
                     const std::vector<MhtPart>& pictures) {
  std::string out =
      "From: <Saved by Orvandel Connect>\n"
      "Subject: Saved page\n"
      "MIME-Version: 1.0\n"
      "Content-Type: multipart/related; boundary=\"----=_SkelMHT_Part\"\n"
      "\n";
  out += kBoundaryLine;
  out +=
      "\nContent-Type: text/html; charset=\"utf-8\"\n"
      "Content-Transfer-Encoding: 8bit\n";
  // Gives readers of the archive the base against which relative addresses in the HTML resolve.
  if (source && !source->empty()) out += "Content-Location: " + *source + "\n";
  out += "\n";
  out.append(html);
  out += "\n";
  for (const MhtPart& picture : pictures) {
    out += kBoundaryLine;
    out += "\nContent-Type: " + picture.contentType +
           "\nContent-Transfer-Encoding: base64\nContent-Location: " + picture.address + "\n\n";
    out += base64Lines(picture.bytes);
    out += "\n";
  }
  out += kBoundaryLine;
  // Two hyphens after the delimiter mark the end of the last part.
  out += "--\n";
  return out;
}

ui::Task<std::string> buildMht(std::string html, std::optional<std::string> source,
                               MhtFetchOptions options) {
  // html and source are copied here, not moved, because writeMht still needs them.
  auto pictures = co_await fetchImages(html, source, std::move(options));
  co_return writeMht(html, source, pictures);
}

}  // namespace app
