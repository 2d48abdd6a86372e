/*
 * Starts nginx or Apache as a child process for the length of a test. Each class picks a free
 * port, writes a configuration into its working folder, then launches the server through
 * ServerProgram, which waits for the port to accept. Both servers run in the foreground, so the
 * spawned pid is the server itself and the destructor's signal reaches it. The caller supplies the
 * served folder and the working folder, and neither is removed here.
 */
#pragma once

// Other WebDAV servers for tests, each a real program on the loopback serving a folder of the
// test's own: nginx with its WebDAV modules, and Apache with mod_dav.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Declared at global scope, since inside the namespace the name would not mean the C library's
// variable.
extern char** environ;

namespace app::testing {

// A loopback port that nothing listens on now.
inline int freeLoopbackPort() {
  // Port 0 in the zeroed address asks the kernel to pick a free port; getsockname then reads the
  // choice back. Closing the socket gives the port up so that the server can bind it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Tries one connection and closes it at once; a refused one means the server is not listening yet.
inline bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A server program in the foreground, stopped with the object; ready once its port accepts.
class ServerProgram {
 public:
  ServerProgram(std::vector<std::string> args, int port) {
    std::vector<char*> argv;
    // argv borrows the strings' buffers, so args must stay unchanged until the spawn; the list has
    // to end in a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn does no PATH search, so args[0] must be a full path. It returns an error number,
    // with 0 for success.
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error(args[0] + " did not start");
    }
    // Up to 300 tries with 10 ms between them, about three seconds of sleep, ending at the first
    // accepted connection.
    for (int i = 0; i < 300 && !accepts(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // SIGTERM asks the server to stop and waitpid blocks until it has, so no zombie is left and the
  // working folder is no longer in use.
  ~ServerProgram() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would signal and wait for the same pid a second time.
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;

 private:
  pid_t pid_ = -1;
};

// nginx in the foreground, without credentials; DELETE of "/locked.txt" is denied.
class NginxDav {
 public:
  NginxDav(const std::filesystem::path& root, const std::filesystem::path& dir)
      : port_(freeLoopbackPort()) {
    // Creates dir itself too, which must exist before the configuration is written. The stream
    // below is a temporary, so the file is flushed and closed by the end of its statement, before
    // nginx reads it.
    std::filesystem::create_directories(dir / "temp");
    const std::string d = dir.string();
    std::ofstream(dir / "nginx.conf")
        << "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
        << "daemon off; master_process off; pid " << d << "/nginx.pid;\n"
        << "error_log " << d << "/error.log;\n"
        << "events {}\n"
        << "http {\n access_log off;\n"
        << " client_body_temp_path " << d << "/temp/body;\n proxy_temp_path " << d
        << "/temp/proxy;\n fastcgi_temp_path " << d << "/temp/fcgi;\n uwsgi_temp_path " << d
        << "/temp/uwsgi;\n scgi_temp_path " << d << "/temp/scgi;\n"
        << " server {\n  listen 127.0.0.1:" << port_ << ";\n  root " << root.string() << ";\n"
        << "  location / { dav_methods PUT DELETE MKCOL COPY MOVE; dav_ext_methods PROPFIND "
           "OPTIONS; create_full_put_path on; }\n"
        << "  location = /locked.txt { dav_ext_methods PROPFIND OPTIONS; limit_except GET "
           "PROPFIND OPTIONS { deny all; } }\n"
        << " }\n}\n";
    // The -e option sends errors to the working folder even before the configuration has been
    // read. The exact-match location for /locked.txt wins over "/", and its limit_except block
    // refuses methods such as PUT and DELETE.
    program_ = std::make_unique<ServerProgram>(
        std::vector<std::string>{"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf", "-e",
                                 d + "/error.log"},
        port_);
  }

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // Set before the constructor's body runs, so the configuration, the readiness check and url()
  // agree on one port.
  int port_;
  std::unique_ptr<ServerProgram> program_;
};

// Apache with mod_dav in one process, without credentials. It serves as www-data: the folder
// is opened to it.
class ApacheDav {
 public:
  ApacheDav(const std::filesystem::path& root, const std::filesystem::path& dir)
      : port_(freeLoopbackPort()) {
    namespace fs = std::filesystem;
    // The lock database named in the configuration lives in this folder, and Apache has to create
    // its files there.
    fs::create_directories(dir / "lock");
    for (const auto& path : {dir, dir / "lock", root}) {
      fs::permissions(path, fs::perms::all);
    }
    // The iterator yields what is below root but not root itself, which the loop above covers. It
    // runs once: entries added later keep the permissions they were created with.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      fs::permissions(entry.path(), fs::perms::all);
    }
    const std::string d = dir.string(), modules = "/usr/lib/apache2/modules/";
    std::ofstream(dir / "httpd.conf")
        << "ServerRoot \"" << d << "\"\nServerName localhost\n"
        << "LoadModule mpm_prefork_module " << modules << "mod_mpm_prefork.so\n"
        << "LoadModule authz_core_module " << modules << "mod_authz_core.so\n"
        << "LoadModule dav_module " << modules << "mod_dav.so\n"
        << "LoadModule dav_fs_module " << modules << "mod_dav_fs.so\n"
        << "User www-data\nGroup www-data\nListen 127.0.0.1:" << port_ << "\n"
        << "PidFile " << d << "/httpd.pid\nErrorLog " << d << "/error.log\n"
        << "DocumentRoot \"" << root.string() << "\"\nDavLockDB \"" << d << "/lock/DavLock\"\n"
        << "<Directory \"" << root.string() << "\">\n Dav On\n Require all granted\n</Directory>\n";
    // The -X option keeps Apache as a single process in the foreground, attached to the pid that
    // ServerProgram stops.
    program_ = std::make_unique<ServerProgram>(
        std::vector<std::string>{"/usr/sbin/apache2", "-X", "-f", d + "/httpd.conf"}, port_);
  }

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int port_;
  std::unique_ptr<ServerProgram> program_;
};

}  // namespace app::testing
