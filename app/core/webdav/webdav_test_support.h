/*
 * Serves a temporary folder from the same ui::Loop that the test turns by hand, so no request is
 * answered unless that loop runs. `finish` starts a task and turns the loop until it completes;
 * `send`, `startServer` and `stopServer` all go through it, while `runTool` turns the loop as a
 * second thread waits for a shell command. The constructor only prepares folders and the hash
 * cache, so a test calls `startServer` before `url` or `send`, which ask the server for its port.
 */
#pragma once

// A WebDAV server over a fresh temporary folder on the loopback, requests to it through the
// platform's HTTP client, and outside tools run while the loop serves.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/fileserver/file_hash_cache.h"
#include "app/core/fileserver/worker_pool.h"
#include "app/core/util/base64.h"
#include "app/core/util/text.h"
#include "app/core/webdav/webdav_server.h"
#include "platform/http/http_client.h"
#include "ui/loop/future.h"

namespace app::webdav::testing {

inline std::string basicAuth(const std::string& user, const std::string& password);

struct ToolRun {
  // Stays -1 when the shell could not be started or did not end by exiting.
  int exitCode = -1;
  std::string output;
};

class WebDavFixture : public ::testing::Test {
 public:
  static constexpr const char* kUser = "skelvan";
  // The colon and the space are deliberate: Basic credentials split at the first colon, so a
  // password may contain one but a user name may not.
  static constexpr const char* kPassword = "pa:ss word";

 protected:
  // `tempParent`: where the test's folder goes; the system's temporary folder by default.
  explicit WebDavFixture(
      std::filesystem::path tempParent = std::filesystem::temp_directory_path()) {
    // The process id keeps test programs running side by side in separate folders.
    base_ = tempParent / ("webdav-test-" + std::to_string(::getpid()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(base_ / "root");
    // A sibling of `root`, for files that lie beyond the served tree.
    std::filesystem::create_directories(base_ / "outside");
    root_ = (base_ / "root").string();
    hashes_ = std::make_unique<FileHashCache>(base_ / "support", WorkerPool::shared().offLoop());
  }
  ~WebDavFixture() override {
    stopServer();
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }

  void startServer(WebDavServerConfig config = {}) {
    if (config.root.empty()) config.root = root_;
    // Name and password are replaced as a pair: a config with its own user name keeps its own
    // password, even an empty one.
    if (config.username.empty()) {
      config.username = kUser;
      config.password = kPassword;
    }
    // Port 0 lets the system pick a free port, which `url` then reads back from the server.
    config.basePort = 0;
    config.bindAddress = "127.0.0.1";
    config.hashes = hashes_.get();
    server_ = std::make_unique<WebDavServer>(std::move(config));
    finish(server_->start());
  }

  void stopServer() {
    // Makes a second call harmless, so a test may stop the server itself before the destructor
    // does.
    if (!server_) return;
    finish(server_->stop());
    server_.reset();
  }

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(server_->boundPort()) + path;
  }

  template <class T>
  T finish(ui::Task<T> task) {
    auto result = ui::start(std::move(task));
    if (!loop_.runUntil([&] { return result.isCompleted(); }, std::chrono::seconds(120))) {
      throw std::logic_error("the task did not end");
    }
    return result.await_resume();
  }

  // A request with the right credentials unless `headers` carries its own authorization.
  platform::http::HttpResponse send(const std::string& method, const std::string& path,
                                    platform::http::Headers headers = {}, std::string body = {},
                                    bool authorized = true) {
    // Appended without looking at `headers`; a test that brings its own Authorization passes
    // false.
    if (authorized) headers.emplace_back("Authorization", basicAuth(kUser, kPassword));
    return finish(client_.send({method, url(path), std::move(headers), std::move(body)}));
  }

  // Runs a command through the shell while the loop serves; its output and error output.
  ToolRun runTool(const std::string& command) {
    std::atomic<bool> done = false;
    ToolRun run;
    std::thread worker([&] {
      // The redirection binds to the last command only: in "a | b", the errors of a are not
      // captured.
      FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
      if (pipe) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
        int status = ::pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      done = true;
    });
    loop_.runUntil([&] { return done.load(); }, std::chrono::seconds(280));
    // Joining comes before the return because the worker writes into `run`.
    worker.join();
    return run;
  }

  void writeFile(const std::string& relPath, const std::string& content) {
    auto path = std::filesystem::path(root_) / relPath;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the next request.
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string readFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string readRoot(const std::string& relPath) {
    return readFile(std::filesystem::path(root_) / relPath);
  }

  // Declared first, hence destroyed last, after the client and the server. `hashes_` likewise
  // precedes `server_`, which is given a raw pointer to it.
  ui::Loop loop_{ui::LoopClock::virtualTime};
  std::filesystem::path base_;
  std::string root_;
  std::unique_ptr<FileHashCache> hashes_;
  std::unique_ptr<WebDavServer> server_;
  platform::http::HttpClient client_;
};

inline std::string basicAuth(const std::string& user, const std::string& password) {
  return "Basic " + encodeBase64(user + ":" + password);
}

}  // namespace app::webdav::testing
