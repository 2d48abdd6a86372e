#pragma once

// What every method of the WebDAV server works with: the server's shared state and one
// resolved request.

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/file_trash.h"
#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/fs_e2e_crypto.h"
#include "app/core/webdav/dav_auth.h"
#include "app/core/webdav/dav_path.h"
#include "app/core/webdav/webdav_server.h"
#include "platform/http/http_server.h"

namespace app::webdav {

struct DavState {
  DavState(WebDavServerConfig c);

  WebDavServerConfig config;
  BasicAuthenticator auth;
  FailureThrottle throttle;
  std::shared_ptr<FolderIndex> index;
  std::shared_ptr<FileTrash> trash;
  std::unique_ptr<FileHashCache> unsavedHashes;
  FileHashCache* hashes;
  // Asked for at the first request that needs it, then kept.
  std::optional<ui::Future<std::optional<FsE2eCrypto>>> cipher;

  ui::Task<std::optional<FsE2eCrypto>> fileCipher();
  // The root through its links; empty when the root cannot be resolved.
  std::string realRoot;
};

struct DavRequest {
  DavState& state;
  platform::http::ServerExchange& exchange;
  std::string_view query;
  DavPath path;
  // X-Forwarded-Prefix, empty without it.
  std::string prefix;
  bool throughShare = false;

  std::optional<std::string> param(std::string_view name) const { return queryParam(query, name); }
  // Whether the path, through its links, stays inside the served folder and the share.
  bool inside(const std::string& fsPath) const;

  struct Found {
    bool inside = false;
    // Through its links; none when nothing is there.
    std::optional<struct stat> status;
    // The folders above it are all there: an upload makes none.
    bool foldersThere = false;
  };
  // The request's own path, looked up once: one lstat a segment when no link is on the way.
  const Found& lookUp();
  std::optional<Found> found;
};

using platform::http::ServerHeaders;

// Headers made outside the coroutines: GCC 12 cannot keep a braced list of them in a frame.
ServerHeaders oneHeader(std::string name, std::string value);
ServerHeaders xmlContentType();

ui::Task<void> answerStatus(platform::http::ServerExchange& exchange, int status,
                            ServerHeaders headers = {});
// Reads the body to its end; failures of the connection are ignored.
ui::Task<void> discardBody(platform::http::ServerExchange& exchange);
// The whole body as text, at most `limit` bytes of it.
ui::Task<std::string> readBodyText(platform::http::ServerExchange& exchange, std::size_t limit);

// The body of a PROPFIND, PROPPATCH or LOCK into `text`; false, answered 413, when it is
// larger than such bodies ever are.
ui::Task<bool> readXmlBody(platform::http::ServerExchange& exchange, std::string& text);

std::string httpDate(std::int64_t secondsSinceEpoch);

ui::Task<void> answerOptions(DavRequest& request);
ui::Task<void> answerPropfind(DavRequest& request);
ui::Task<void> answerGet(DavRequest& request);
ui::Task<void> answerPut(DavRequest& request);
ui::Task<void> answerMkcol(DavRequest& request);
ui::Task<void> answerDelete(DavRequest& request);
ui::Task<void> answerMove(DavRequest& request);
ui::Task<void> answerLock(DavRequest& request);
ui::Task<void> answerUnlock(DavRequest& request);
ui::Task<void> answerProppatch(DavRequest& request);

}  // namespace app::webdav
