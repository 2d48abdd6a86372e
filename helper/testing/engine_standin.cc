// Stands in for the tunnel engines sing-box and Xray (which cannot run here), speaking their
// command lines: run a configuration until signalled, print a key pair, print a version.
//
// What a run does is steered by words in the configuration text:
//   standin:exit          exit at once with status 1
//   standin:ignore-term   record SIGTERM but keep running (only SIGKILL ends it)
//   standin:tcp=PORT      listen on 127.0.0.1:PORT (Xray's SOCKS5 inbound)
//   standin:udp=PORT      bind UDP 0.0.0.0:PORT (a WireGuard server's port)
// Every run appends "start <pid> <config path>" and "SIGTERM" lines to "<program>.events" in
// its working directory, so tests can see how the daemon treated it. With STANDIN_FRESH_KEYS in
// the environment each WireGuard key pair is new, as the engine's are.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string g_name;

void record(const std::string& line) {
  const std::string text = line + "\n";
  const int fd = ::open((g_name + ".events").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  if (::write(fd, text.data(), text.size()) < 0) std::perror("events");
  ::close(fd);
}

int portAfter(const std::string& config, const std::string& word) {
  const size_t at = config.find(word);
  return at == std::string::npos ? 0 : std::atoi(config.c_str() + at + word.size());
}

bool bindPort(int type, int port) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(type == SOCK_STREAM ? INADDR_LOOPBACK : INADDR_ANY);
  // Like the engines: a TCP listener may rebind quickly, a UDP port is held exclusively.
  const int one = 1;
  if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  return type != SOCK_STREAM || ::listen(fd, 16) == 0;
}

int run(const std::string& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string config = buffer.str();
  record("start " + std::to_string(::getpid()) + " " + path);
  std::printf("%s stand-in running %s\n", g_name.c_str(), path.c_str());
  std::fflush(stdout);
  if (config.find("standin:exit") != std::string::npos) return 1;
  if (const int port = portAfter(config, "standin:tcp="); port > 0 && !bindPort(SOCK_STREAM, port))
    return 1;
  if (const int port = portAfter(config, "standin:udp="); port > 0 && !bindPort(SOCK_DGRAM, port))
    return 1;

  const bool ignoreTerm = config.find("standin:ignore-term") != std::string::npos;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  for (;;) {
    int received = 0;
    if (sigwait(&set, &received) != 0) continue;
    record(received == SIGTERM ? "SIGTERM" : "SIGINT");
    // At once, like an engine: no exit handlers that could keep the port a moment longer.
    if (!ignoreTerm) ::_exit(0);
  }
}

// 32 random bytes in base64, the form of a WireGuard key.
std::string randomKey() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned char bytes[33] = {};
  const int fd = ::open("/dev/urandom", O_RDONLY);
  if (fd < 0 || ::read(fd, bytes, 32) != 32) std::abort();
  ::close(fd);
  std::string text;
  for (int i = 0; i < 33; i += 3) {
    const unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(value >> shift) & 63];
  }
  // The 44th character would carry only padding bits.
  text.resize(43);
  return text + "=";
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = std::strrchr(argv[0], '/');
  g_name = slash ? slash + 1 : argv[0];
  const std::string a1 = argc > 1 ? argv[1] : "";
  const std::string a2 = argc > 2 ? argv[2] : "";
  if (g_name == "sing-box") {
    if (a1 == "generate" && a2 == "wg-keypair" && std::getenv("STANDIN_FRESH_KEYS")) {
      std::printf("PrivateKey: %s\nPublicKey: %s\n", randomKey().c_str(), randomKey().c_str());
      return 0;
    }
    if (a1 == "generate" && a2 == "wg-keypair") {
      std::printf("PrivateKey: QNp2K5pVtxQ0Hp4zCEVtC9q4n0dQlq6Vxm3Y+U8o2Xk=\n");
      std::printf("PublicKey: 7zGz0lRrEYnN0b2xv8t6WNpm7m4QeBdQ2uH1u9sOpVg=\n");
      return 0;
    }
    if (a1 == "run" && a2 == "-c" && argc > 3) return run(argv[3]);
  } else {
    if (a1 == "x25519") {
      std::printf("Private key: yPmpcn0U4n0uJ2AqSPxMBcxWcVbp6p3N8Q7hd1cG4Ek\n");
      std::printf("Public key: 1rBBV0fVkFv9sSWxq6dY2h3F7k2r9Wm4rRz3bKcQm0o\n");
      return 0;
    }
    if (a1 == "version") {
      std::printf("Xray 1.8.24 (Xray, Penetrates Everything.) Custom (go1.22.5 linux/amd64)\n");
      std::printf("A unified platform for anti-censorship.\n");
      return 0;
    }
    if (a1 == "-c" && argc > 2) return run(argv[2]);
  }
  std::fprintf(stderr, "%s stand-in: unknown command line\n", g_name.c_str());
  return 2;
}
