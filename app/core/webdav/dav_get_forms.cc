// Which GET form a folder or a file gets, by its query and its name.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "app/core/webdav/dav_extensions.h"

namespace app::webdav {

namespace {

// Gives the text after the last dot in lower case: "Photo.JPG" gives "jpg" and "a.tar.gz" gives
// "gz". A name without a dot, or ending in one, gives an empty string, which matches no entry in
// the lists below.
std::string lowerExtension(std::string_view name) {
  auto dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? "" : name.substr(dot + 1));
  // The unsigned char parameter matters for UTF-8 names: std::tolower is undefined for negative
  // values other than EOF, which bytes above 127 would become where char is signed.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension;
}

// Decides by extension alone, without opening the file. The browser page adds thumb=1 to other
// image kinds as well, such as svg and heic; those fail here and are left to the caller of
// answerFileForm.
bool thumbnailable(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kImages{"jpg",  "jpeg", "png",
                                                           "webp", "gif",  "bmp"};
  return std::find(kImages.begin(), kImages.end(), lowerExtension(name)) != kImages.end();
}

// The page script has the same extensions in its REMUX list and adds remux=1 for them. Change both
// together, or the page will ask for a form that is not given, or not ask for one that is.
bool needsRemux(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kVideos{
      "mkv", "avi", "flv", "wmv", "ts", "m2ts", "mts", "mpg", "mpeg", "vob", "ogv"};
  return std::find(kVideos.begin(), kVideos.end(), lowerExtension(name)) != kVideos.end();
}

// Walks the directories in order and returns the first candidate this process may execute, or an
// empty string if there is none. The built-in list serves only when PATH is unset; a PATH that is
// set but empty finds nothing.
std::string programOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    auto dir = dirs.substr(0, colon);
    // Cuts off the part just taken: "/a:/b" leaves "/b", and after the last part the view becomes
    // empty, which ends the loop.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty part, as in "/a::/b", traditionally means the current directory. It is skipped, so
    // a program lying there is not picked up through it.
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

// Not a coroutine itself: it passes on the task of the chosen answer. The order decides when
// several parameters are present, so zip=1 wins over json=1, and the page is the default.
ui::Task<void> answerFolderGet(DavRequest& request) {
  if (request.param("zip") == "1") return answerArchive(request);
  if (request.param("json") == "1") return answerListing(request);
  return answerBrowserPage(request);
}

// True means that a response has been given here. False means that nothing was sent and the caller
// still has to answer the request.
ui::Task<bool> answerFileForm(DavRequest& request) {
  // Comes before the other forms, so with a cipher available enc=1 overrides thumb and remux in
  // the same query. Without a cipher the parameter has no effect and the checks below go on.
  if (request.param("enc") == "1") {
    auto cipher = co_await request.state.fileCipher();
    if (cipher) co_return false;
  }
  auto name = request.path.lastSegment();
  auto thumb = request.param("thumb");
  // The page shows images with thumb=1 and offers thumb=2 as the compressed download. Any other
  // value, or a name that is not thumbnailable, falls through to the remux check.
  if ((thumb == "1" || thumb == "2") && thumbnailable(name)) {
    co_await answerThumbnail(request, thumb == "2");
    co_return true;
  }
  // The whole path is tested here, not the last segment. A dot in a folder name does no harm:
  // "/a.ts/clip" yields "ts/clip", which is not in the list.
  if (request.param("remux") == "1" && needsRemux(request.path.fsPath)) {
    auto& ffmpeg = request.state.config.ffmpegPath;
    // The reference writes the search result back into the config, so PATH is searched only while
    // the value is unset. An empty string is stored too and then means "looked for and not found";
    // ffmpeg installed later is not noticed while that value stands.
    if (!ffmpeg) ffmpeg = programOnPath("ffmpeg");
    if (ffmpeg->empty()) co_return false;
    co_await answerRemux(request, *ffmpeg);
    co_return true;
  }
  co_return false;
}

}  // namespace app::webdav
