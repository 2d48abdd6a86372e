// Load for the WebDAV benchmarks, on plain keep-alive connections so that the client costs
// little beside the server:
//   webdav_load puts <port> <basic-credentials> <folder> <count> <parallel> <size>
//     PUTs count files of size bytes into the folder over `parallel` connections; prints ms.
//   webdav_load propfind <port> <basic-credentials> <folder> <runs>
//     PROPFIND with Depth 1 of the folder, one at a time; prints the median in ms.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times uploads or folder listings against a WebDAV server on loopback, speaking HTTP/1.1 by hand
// over blocking sockets. A Connection reads each answer to its last byte before the next request,
// because the socket is reused and leftover bytes would be taken for the next answer. For uploads
// each thread owns a connection and draws file numbers from a shared counter; listings go one
// after another on a single connection. An unexpected status makes the exit code 1.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  ~Connection() { ::close(fd_); }

  // Sends a request and reads its whole answer; gives the status.
  int exchange(const std::string& request) {
    // send may take only part of the request, so the rest is offered again. MSG_NOSIGNAL turns a
    // closed peer into an error here instead of a SIGPIPE that ends the process.
    for (std::size_t sent = 0; sent < request.size();) {
      auto n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += n;
    }
    std::size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) fill();
    std::string head = buffer_.substr(0, headEnd);
    buffer_.erase(0, headEnd + 4);
    // The status follows the nine characters of "HTTP/1.1 ": for "HTTP/1.1 207 Multi-Status" atoi
    // reads 207 and stops at the space.
    int status = std::atoi(head.c_str() + 9);
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (lower.find("transfer-encoding: chunked") != std::string::npos) {
      while (true) {
        std::size_t line;
        while ((line = buffer_.find("\r\n")) == std::string::npos) fill();
        // The size is hexadecimal and strtoul stops at the line end: "1a" means 26 bytes of data,
        // and 28 are dropped because a line end follows them. Size 0 marks the last chunk.
        std::size_t size = std::strtoul(buffer_.c_str(), nullptr, 16);
        buffer_.erase(0, line + 2);
        while (buffer_.size() < size + 2) fill();
        buffer_.erase(0, size + 2);
        if (size == 0) break;
      }
    } else if (auto at = lower.find("content-length:"); at != std::string::npos) {
      std::size_t length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
      while (buffer_.size() < length) fill();
      buffer_.erase(0, length);
    }
    return status;
  }

 private:
  // Appends what one recv gives, which may be part of an answer; the callers loop until they have
  // enough. A close or an error throws, which ends those loops.
  void fill() {
    char chunk[65536];
    auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("connection closed");
    buffer_.append(chunk, n);
  }
  int fd_ = -1;
  std::string buffer_;
};

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int puts(int port, const std::string& auth, const std::string& folder, int count, int parallel,
         int size) {
  std::string body(size, 'x');
  std::atomic<int> next = 0;
  std::atomic<int> failures = 0;
  auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < parallel; ++w) {
    workers.emplace_back([&] {
      Connection connection(port);
      // The atomic increment gives each number to one worker. With count 3 and two workers, 0 to 2
      // are sent, then the workers draw 3 and 4 and stop.
      for (int i; (i = next++) < count;) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.bin", i);
        // The name is joined on directly, so folder has to end with a slash.
        std::string request = "PUT " + folder + name +
                              " HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + auth +
                              "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + body;
        int status = connection.exchange(request);
        // 201 answers a new file, 204 one that was replaced, so a second run into the same folder
        // also counts as success.
        if (status != 201 && status != 204) ++failures;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  std::printf("%.1f\n", msSince(start));
  return failures ? 1 : 0;
}

int propfind(int port, const std::string& auth, const std::string& folder, int runs) {
  Connection connection(port);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    int status = connection.exchange("PROPFIND " + folder +
                                     " HTTP/1.1\r\nHost: x\r\nDepth: 1\r\nAuthorization: Basic " +
                                     auth + "\r\nContent-Length: 0\r\n\r\n");
    times.push_back(msSince(start));
    if (status != 207) return 1;
  }
  std::sort(times.begin(), times.end());
  // For an even number of runs this is the upper of the two middle times: of four, the third
  // shortest.
  std::printf("%.2f\n", times[times.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 8 && std::string(argv[1]) == "puts") {
    return puts(std::atoi(argv[2]), argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]),
                std::atoi(argv[7]));
  }
  if (argc >= 6 && std::string(argv[1]) == "propfind") {
    return propfind(std::atoi(argv[2]), argv[3], argv[4], std::atoi(argv[5]));
  }
  std::fprintf(stderr, "usage: see the top of webdav_load.cc\n");
  return 2;
}
