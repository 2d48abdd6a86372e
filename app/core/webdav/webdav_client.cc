/*
 * Turns each WebDAV operation into one HTTP request and maps the answer's status to a result or a
 * WebDavException. Listing, folder creation, move, delete and index requests go through prepare
 * and exchange, while download and upload call the HTTP client directly because they need handlers
 * and limits of their own. Those two await the cipher first, so the e2e switch is read as they
 * start. Downloaded pieces pass through an optional decryptor into a writer that fills a part
 * file, which takes the destination's name after the size and hash checks. Operations share the
 * HTTP client and, once derived, the cipher.
 */
#include "app/core/webdav/webdav_client.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/util/base64.h"
#include "app/core/util/json_number.h"
#include "app/core/util/text.h"
#include "app/core/webdav/download_writer.h"
#include "app/core/webdav/webdav_client_multistatus.h"
#include "app/core/webdav/webdav_client_uri.h"
#include "platform/http/http_client.h"

namespace app {

namespace http = platform::http;
using namespace std::chrono_literals;

namespace {

constexpr auto kConnectLimit = 15s;
constexpr auto kAnswerLimit = 30s;
constexpr auto kBodyLimit = 60s;
// Downloads set this as their idle limit where the other requests set a body limit, so a large
// file is bounded by silence on the line and not by its total duration.
constexpr auto kSilenceLimit = 90s;

// Takes the whole 2xx range, because a successful PROPFIND answers 207 and not 200.
bool success(int status) { return status >= 200 && status <= 299; }

// The prefix must end with an open parenthesis, which this closes: "MOVE (" and 412 give "MOVE
// (412)".
std::string statusText(std::string_view prefix, int status) {
  return std::string(prefix) + std::to_string(status) + ")";
}

// The partial file of a download; removed unless it took the destination's place.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~PartFile() {
    // The handle is still open here only when the download ended before close(). It is closed
    // before the removal, and the removal's error is dropped because a destructor must not throw.
    if (file_) std::fclose(file_);
    if (!placed_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  void open() {
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) fail("cannot write");
  }
  std::FILE* handle() const { return file_; }
  void close() {
    bool ok = std::fclose(file_) == 0;
    // Cleared before the failure is thrown: fclose releases the stream even when it reports an
    // error, so the destructor must not close it a second time.
    file_ = nullptr;
    if (!ok) fail("cannot write");
  }
  void placeAt(const std::filesystem::path& destination) {
    // rename throws on failure and leaves placed_ false, so the destructor then removes the part
    // file.
    std::filesystem::rename(path_, destination);
    placed_ = true;
  }

 private:
  // Reads errno, so it has to run straight after the failed stdio call, before another library
  // call can change the value.
  [[noreturn]] void fail(const char* what) {
    throw std::filesystem::filesystem_error(what, path_,
                                            std::error_code(errno, std::generic_category()));
  }
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  bool placed_ = false;
};

void throwCut(std::int64_t actual, std::int64_t expected, const std::string& url) {
  throw WebDavException("Файл доехал не полностью (" + std::to_string(actual) + " ≠ " +
                        std::to_string(expected) + "): " + url);
}

// A body that runs to the end of the connection cannot tell a cut from its end: it is taken
// only when the expected size will check it. An announced length that differs from the
// expected one is refused before anything is written.
void checkFraming(const http::HttpResponse& head, bool decrypting,
                  std::optional<std::int64_t> expectedSize, const std::string& url) {
  // A negative expected size counts as unknown, here and in the final check of the download.
  bool expected = expectedSize && *expectedSize >= 0;
  auto length = head.header("Content-Length");
  if (!length) {
    auto coding = head.header("Transfer-Encoding");
    bool chunked = coding && asciiLowercase(*coding).find("chunked") != std::string::npos;
    if (!chunked && !expected) throw WebDavException("Сервер не назвал длину файла: " + url);
    return;
  }
  // Content-Length counts the bytes on the wire, while the expected size is compared with
  // decrypted bytes. The two cannot be matched when decrypting, so that case waits for the count
  // of written bytes.
  if (!expected || decrypting) return;
  // Stays -1 when the header is not a number or does not fit 64 bits, so the message then shows -1
  // as the actual size.
  std::int64_t announced = -1;
  auto text = trimText(*length);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), announced);
  if (error != std::errc() || end != text.data() + text.size() || announced != *expectedSize) {
    throwCut(announced, *expectedSize, url);
  }
}

// A missing header gives an empty string, so a slot callback runs with empty text when the server
// names no slot.
std::string trimmedHeader(const http::HttpResponse& response, std::string_view name) {
  return std::string(trimText(response.header(name).value_or("")));
}

}  // namespace

// The HTTP client reads trustedCaPem from options_, not from the parameter, which has been moved
// from by then. This relies on options_ being declared before http_ in the class.
WebDavDavClient::WebDavDavClient(std::string username, std::string password,
                                 WebDavClientOptions options)
    : username_(std::move(username)),
      password_(std::move(password)),
      options_(std::move(options)),
      http_(std::make_unique<http::HttpClient>(
          http::HttpClientOptions{.trustedCaPem = options_.trustedCaPem, .keepAlive = true})) {}

WebDavDavClient::~WebDavDavClient() = default;

std::map<std::string, std::string> WebDavDavClient::authHeaders() const {
  // Credentials are left out only when both parts are empty. A user "a" with an empty password
  // still sends the encoding of "a:", which is "YTo=".
  if (username_.empty() && password_.empty()) return {};
  return {{"Authorization", "Basic " + encodeBase64(username_ + ":" + password_)}};
}

void WebDavDavClient::close() { http_->closeAll(); }

http::HttpRequest WebDavDavClient::prepare(std::string method, std::string url) const {
  http::HttpRequest request{std::move(method), std::move(url)};
  for (auto& [name, value] : authHeaders()) request.headers.emplace_back(name, value);
  if (options_.isSyncClient) request.headers.emplace_back("X-Skelvan-Sync", "1");
  if (!options_.slotAddr.empty()) {
    request.headers.emplace_back("X-Skelvan-Slot-Addr", options_.slotAddr);
  }
  return request;
}

ui::Task<http::HttpResponse> WebDavDavClient::exchange(http::HttpRequest request,
                                                       bool translateSocketErrors) {
  http::HttpLimits limits{.connect = kConnectLimit, .head = kAnswerLimit, .body = kBodyLimit};
  // Set by the head handler through a reference. It lives in the coroutine frame, which outlasts
  // the awaited send.
  bool answered = false;
  http::HttpBodyHandlers handlers{.onHead = [&answered](const auto&) { answered = true; }};
  try {
    co_return co_await http_->send(std::move(request), limits, std::move(handlers));
  } catch (const http::HttpSocketException& e) {
    // Once a head has arrived the server was reachable, so a later socket error passes on
    // unchanged instead of being reported as no connection.
    if (!translateSocketErrors || answered) throw;
    throw WebDavException(std::string("Нет соединения: ") + e.what());
  }
}

ui::Task<std::optional<FsE2eCrypto>> WebDavDavClient::cipher() {
  if (!e2e_) co_return std::nullopt;
  // The future is stored before the first wait, so a second operation that arrives during the
  // derivation finds it and awaits the same result.
  if (!cipher_) cipher_ = ui::start(FsE2eCrypto::fromSecret(password_));
  co_return co_await *cipher_;
}

ui::Task<std::vector<WebDavEntry>> WebDavDavClient::list(std::string folderUrl) {
  auto request = prepare("PROPFIND", folderUrl);
  request.headers.emplace_back("Depth", "1");
  request.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
  request.body = propfindBody(options_.requestHash);
  auto response = co_await exchange(std::move(request), true);
  if (response.status == 401) throw WebDavException("Требуются логин и пароль", 401);
  if (!success(response.status)) {
    throw WebDavException(statusText("Ошибка сервера (", response.status), response.status);
  }
  co_return parseMultistatus(response.body, folderUrl);
}

ui::Task<std::filesystem::path> WebDavDavClient::download(std::string url,
                                                          std::filesystem::path destination,
                                                          WebDavDownloadOptions options) {
  auto crypto = co_await cipher();
  auto request = prepare("GET", crypto ? withQueryParameter(url, "enc", "1") : url);

  auto part = destination;
  // Appends to the file name without a separator: "a.txt" becomes "a.txt.part" in the same folder,
  // which keeps the final rename within one directory.
  part += ".part";
  std::optional<PartFile> file;
  // Destroyed before the file, which it writes to.
  std::optional<PieceWriter> writer;
  std::optional<FsE2eCrypto::Decryptor> decryptor;
  std::optional<int> failedStatus;
  // Counts decrypted bytes, the same measure as expectedSize, and is also what onProgress
  // receives.
  std::int64_t written = 0;
  http::HttpBodyHandlers handlers;
  handlers.onHead = [&](const http::HttpResponse& head) {
    if (!success(head.status)) {
      // A failed status is recorded and thrown after the exchange ends. No file is opened for it,
      // so onPiece must drop the error body: writer is still empty then.
      failedStatus = head.status;
      return;
    }
    // The answer's header decides whether the body is decrypted; the enc parameter alone does not.
    // The decryptor must exist before the framing check, which depends on it.
    if (crypto && head.header("X-Skelvan-Enc") == "1") decryptor = crypto->decryptor();
    checkFraming(head, decryptor.has_value(), options.expectedSize, url);
    std::filesystem::create_directories(destination.parent_path());
    file.emplace(part);
    file->open();
    writer.emplace(file->handle(), WorkerPool::shared().offLoop());
  };
  auto store = [&](std::string_view plain) {
    writer->add(plain);
    written += static_cast<std::int64_t>(plain.size());
  };
  handlers.onPiece = [&](std::string_view piece) {
    if (failedStatus) return;
    store(decryptor ? decryptor->update(piece) : piece);
    if (options.onProgress) options.onProgress(written);
  };
  http::HttpLimits limits{.connect = kConnectLimit, .head = kAnswerLimit, .idle = kSilenceLimit};
  co_await http_->send(std::move(request), limits, std::move(handlers));
  if (failedStatus) throw WebDavException(statusText("Ошибка загрузки (", *failedStatus));
  // The decryptor can hold back its last bytes until told that the input has ended, so they are
  // stored before the writer finishes and before the size is compared.
  if (decryptor) store(decryptor->finish());
  // The order matters from here on: the writer finishes with the handle before it is closed, and
  // the checks come before the rename. An exception at any of these steps leaves the old
  // destination in place and drops the part file.
  co_await writer->finish();
  file->close();
  if (options.expectedSize && *options.expectedSize >= 0 && written != *options.expectedSize) {
    throwCut(written, *options.expectedSize, url);
  }
  if (options.expectedHash && !options.expectedHash->empty() &&
      writer->sha256() != *options.expectedHash) {
    throw WebDavException("Файл доехал повреждённым: " + url);
  }
  file->placeAt(destination);
  co_return destination;
}

ui::Task<void> WebDavDavClient::upload(std::string url, std::filesystem::path localFile,
                                       std::function<void(std::int64_t, std::int64_t)> onProgress,
                                       WebDavUploadOptions options) {
  auto crypto = co_await cipher();
  if (crypto) url = withQueryParameter(url, "enc", "1");
  // Added to the URL that may already carry enc=1, so both parameters can be present. The request
  // is prepared after this, since it takes the final URL.
  if (options.keepReplaced) url = withQueryParameter(url, "conflict", "1");
  auto request = prepare("PUT", url);
  request.headers.emplace_back("Content-Type", "application/octet-stream");
  if (options.unmodifiedSince) {
    request.headers.emplace_back("If-Unmodified-Since", formatHttpDate(*options.unmodifiedSince));
  }
  if (options.onlyNew) request.headers.emplace_back("If-None-Match", "*");
  if (crypto) {
    std::ifstream in(localFile, std::ios::binary);
    if (!in) {
      throw std::filesystem::filesystem_error("cannot read", localFile,
                                              std::make_error_code(std::errc::io_error));
    }
    // Encryption takes the whole content as one string, so an encrypted upload holds the file in
    // memory. The plain branch passes only the path.
    std::string plain{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    request.body = co_await crypto->encryptBytes(std::move(plain));
  } else {
    request.bodyFile = localFile;
  }
  http::HttpLimits limits{.connect = kConnectLimit, .head = kAnswerLimit, .body = kBodyLimit};
  http::HttpBodyHandlers handlers{.onSent = onProgress};
  auto response = co_await http_->send(std::move(request), limits, std::move(handlers));
  if (response.status == 403) throw WebDavException("Только просмотр");
  // This status keeps its code in the exception, so a caller can tell a refused condition from
  // other upload failures, which carry the number in their text at most.
  if (response.status == 412) throw WebDavException(statusText("Ошибка загрузки (", 412), 412);
  if (!success(response.status)) {
    throw WebDavException(statusText("Ошибка загрузки (", response.status));
  }
}

ui::Task<void> WebDavDavClient::mkcol(std::string folderUrl) {
  auto response = co_await exchange(prepare("MKCOL", folderUrl), false);
  int status = response.status;
  // 405 is the standard answer when something already exists at that URL, and 301 is accepted as
  // well, so creating a folder twice does not fail.
  if (!success(status) && status != 405 && status != 301) {
    throw WebDavException(statusText("MKCOL (", status));
  }
}

ui::Task<void> WebDavDavClient::move(std::string sourceUrl, std::string destinationUrl) {
  auto request = prepare("MOVE", sourceUrl);
  request.headers.emplace_back("Destination", destinationUrl);
  // With "F" the server answers 412 if the destination exists. That becomes an exception carrying
  // the status code.
  request.headers.emplace_back("Overwrite", "F");
  auto response = co_await exchange(std::move(request), false);
  if (!success(response.status)) {
    throw WebDavException(statusText("MOVE (", response.status), response.status);
  }
}

ui::Task<void> WebDavDavClient::remove(std::string url) {
  auto response = co_await exchange(prepare("DELETE", url), false);
  // 404 means the target is already gone, which is the wanted state, so a repeated delete
  // succeeds.
  if (!success(response.status) && response.status != 404) {
    throw WebDavException(statusText("DELETE (", response.status), response.status);
  }
}

ui::Task<std::optional<RemoteIndex>> WebDavDavClient::fetchIndex(std::string shareRootUrl,
                                                                 EndpointsCallback onEndpoints,
                                                                 SlotCallback onSlot) {
  auto response =
      co_await exchange(prepare("GET", appendQuery(shareRootUrl, "syncindex=1&iv=2")), true);
  if (response.status == 401) throw WebDavException("Требуются логин и пароль", 401);
  if (response.status == 403) throw WebDavException("Синхронизация отклонена", 403);
  if (response.status == 404) co_return std::nullopt;
  if (!success(response.status)) {
    throw WebDavException(statusText("Ошибка сервера (", response.status), response.status);
  }
  // Both callbacks run before the body is parsed, so the caller learns the slot and endpoints even
  // when the index turns out to be unreadable.
  if (onSlot) onSlot(trimmedHeader(response, "X-Skelvan-Slot"));
  if (onEndpoints) onEndpoints(parseDirectEndpoints(response.header("X-Skelvan-Direct")));
  boost::json::value value;
  {
    // The text goes before the entries are built: the two never sit in memory together.
    auto body = std::move(response.body);
    boost::system::error_code error;
    value = boost::json::parse(body, error);
    if (error) co_return std::nullopt;
  }
  co_return FolderIndex::parseWire(std::move(value));
}

ui::Task<std::optional<std::int64_t>> WebDavDavClient::fetchIndexVersion(
    std::string shareRootUrl, EndpointsCallback onEndpoints, SlotCallback onSlot) {
  auto response =
      co_await exchange(prepare("GET", appendQuery(shareRootUrl, "syncindex=1&ver=1")), true);
  if (response.status == 401) throw WebDavException("Требуются логин и пароль", 401);
  if (response.status == 403) throw WebDavException("Синхронизация отклонена", 403);
  // Unlike fetchIndex, statuses other than 401 and 403 do not throw here: a 404 or a 500 gives no
  // version, just like a body without a "version" member.
  if (response.status != 200) co_return std::nullopt;
  if (onSlot) onSlot(trimmedHeader(response, "X-Skelvan-Slot"));
  if (onEndpoints) onEndpoints(parseDirectEndpoints(response.header("X-Skelvan-Direct")));
  boost::system::error_code error;
  auto value = boost::json::parse(response.body, error);
  if (error || !value.is_object()) co_return std::nullopt;
  const auto* version = value.as_object().if_contains("version");
  if (!version) co_return std::nullopt;
  co_return truncatedInt64(*version);
}

}  // namespace app
