// The methods that read: OPTIONS, PROPFIND, GET and HEAD, with the sync index forms of GET.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <cerrno>
#include <charconv>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/webdav/dav_containment.h"
#include "app/core/webdav/dav_extensions.h"
#include "app/core/webdav/dav_range.h"
#include "app/core/webdav/dav_request.h"
#include "app/core/webdav/dav_xml.h"

namespace app::webdav {

namespace {

// 1 MiB: the most file data sendEncrypted holds at a time, whatever the file's size.
constexpr std::size_t kEncryptedPiece = 1 << 20;
// Left open here and closed at the end of answerPropfind. The prefix n declared in it is the one
// appendResponse uses for contenthash.
constexpr std::string_view kMultistatusOpening =
    R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" xmlns:n="urn:skelvan">)";

struct CloseDir {
  void operator()(DIR* listing) const { ::closedir(listing); }
};

// Closes the descriptor on each way out, exceptions included. One holder per descriptor: a copy
// would close the same number twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Only files and folders: pipes, sockets and devices in the folder are no resources.
bool servable(const struct stat& status) {
  return S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);
}

// The request's file or folder, opened without blocking: a named pipe would hold the open, and
// the loop with it, until a writer came. -1 with EACCES for a path out of the folder.
int openForReading(DavRequest& request) {
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile, such as the one answerRemux
  // runs.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  const auto& path = request.path;
  // Below folders that are no links the open itself checks the last part: O_NOFOLLOW refuses
  // a link there, which then takes the full look-up.
  if (!request.throughShare && !path.isRoot() && !request.state.realRoot.empty()) {
    // "/srv/a/b.txt" gives "/srv/a". The path is not the root here, so a "/" precedes its last
    // segment.
    auto folders = path.fsPath.substr(0, path.fsPath.rfind('/'));
    if (partsBelow(path.effectiveRoot, folders).linkFree) {
      int fd = ::open(path.fsPath.c_str(), kFlags | O_NOFOLLOW);
      // ELOOP alone goes on to the full look-up; another failure is final, and its errno is what
      // answerGet reads.
      if (fd >= 0 || errno != ELOOP) return fd;
    }
  }
  if (!request.lookUp().inside) {
    errno = EACCES;
    return -1;
  }
  return ::open(path.fsPath.c_str(), kFlags);
}

std::string joinEndpoints(const std::vector<std::string>& endpoints) {
  std::string out;
  for (const auto& endpoint : endpoints) {
    if (!out.empty()) out += ',';
    out += endpoint;
  }
  return out;
}

// The href and the name are escaped because file names may hold "&" or "<". Folders get no length,
// type or hash, and a file without a hash simply lacks that element.
void appendResponse(std::string& out, const std::string& href, const std::string& name,
                    const struct stat& status, const std::optional<std::string>& hash) {
  bool folder = S_ISDIR(status.st_mode);
  out += "<D:response><D:href>";
  out += xmlEscape(href);
  out += "</D:href><D:propstat><D:prop><D:displayname>";
  out += xmlEscape(name);
  out += "</D:displayname><D:getlastmodified>";
  out += httpDate(status.st_mtim.tv_sec);
  out += "</D:getlastmodified>";
  if (folder) {
    out += "<D:resourcetype><D:collection/></D:resourcetype>";
  } else {
    out += "<D:resourcetype/><D:getcontentlength>";
    out += std::to_string(status.st_size);
    out += "</D:getcontentlength><D:getcontenttype>";
    out += mimeTypeOf(name);
    out += "</D:getcontenttype>";
    if (hash) {
      out += "<n:contenthash>";
      out += *hash;
      out += "</n:contenthash>";
    }
  }
  out += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// The references have to stay alive while the hash is awaited; answerPropfind awaits at once and
// passes its own locals.
ui::Task<std::optional<std::string>> hashIfWanted(DavRequest& request, bool wanted,
                                                  const std::string& fsPath,
                                                  const struct stat& status) {
  if (!wanted || S_ISDIR(status.st_mode)) co_return std::nullopt;
  co_return co_await request.state.hashes->hashOf(fsPath);
}

// The index as the other devices of the account ask for it: only at the root of a server
// reached without a folder share.
std::optional<std::string> indexBody(DavRequest& request) {
  auto& index = request.state.index;
  if (!index || !request.path.isRoot() || request.throughShare) return std::nullopt;
  // Comes before `iv`: with ver=1 the answer is the version alone.
  if (request.param("ver") == "1") {
    boost::json::object version;
    version["version"] = index->version();
    return boost::json::serialize(version);
  }
  auto iv = request.param("iv").value_or("");
  // from_chars leaves this 1 in place when the text is empty or no number, so a missing iv or
  // "iv=x" counts like "iv=1", and "iv=2" is the first to turn the flag on.
  long long asked = 1;
  std::from_chars(iv.data(), iv.data() + iv.size(), asked);
  return index->wireText(asked > 1, !request.state.config.password.empty());
}

ui::Task<void> answerIndex(DavRequest& request) {
  auto body = indexBody(request);
  if (!body) {
    co_await answerStatus(request.exchange, 404);
    co_return;
  }
  auto headers = oneHeader("Content-Type", "application/json; charset=utf-8");
  headers.emplace_back("cache-control", "no-store");
  const auto& config = request.state.config;
  if (!config.slotAddress.empty()) headers.emplace_back("X-Skelvan-Slot", config.slotAddress);
  if (!config.directEndpoints.empty()) {
    headers.emplace_back("X-Skelvan-Direct", joinEndpoints(config.directEndpoints));
  }
  co_await request.exchange.respond(200, std::move(headers), std::move(*body));
}

// The bytes as a stream of their own: a fresh nonce, then their ciphertext, read and sent in
// bounded pieces.
ui::Task<void> sendEncrypted(platform::http::ServerExchange& exchange, int status,
                             ServerHeaders headers, int fd, std::uint64_t first,
                             std::uint64_t count, const FsE2eCrypto& cipher) {
  // The length is fixed before anything is read: the nonce plus one byte for each byte of the
  // span. The cipher's output has to add up to just that.
  co_await exchange.sendHead(status, std::move(headers), count + FsE2eCrypto::nonceLength);
  auto encryptor = cipher.encryptor();
  co_await exchange.writeBody(encryptor.nonce());
  std::string piece;
  for (std::uint64_t done = 0; done < count;) {
    piece.resize(std::min<std::uint64_t>(count - done, kEncryptedPiece));
    // Reads at an explicit offset, so the descriptor's own position plays no part. A short read is
    // fine: the piece is cut to what came and the loop goes on from there.
    ssize_t n = ::pread(fd, piece.data(), piece.size(), static_cast<off_t>(first + done));
    // The file shrank or failed after its size was taken. The head is already out, so no error
    // status can follow and the answer has to break off.
    if (n <= 0) throw std::runtime_error("file shorter than announced");
    piece.resize(n);
    co_await exchange.writeBody(encryptor.update(piece));
    done += n;
  }
  co_await exchange.writeBody(encryptor.finish());
}

}  // namespace

// Not a coroutine: it passes on the task of respond, which keeps the braced headers out of a
// coroutine frame. A method newly supported has to be added to Allow for clients to learn of it.
ui::Task<void> answerOptions(DavRequest& request) {
  return request.exchange.respond(
      200,
      ServerHeaders{{"DAV", "1, 2"},
                    {"Allow",
                     "OPTIONS, GET, HEAD, PUT, DELETE, PROPFIND, PROPPATCH, MKCOL, MOVE, LOCK, "
                     "UNLOCK"},
                    {"MS-Author-Via", "DAV"}});
}

// Looks the path up, settles refusals, reads the XML body, then writes one response element for
// the resource and one for each listed child. The whole document is built in memory before
// respond, so a failure half-way can still become an error answer.
ui::Task<void> answerPropfind(DavRequest& request) {
  auto& exchange = request.exchange;
  const auto& path = request.path;
  // Containment first: whether a name beyond a link out of the folder exists stays unknown.
  const auto& found = request.lookUp();
  int refusal = 0;
  if (!found.inside) {
    refusal = 403;
  } else if (!found.status) {
    refusal = 404;
  } else if (!servable(*found.status)) {
    refusal = 403;
  }
  if (refusal) {
    // The body is read off even when refused, so that its bytes are not left in front of the next
    // request on the connection.
    co_await discardBody(exchange);
    co_await answerStatus(exchange, refusal);
    co_return;
  }
  // Just "0" leaves the children out; "1", "infinity" and a missing header all list one level.
  bool selfOnly = exchange.header("Depth").value_or("1") == "0";
  std::string body;
  if (!co_await readXmlBody(exchange, body)) co_return;
  // An empty body is valid and asks for the usual properties.
  if (!body.empty() && !wellFormedXml(body)) {
    co_await answerStatus(exchange, 400);
    co_return;
  }
  // A plain text search, whatever namespace prefix the client uses. Without the word no hash is
  // asked for.
  bool hashes = body.find("contenthash") != std::string::npos;

  const struct stat status = *found.status;
  std::string out(kMultistatusOpening);
  bool folder = S_ISDIR(status.st_mode);
  appendResponse(out, hrefOf(request.prefix, path.segments, folder), path.lastSegment(), status,
                 co_await hashIfWanted(request, hashes, path.fsPath, status));
  if (folder && !selfOnly) {
    std::unique_ptr<DIR, CloseDir> listing(::opendir(path.fsPath.c_str()));
    if (!listing) throw std::runtime_error("cannot list " + path.fsPath);
    auto segments = path.segments;
    // An empty last segment, overwritten with the name of each child below.
    segments.emplace_back();
    while (dirent* entry = ::readdir(listing.get())) {
      std::string name = entry->d_name;
      // Leaves out "." and ".." along with the hidden names.
      if (name.empty() || name[0] == '.') continue;
      std::string child = path.fsPath + "/" + name;
      struct stat childStatus;
      // Flag 0 follows links, so a link shows its target's size and type. A dangling link, or an
      // entry deleted since it was read, fails here and is left out.
      if (::fstatat(::dirfd(listing.get()), entry->d_name, &childStatus, 0) != 0 ||
          !servable(childStatus)) {
        continue;
      }
      // Plain entries skip the costlier containment check. Some file systems do not report the
      // type, so DT_UNKNOWN has to be treated as a possible link.
      bool link = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
      if (link && !request.inside(child)) continue;
      segments.back() = name;
      appendResponse(out, hrefOf(request.prefix, segments, S_ISDIR(childStatus.st_mode)), name,
                     childStatus, co_await hashIfWanted(request, hashes, child, childStatus));
    }
  }
  out += "</D:multistatus>";
  co_await exchange.respond(207, xmlContentType(), std::move(out));
}

// Tries the special forms before plain content: the index, then a folder, then what answerFileForm
// takes. What is left is sent whole or as one range, encrypted if asked for and a cipher is there.
ui::Task<void> answerGet(DavRequest& request) {
  if (request.param("syncindex") == "1") {
    co_await answerIndex(request);
    co_return;
  }
  const auto& path = request.path;
  Fd file{openForReading(request)};
  // Taken right after the open, before another call can change errno.
  int error = file.fd < 0 ? errno : 0;
  // ENOTDIR comes from a path that goes on below a file, such as "a.txt/b", and counts as not
  // found.
  if (error == EACCES || error == ENOENT || error == ENOTDIR) {
    co_await answerStatus(request.exchange, error == EACCES ? 403 : 404);
    co_return;
  }
  struct stat status;
  // Asks the open descriptor, not the name, so type and size belong to the very file that is sent,
  // even if the name is replaced meanwhile.
  if (file.fd < 0 || ::fstat(file.fd, &status) != 0) {
    throw std::runtime_error("cannot open " + path.fsPath);
  }
  if (S_ISDIR(status.st_mode)) {
    co_await answerFolderGet(request);
    co_return;
  }
  if (!servable(status)) {
    co_await answerStatus(request.exchange, 403);
    co_return;
  }
  // True means the answer has already gone out, so nothing more may be sent.
  if (co_await answerFileForm(request)) co_return;
  auto size = static_cast<std::uint64_t>(status.st_size);
  auto headers = oneHeader("accept-ranges", "bytes");
  headers.emplace_back("Content-Type", mimeTypeOf(path.lastSegment()));
  int answer = 200;
  std::uint64_t first = 0;
  std::uint64_t count = size;
  auto range = request.exchange.header("range");
  // A range in another unit is ignored, and the whole file goes out with 200.
  if (range && range->starts_with("bytes=")) {
    auto span = byteRange(range->substr(6), size);
    if (!span) {
      headers.emplace_back("content-range", "bytes */" + std::to_string(size));
      co_await answerStatus(request.exchange, 416, std::move(headers));
      co_return;
    }
    answer = 206;
    first = span->first;
    // Both ends are inclusive, hence the 1: for 1000 bytes "bytes=200-" gives 200 to 999, which is
    // 800 bytes.
    count = span->second - span->first + 1;
    headers.emplace_back("content-range", "bytes " + std::to_string(span->first) + "-" +
                                              std::to_string(span->second) + "/" +
                                              std::to_string(size));
  }
  std::optional<FsE2eCrypto> cipher;
  if (request.param("enc") == "1") cipher = co_await request.state.fileCipher();
  if (cipher) {
    // Sent just with an encrypted body, so a client that asked with enc=1 can tell which form it
    // got. content-range still counts bytes of the plain file, without the nonce.
    headers.emplace_back("X-Skelvan-Enc", "1");
    co_await sendEncrypted(request.exchange, answer, std::move(headers), file.fd, first, count,
                           *cipher);
  } else {
    co_await request.exchange.respondFile(answer, std::move(headers), file.fd, first, count);
  }
}

}  // namespace app::webdav
