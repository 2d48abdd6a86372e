/*
 * Takes each request through a fixed chain: the throttle, the password, the slot address, the
 * read-only rule and the path, then the answer function of its method. A step that refuses answers
 * at once and ends the chain. Server and requests hold one DavState together through a shared
 * pointer, so a request may finish after the server is gone. start() clears leftover uploads
 * before it binds a port, and DavRequest decides whether a path stays within the served folder.
 */
#include "app/core/webdav/webdav_server.h"

#include <cerrno>
#include <utility>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/util/text.h"
#include "app/core/webdav/dav_containment.h"
#include "app/core/webdav/dav_request.h"
#include "app/core/webdav/dav_uploads.h"
#include "platform/http/http_server.h"

namespace app::webdav {

namespace {

using platform::http::ServerExchange;

constexpr int kPortsTried = 32;

// LOCK and UNLOCK are left out, so a read-only server still answers them. COPY is in although
// byMethod has no handler for it: read-only it gets 403, otherwise 405.
bool writes(std::string_view method) {
  return method == "PUT" || method == "MKCOL" || method == "DELETE" || method == "MOVE" ||
         method == "COPY" || method == "PROPPATCH";
}

ui::Task<void> byMethod(DavRequest& request) {
  auto method = request.exchange.method();
  if (method == "OPTIONS") return answerOptions(request);
  if (method == "PROPFIND") return answerPropfind(request);
  if (method == "GET" || method == "HEAD") return answerGet(request);
  if (method == "PUT") return answerPut(request);
  if (method == "MKCOL") return answerMkcol(request);
  if (method == "DELETE") return answerDelete(request);
  if (method == "MOVE") return answerMove(request);
  if (method == "LOCK") return answerLock(request);
  if (method == "UNLOCK") return answerUnlock(request);
  if (method == "PROPPATCH") return answerProppatch(request);
  return answerStatus(request.exchange, 405);
}

// Authentication comes before everything else, the slot-address check included: a caller
// without the password learns nothing about the slot.
ui::Task<void> dispatch(std::shared_ptr<DavState> state, ServerExchange& exchange) {
  co_await state->throttle.awaitTurn(exchange.peerAddress());
  auto outcome = state->auth.check(exchange.header("authorization"));
  if (outcome != AuthOutcome::granted) {
    // Only a refused outcome counts against the peer; the other ungranted ones get their 401
    // without a wait.
    if (outcome == AuthOutcome::refused) {
      auto wait = state->throttle.noteFailure(exchange.peerAddress(), ui::Loop::current().now());
      if (wait > ui::Duration::zero()) co_await state->throttle.holdBack(wait);
    }
    co_await answerStatus(exchange, 401,
                          oneHeader("www-authenticate", "Basic realm=\"Skelvan Files\""));
    co_return;
  }
  state->throttle.noteSuccess(exchange.peerAddress());

  auto asked = trimText(exchange.header("X-Skelvan-Slot-Addr").value_or(""));
  const auto& own = state->config.slotAddress;
  if (!asked.empty() && !own.empty() && asked != own) {
    co_await answerStatus(exchange, 404, oneHeader("X-Skelvan-Slot", own));
    co_return;
  }

  // The header can only tighten the rule for its own request; it cannot lift a read-only config.
  bool readOnly = state->config.readOnly || exchange.header("X-Skelvan-Readonly") == "1";
  if (readOnly && writes(exchange.method())) {
    co_await answerStatus(exchange, 403);
    co_return;
  }

  auto [path, query] = splitTarget(exchange.target());
  auto base = exchange.header("X-Skelvan-Base").value_or("");
  // Left empty by a bad path, so that the 400 can be awaited outside the catch block.
  std::optional<DavRequest> request;
  try {
    request.emplace(
        DavRequest{*state, exchange, query, resolveDavPath(state->config.root, path, base),
                   std::string(exchange.header("X-Forwarded-Prefix").value_or("")), !base.empty()});
  } catch (const BadDavPath&) {
  }
  if (!request) {
    co_await answerStatus(exchange, 400);
    co_return;
  }
  co_await byMethod(*request);
}

ui::Task<void> answerRequest(std::shared_ptr<DavState> state, ServerExchange& exchange) {
  // The flags carry a failure out of the catch blocks, where co_await is not allowed, so that the
  // 400 or 500 is sent after them.
  bool failed = false;
  bool badPath = false;
  try {
    co_await dispatch(state, exchange);
  } catch (const platform::http::HttpConnectionError&) {
    throw;
  } catch (const BadDavPath&) {
    // A MOVE destination with an encoded separator, found once the method had begun.
    if (exchange.headSent()) throw;
    badPath = true;
  } catch (...) {
    // Reported to nobody: the caller gets a 500, or a cut connection once the head is out.
    if (exchange.headSent()) throw;
    failed = true;
  }
  if (badPath) co_await answerStatus(exchange, 400);
  if (failed) co_await answerStatus(exchange, 500);
}

// The process's hashes; when their file has no place (the support folder cannot be made),
// hashes of this server's own, kept in memory only.
FileHashCache* hashesFor(const WebDavServerConfig& config,
                         std::unique_ptr<FileHashCache>& unsaved) {
  if (config.hashes) return config.hashes;
  try {
    return &FileHashCache::instance();
  } catch (const std::exception&) {
    unsaved =
        std::make_unique<FileHashCache>(std::filesystem::path(), WorkerPool::shared().offLoop());
    return unsaved.get();
  }
}

}  // namespace

// Members are set up in the order of their declaration, so config has to stand before auth, hashes
// and realRoot, and unsavedHashes before hashes.
DavState::DavState(WebDavServerConfig c)
    : config(std::move(c)),
      auth(config.username, config.password),
      hashes(hashesFor(config, unsavedHashes)),
      realRoot(realPathOf(config.root).value_or("")) {}

ui::Task<std::optional<FsE2eCrypto>> DavState::fileCipher() {
  // The task is stored before the first await, so calls that overlap share one key derivation.
  if (!cipher) cipher = ui::start(FsE2eCrypto::fromSecret(config.password));
  co_return co_await *cipher;
}

bool DavRequest::inside(const std::string& fsPath) const {
  const auto& realRoot = state.realRoot;
  if (realRoot.empty()) return false;
  // A way down without links cannot lead out, so the real path need not be resolved.
  if (!throughShare && partsBelow(path.effectiveRoot, fsPath).linkFree) return true;
  if (!throughShare) return staysInside(fsPath, realRoot);
  // Through a share two borders count: the share's root must lie in the served folder and the path
  // in the share. A share root that does not resolve leaves the served folder as the border.
  auto shareRoot = realPathOf(path.effectiveRoot);
  if (shareRoot && !staysInside(*shareRoot, realRoot)) return false;
  return staysInside(fsPath, shareRoot.value_or(realRoot));
}

// Worked out once per request; later calls get the stored result. A path outside keeps an empty
// status, so callers cannot tell whether anything is there.
const DavRequest::Found& DavRequest::lookUp() {
  if (found) return *found;
  auto& result = found.emplace();
  const auto& fsPath = path.fsPath;
  auto statusThroughLinks = [&] {
    struct stat status;
    if (::stat(fsPath.c_str(), &status) == 0) result.status = status;
  };
  if (!throughShare && !state.realRoot.empty()) {
    auto parts = partsBelow(path.effectiveRoot, fsPath);
    if (parts.linkFree) {
      result.inside = true;
      result.foldersThere = parts.foldersThere;
      if (path.isRoot()) {
        statusThroughLinks();
      } else {
        result.status = parts.last;
      }
      return result;
    }
  }
  result.inside = inside(fsPath);
  if (result.inside) statusThroughLinks();
  return result;
}

WebDavServer::WebDavServer(WebDavServerConfig config)
    : state_(std::make_shared<DavState>(std::move(config))) {}

// Defined here, where HttpServer is a complete type, as the unique_ptr needs to delete it.
WebDavServer::~WebDavServer() = default;

ui::Task<void> WebDavServer::start() {
  if (http_) co_return;
  // The root may have appeared or moved since the server was made.
  state_->realRoot = realPathOf(state_->config.root).value_or("");
  // No upload runs before the server listens: every upload file there is a crash's leftover.
  std::function<void()> sweep = [root = state_->config.root] { removeStaleUploads(root); };
  co_await onWorker(WorkerPool::shared().offLoop(), std::move(sweep));
  // Another start may have finished while this one waited for the worker.
  if (http_) co_return;
  auto handler = [state = state_](ServerExchange& exchange) {
    return answerRequest(state, exchange);
  };
  // With port 0 the system chooses, so one try is enough. From 8080 the last port tried is 8111.
  int tries = state_->config.basePort == 0 ? 1 : kPortsTried;
  for (int i = 0; i < tries; ++i) {
    try {
      http_ = std::make_unique<platform::http::HttpServer>(
          state_->config.bindAddress, static_cast<std::uint16_t>(state_->config.basePort + i),
          handler);
      co_return;
    } catch (const platform::http::HttpBindError& e) {
      bool inUse = e.code() == EADDRINUSE || e.code() == 48 ||
                   std::string_view(e.what()).find("shared flag") != std::string_view::npos;
      if (!inUse || i + 1 == tries) throw;
    }
  }
}

ui::Task<void> WebDavServer::stop() {
  if (!http_) co_return;
  // Moved out before the first suspension: from here on listening() is false and a second stop
  // returns at once. The held-back answers are cut loose ahead of the shutdown.
  auto http = std::move(http_);
  state_->throttle.cutWaits();
  co_await http->shutdown();
}

int WebDavServer::boundPort() const { return http_ ? http_->port() : state_->config.basePort; }

void WebDavServer::setReadOnly(bool readOnly) { state_->config.readOnly = readOnly; }

void WebDavServer::setSlotAddress(std::string slotAddress) {
  state_->config.slotAddress = std::move(slotAddress);
}

void WebDavServer::setDirectEndpoints(std::vector<std::string> endpoints) {
  state_->config.directEndpoints = std::move(endpoints);
}

void WebDavServer::setIndex(std::shared_ptr<FolderIndex> index) {
  state_->index = std::move(index);
}

void WebDavServer::setTrash(std::shared_ptr<FileTrash> trash) { state_->trash = std::move(trash); }

}  // namespace app::webdav
