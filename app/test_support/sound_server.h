#pragma once

// A PulseAudio server of the test's own with one silent null sink, whose monitor is then the
// only source, so what is played into the sink is what a recording hears. Reached only through
// the socket in the test's folder (PULSE_SERVER is set for the process); it ends by itself once
// idle should the test not get to end it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace app::testing {

class SoundServer {
 public:
  // `dir` must be short: it holds the server's socket.
  explicit SoundServer(const std::filesystem::path& dir) : dir_(dir), socket_(dir / "native") {
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    ::setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
    server_ = spawn({"env", "HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + dir.string(), "pulseaudio",
                     "-n", "--daemonize=no", "--exit-idle-time=10", "--use-pid-file=no", "-L",
                     "module-null-sink sink_name=silence", "-L",
                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()});
  }
  ~SoundServer() {
    end(tone_);
    end(server_);
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool ready() const { return server_ > 0 && std::filesystem::exists(socket_); }
  // Makes the process's sound clients use this server.
  void use() const { ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1); }
  // Plays a sine of `hertz` into the sink until the server ends.
  void playTone(int hertz) {
    tone_ =
        spawn({"env", "PULSE_SERVER=unix:" + socket_.string(),
               "PULSE_CLIENTCONFIG=" + (dir_ / "client.conf").string(), "gst-launch-1.0", "-q",
               "audiotestsrc", "is-live=true", "freq=" + std::to_string(hertz), "!", "pulsesink"});
  }

 private:
  static pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
  }
  static void end(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  std::filesystem::path dir_;
  std::filesystem::path socket_;
  pid_t server_ = 0;
  pid_t tone_ = 0;
};

}  // namespace app::testing
