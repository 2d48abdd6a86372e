// The methods that change the folder: PUT, MKCOL, DELETE and MOVE.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/core/fileserver/manual_delete.h"
#include "app/core/fileserver/service_dirs.h"
#include "app/core/util/text.h"
#include "app/core/webdav/dav_request.h"
#include "app/core/webdav/dav_uploads.h"
#include "app/core/webdav/webdav_client_uri.h"

namespace app::webdav {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kUploadPiece = 1 << 20;

bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

bool isFolder(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// "F" in any case, as header values of one letter are compared.
bool forbidsOverwrite(std::optional<std::string_view> overwrite) {
  return overwrite && (*overwrite == "F" || *overwrite == "f");
}

// Removes the upload file unless it was handed over.
struct PendingUpload {
  std::string path;
  int fd = -1;
  ~PendingUpload() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
    data += n;
    size -= n;
  }
}

// The destination of a MOVE: its path only, under the effective root, without the forwarded
// prefix's segments.
std::vector<std::string> destinationSegments(std::string_view destination,
                                             std::string_view prefix) {
  std::string_view path = destination;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    auto slash = path.find('/', scheme + 3);
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  auto segments = requestSegments(path);
  std::vector<std::string> prefixParts;
  std::size_t start = 0;
  while (start <= prefix.size()) {
    auto end = prefix.find('/', start);
    auto part = prefix.substr(start, end == std::string_view::npos ? end : end - start);
    if (!part.empty()) prefixParts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (prefixParts.size() <= segments.size() &&
      std::equal(prefixParts.begin(), prefixParts.end(), segments.begin())) {
    segments.erase(segments.begin(), segments.begin() + prefixParts.size());
  }
  return segments;
}

// The client's conditions on what it means to replace: a file that appeared or changed since
// the client listed the folder is never written over.
bool preconditionFails(DavRequest& request, const std::string& target) {
  struct stat now;
  if (::stat(target.c_str(), &now) != 0) return false;
  auto& exchange = request.exchange;
  if (auto match = exchange.header("If-None-Match"); match && trimText(*match) == "*") return true;
  auto since = exchange.header("If-Unmodified-Since");
  auto date = since ? parseHttpDate(*since) : std::nullopt;
  return date && now.st_mtim.tv_sec > std::chrono::system_clock::to_time_t(*date);
}

}  // namespace

// The body goes to a hidden file beside the target, which takes the target's place only once
// the whole body has arrived: a cut upload leaves the old file as it was, and of two uploads
// of one path the later one wins whole.
ui::Task<void> answerPut(DavRequest& request) {
  auto& exchange = request.exchange;
  const auto& target = request.path.fsPath;
  // A part of a file sent as the whole would replace the file by that part.
  if (exchange.header("Content-Range")) {
    co_await answerStatus(exchange, 400);
    co_return;
  }
  std::optional<FsE2eCrypto::Decryptor> decryptor;
  if (request.param("enc") == "1") {
    auto cipher = co_await request.state.fileCipher();
    if (!cipher) {
      co_await answerStatus(exchange, 400);
      co_return;
    }
    decryptor.emplace(cipher->decryptor());
  }
  const auto& found = request.lookUp();
  if (request.path.isRoot() || !found.inside) {
    co_await answerStatus(exchange, 403);
    co_return;
  }
  if (preconditionFails(request, target)) {
    co_await discardBody(exchange);
    co_await answerStatus(exchange, 412);
    co_return;
  }
  if (!found.foldersThere) fs::create_directories(fs::path(target).parent_path());
  bool existed = found.status.has_value();

  PendingUpload upload{uploadNameFor(target)};
  upload.fd = ::open(upload.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (upload.fd < 0) {
    upload.path.clear();
    throw std::runtime_error("cannot create the upload file beside " + target);
  }
  // Small bodies get a small buffer: a large one costs a mapping of its own per upload.
  std::size_t pieceSize = kUploadPiece;
  if (auto length = exchange.header("Content-Length")) {
    std::uint64_t announced = 0;
    std::from_chars(length->data(), length->data() + length->size(), announced);
    pieceSize = std::clamp<std::uint64_t>(announced, 4096, kUploadPiece);
  }
  std::unique_ptr<char[]> piece(new char[pieceSize]);
  std::uint64_t received = 0;
  const std::span<char> into(piece.get(), pieceSize);
  while (std::size_t n = co_await exchange.readBody(into)) {
    received += n;
    if (decryptor) {
      auto plain = decryptor->update({piece.get(), n});
      writeAll(upload.fd, plain.data(), plain.size());
    } else {
      writeAll(upload.fd, piece.get(), n);
    }
  }
  // An encrypted body begins with its nonce; one shorter than that is no encrypted file.
  if (decryptor && received < FsE2eCrypto::nonceLength) {
    co_await answerStatus(exchange, 400);
    co_return;
  }
  if (decryptor) {
    auto plain = decryptor->finish();
    writeAll(upload.fd, plain.data(), plain.size());
  }
  if (existed) ::fchmod(upload.fd, found.status->st_mode & 07777);
  if (::close(std::exchange(upload.fd, -1)) != 0) throw std::runtime_error("close failed");

  // Checked again: the target may have changed while the body arrived.
  if (preconditionFails(request, target)) {
    co_await answerStatus(exchange, 412);
    co_return;
  }
  // The replaced file is kept whole or not replaced at all.
  bool keepReplaced = request.param("conflict") == "1" && request.state.trash && exists(target);
  if (keepReplaced) {
    bool kept = co_await request.state.trash->moveIn(target);
    if (!kept) {
      co_await answerStatus(exchange, 500);
      co_return;
    }
  }
  if (::rename(upload.path.c_str(), target.c_str()) != 0) {
    throw std::runtime_error("cannot put the upload in place of " + target);
  }
  upload.path.clear();
  co_await answerStatus(exchange, existed ? 204 : 201);
}

ui::Task<void> answerMkcol(DavRequest& request) {
  const auto& path = request.path;
  // A body would ask for a folder made some other way, which this server does not know.
  std::array<char, 1> probe;
  if (co_await request.exchange.readBody(probe) > 0) {
    co_await answerStatus(request.exchange, 415);
    co_return;
  }
  if (ServiceDirs::nestedInside(path.relPath)) {
    co_await answerStatus(request.exchange, 403);
    co_return;
  }
  const auto& found = request.lookUp();
  if (!found.inside) {
    co_await answerStatus(request.exchange, 403);
    co_return;
  }
  if (found.status) {
    co_await answerStatus(request.exchange, 405);
    co_return;
  }
  if (::mkdir(path.fsPath.c_str(), 0777) != 0) {
    // Clients (rclone among them) create missing parents when told of them by a 409.
    if (errno == ENOENT) {
      co_await answerStatus(request.exchange, 409);
      co_return;
    }
    throw std::runtime_error("cannot create " + path.fsPath);
  }
  co_await answerStatus(request.exchange, 201);
}

ui::Task<void> answerDelete(DavRequest& request) {
  const auto& path = request.path;
  // The served folder itself stays, and with it its trash.
  const auto& found = request.lookUp();
  if (path.isRoot() || !found.inside) {
    co_await answerStatus(request.exchange, 403);
    co_return;
  }
  if (!found.status) {
    co_await answerStatus(request.exchange, 404);
    co_return;
  }
  auto& state = request.state;
  if (state.trash) {
    if (!co_await deleteToTrashAndMarkIndex(path.fsPath, state.index.get(), *state.trash)) {
      co_await answerStatus(request.exchange, 500);
      co_return;
    }
  } else {
    auto doomed = doomedPathsOf(path.fsPath, state.index.get());
    fs::remove_all(path.fsPath);
    co_await markDeletedInIndex(state.index.get(), std::move(doomed));
  }
  co_await answerStatus(request.exchange, 204);
}

ui::Task<void> answerMove(DavRequest& request) {
  auto& exchange = request.exchange;
  auto destination = exchange.header("Destination");
  if (!destination) {
    co_await answerStatus(exchange, 400);
    co_return;
  }
  const auto& source = request.path;
  auto segments = destinationSegments(*destination, request.prefix);
  std::string target = source.effectiveRoot;
  for (const auto& segment : segments) target += "/" + segment;

  // Neither the served folder nor anything onto itself or into itself moves.
  bool intoItself = target == source.fsPath || target.starts_with(source.fsPath + "/");
  const auto& found = request.lookUp();
  if (source.isRoot() || segments.empty() || intoItself || !found.inside ||
      !request.inside(target)) {
    co_await answerStatus(exchange, 403);
    co_return;
  }
  if (!found.status) {
    co_await answerStatus(exchange, 404);
    co_return;
  }
  if (!isFolder(target.substr(0, target.rfind('/')))) {
    co_await answerStatus(exchange, 409);
    co_return;
  }
  bool existed = exists(target);
  if (existed && forbidsOverwrite(exchange.header("Overwrite"))) {
    co_await answerStatus(exchange, 412);
    co_return;
  }
  auto& trash = request.state.trash;
  if (existed && trash && !co_await trash->moveIn(target)) {
    co_await answerStatus(exchange, 500);
    co_return;
  }
  if (::rename(source.fsPath.c_str(), target.c_str()) != 0) {
    throw std::runtime_error("cannot move " + source.fsPath);
  }
  co_await answerStatus(exchange, existed ? 204 : 201);
}

}  // namespace app::webdav
