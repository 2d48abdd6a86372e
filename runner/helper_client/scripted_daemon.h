#pragma once

// A stand-in for the helper daemon on a socket of the test's own. It records every byte and
// every request it gets, answers requests from a script kept by command, and lets the test
// push frames or drop every connection at any moment.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedDaemon {
 public:
  // Listens at once.
  explicit ScriptedDaemon(std::string socketPath);
  ~ScriptedDaemon();
  ScriptedDaemon(const ScriptedDaemon&) = delete;
  ScriptedDaemon& operator=(const ScriptedDaemon&) = delete;

  // Every later request whose first line is `command` gets these frames, in order. A request
  // without a script gets nothing.
  void answer(const std::string& command, std::vector<std::string> frames);
  // A frame, or bytes as they are, to the newest connection.
  void send(const std::string& payload);
  void sendRaw(const std::string& bytes);
  // The newest connection reads no more; writing to it then fails on the client's side.
  void stopReading();
  // As when the daemon is killed: the socket and every connection close at once.
  void kill();
  // Listens again on the same path.
  void restart();

  std::vector<std::string> requests() const;
  // Every byte received, frames and all.
  std::string received() const;
  // Connections accepted since it last started listening.
  int connections() const;
  bool waitForRequests(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  void accept(int listener);
  void serve(int fd);
  void write(int fd, const std::string& bytes);

  const std::string path_;
  int listener_ = -1;
  std::thread acceptor_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<const std::string>> script_;  // frames as sent
  std::vector<int> clients_;
  std::vector<std::thread> servers_;
  std::vector<std::string> requests_;
  std::string received_;
  std::mutex writeMu_;
};

// A fresh folder for a test's socket, removed with everything in it when this goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
