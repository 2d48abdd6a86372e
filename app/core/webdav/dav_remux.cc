// Videos in containers browsers cannot play, rewrapped by ffmpeg into fragmented MP4 as they
// are read, without re-encoding.

#include <array>

#include "app/core/webdav/dav_extensions.h"
#include "platform/program_output.h"

namespace app::webdav {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

ServerHeaders remuxHeaders() {
  auto headers = oneHeader("Content-Type", "video/mp4");
  headers.emplace_back("accept-ranges", "none");
  headers.emplace_back("cache-control", "no-store");
  return headers;
}

}  // namespace

ui::Task<void> answerRemux(DavRequest& request, const std::string& ffmpeg) {
  auto& exchange = request.exchange;
  co_await exchange.sendHeadUntilClose(200, remuxHeaders());
  if (exchange.method() == "HEAD") co_return;
  std::optional<platform::ProgramOutput> program;
  try {
    program.emplace(std::vector<std::string>{
        ffmpeg, "-hide_banner", "-loglevel", "error", "-i", request.path.fsPath, "-c", "copy",
        "-movflags", "frag_keyframe+empty_moov+default_base_moof", "-f", "mp4", "pipe:1"});
  } catch (const std::system_error&) {
    // The answer ends where it stands.
    co_return;
  }
  std::array<char, kPiece> piece;
  // A client that goes away fails the write; the program is killed as `program` goes.
  while (std::size_t n = co_await program->read(piece)) {
    co_await exchange.writeBody(std::string_view(piece.data(), n));
  }
}

}  // namespace app::webdav
