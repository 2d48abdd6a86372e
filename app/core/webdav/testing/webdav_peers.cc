/*
 * Runs a real WebDAV server as a child process that serves a temporary folder on the loopback
 * address. The constructor makes the folder, then picks a port, writes the configuration for it
 * and starts the server, repeating these three steps when the start fails. writeConfig() leaves
 * the command line in command_, and start() returns only once the port accepts a connection. The
 * destructor ends the child before it removes the folder the child works in.
 */
#include "app/core/webdav/testing/webdav_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace webdav_testing {

namespace {

// Binds to port 0, so that the kernel picks a free port, and reads the number back with
// getsockname(). The socket is closed again before the server starts, so the number is only known
// to have been free a moment ago.
int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// An opened connection is enough to count as ready; no request is sent.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Lets openssl make the salted hash that both htpasswd files need. The password stands between
// single quotes in a shell command, so it must not contain one itself.
std::string apr1Hash(const std::string& password) {
  std::string command = "openssl passwd -apr1 '" + password + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run openssl");
  char line[256] = {};
  // With no output fgets() returns null and the hash stays empty, which is reported below.
  // Otherwise the line ends in a newline that has to go before the hash is put into a file line.
  std::string hash = std::fgets(line, sizeof line, pipe) ? line : "";
  ::pclose(pipe);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  if (hash.empty()) throw std::runtime_error("openssl made no password hash");
  return hash;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is written out before a
  // server starts to read it.
  std::ofstream(path) << text;
}

}  // namespace

DavPeer::DavPeer(DavPeerKind kind, std::string user, std::string password) {
  std::string pattern = (std::filesystem::temp_directory_path() / "dav-peer-XXXXXX").string();
  // mkdtemp() replaces the six X in place, so afterwards pattern holds the real folder name. The
  // folder is open to its owner alone until the permissions are widened below.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
  dir_ = pattern;
  root_ = dir_ / "root";
  std::filesystem::create_directories(root_);
  // Apache's worker runs as nobody.
  std::filesystem::permissions(dir_, std::filesystem::perms::all);
  // The worker needs both folders: dir_ to get through to the root, and root_ to create and delete
  // files in it.
  std::filesystem::permissions(root_, std::filesystem::perms::all);
  // Another process may take the port between the probe and the bind: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freeLoopbackPort();
    // Repeated for each attempt, because the port is part of the configuration file or, for
    // rclone, of the command line.
    writeConfig(kind, user, password);
    try {
      start(command_);
      return;
    } catch (const std::exception&) {
      // Every failed start is retried, whatever its cause; the fifth error goes to the caller.
      if (attempt == 4) throw;
    }
  }
}

DavPeer::~DavPeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Allows 100 waits of 50 ms, about five seconds, for an orderly end before SIGKILL.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // Marks the child as reaped, so that the code below does not signal a pid the system may
        // have given to another process.
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The overload with an error code reports failures there, since an exception must not leave a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string DavPeer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void DavPeer::writeConfig(DavPeerKind kind, const std::string& user, const std::string& password) {
  std::string dir = dir_.string();
  std::string listen = "127.0.0.1:" + std::to_string(port_);
  switch (kind) {
    case DavPeerKind::nginx:
      writeFile(dir_ / "htpasswd", user + ":" + apr1Hash(password) + "\n");
      // Without daemon and master process nginx stays the very process that was forked, so pid_ is
      // the server itself. The temporary paths all point into dir_, which keeps nginx from using
      // its system folders.
      writeFile(dir_ / "nginx.conf",
                "daemon off;\nmaster_process off;\npid " + dir + "/nginx.pid;\nerror_log " + dir +
                    "/error.log;\n"
                    "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
                    "events {}\nhttp {\n  access_log off;\n"
                    "  client_body_temp_path " +
                    dir +
                    "/body;\n"
                    "  proxy_temp_path " +
                    dir +
                    "/proxy;\n"
                    "  fastcgi_temp_path " +
                    dir +
                    "/fastcgi;\n"
                    "  uwsgi_temp_path " +
                    dir +
                    "/uwsgi;\n"
                    "  scgi_temp_path " +
                    dir +
                    "/scgi;\n"
                    "  server {\n    listen " +
                    listen + ";\n    root " + root_.string() +
                    ";\n"
                    "    location / {\n"
                    "      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
                    "      dav_ext_methods PROPFIND OPTIONS;\n"
                    "      create_full_put_path on;\n"
                    "      client_max_body_size 0;\n"
                    "      auth_basic \"dav\";\n"
                    "      auth_basic_user_file " +
                    dir +
                    "/htpasswd;\n"
                    "    }\n  }\n}\n");
      // The -e option names the error log for the time before the configuration is read.
      command_ = {"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e",
                  dir + "/error.log"};
      break;
    case DavPeerKind::apache:
      // The password file lies in dir_, beside the root and not in it, so it is not among the
      // served files.
      writeFile(dir_ / "htpasswd", user + ":" + apr1Hash(password) + "\n");
      writeFile(dir_ / "apache.conf",
                "ServerRoot " + dir + "\nServerName localhost\nListen " + listen + "\nPidFile " +
                    dir + "/apache.pid\nErrorLog " + dir +
                    "/error.log\n"
                    "User nobody\nGroup nogroup\n"
                    "LoadModule mpm_prefork_module /usr/lib/apache2/modules/mod_mpm_prefork.so\n"
                    "LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so\n"
                    "LoadModule authz_user_module /usr/lib/apache2/modules/mod_authz_user.so\n"
                    "LoadModule authn_core_module /usr/lib/apache2/modules/mod_authn_core.so\n"
                    "LoadModule authn_file_module /usr/lib/apache2/modules/mod_authn_file.so\n"
                    "LoadModule auth_basic_module /usr/lib/apache2/modules/mod_auth_basic.so\n"
                    "LoadModule dav_module /usr/lib/apache2/modules/mod_dav.so\n"
                    "LoadModule dav_fs_module /usr/lib/apache2/modules/mod_dav_fs.so\n"
                    "DavLockDB " +
                    dir +
                    "/davlock\n"
                    "DocumentRoot " +
                    root_.string() +
                    "\n"
                    "<Directory " +
                    root_.string() +
                    ">\n  Dav On\n  AuthType Basic\n"
                    "  AuthName dav\n  AuthUserFile " +
                    dir +
                    "/htpasswd\n"
                    "  Require valid-user\n</Directory>\n");
      // With -X Apache runs as a single process in the foreground, so signals to pid_ reach the
      // server.
      command_ = {"/usr/sbin/apache2", "-X", "-f", dir + "/apache.conf"};
      break;
    case DavPeerKind::rclone:
      // rclone takes address and credentials as arguments and needs no password file. The --config
      // path keeps it away from the user's own rclone settings.
      command_ = {"/usr/bin/rclone", "serve",  "webdav",   root_.string(),
                  "--addr",          listen,   "--user",   user,
                  "--pass",          password, "--config", dir + "/rclone.conf"};
      break;
  }
}

void DavPeer::start(const std::vector<std::string>& command) {
  std::string log = (dir_ / "output.log").string();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Opened for appending, so the output of earlier attempts survives and the last error shows
    // them all.
    std::FILE* out = std::fopen(log.c_str(), "a");
    if (out) {
      ::dup2(fileno(out), 1);
      ::dup2(fileno(out), 2);
    }
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    // execv() wants a null at the end and a full path in argv[0], as it does not search PATH. If
    // it fails, _exit() ends the forked copy without running the test program's exit handlers.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts(port_)) return;
    // A server that dies early, on a taken port for instance, ends the wait at once instead of
    // using up the 20 seconds.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Zero means the child still runs, which is the timeout case. After the break above it has
  // already been reaped, waitpid() returns -1 and nothing is killed.
  if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  std::ifstream output(log);
  std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
  throw std::runtime_error(std::string("the DAV server did not start: ") + command[0] + "\n" +
                           text);
}

}  // namespace webdav_testing
