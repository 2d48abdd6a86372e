// CPU of the program while it records a voice note, as the app records one: the program's
// recorder plug-in on a sound server of the bench's own playing a tone.
//   voice_note_bench [seconds]
// Prints the program's share of one core (user and system time, getrusage) over the steady
// part of the recording. Goal: under 5 %. Figures go to bench/README.md.

#include <glib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/core/util/voice_note_recorder.h"
#include "app/test_support/sound_server.h"
#include "runner/plugins/audio_recorder/audio_recorder_plugin.h"
#include "runner/plugins/plugin_test_bridge.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  char pattern[] = "/tmp/voice-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  int status = 1;
  {
    app::testing::SoundServer sound(dir);
    runner::PluginTestBridge bridge;
    runner::AudioRecorderPlugin plugin;
    bridge.native().setMessageHandler(
        platform::kAudioRecorderChannel,
        [&plugin](ui::Bytes message, ui::BinaryMessenger::Reply reply) {
          plugin.handle(ui::decodeMethodCall(message), std::move(reply));
        });
    if (bridge.turn([&] { return sound.ready(); }, 10000)) {
      sound.use();
      sound.playTone(440);
      app::VoiceNoteRecorder recorder(bridge.core());
      if (bridge.finish(recorder.start("bench"))) {
        bridge.turn([] { return false; }, 2000);
        const double before = cpuSeconds();
        const auto begun = std::chrono::steady_clock::now();
        // Blocking, as the program's main loop waits: nothing but the recording runs.
        GMainLoop* idle = g_main_loop_new(nullptr, FALSE);
        g_timeout_add_seconds(
            seconds,
            +[](gpointer loop) -> gboolean {
              g_main_loop_quit(static_cast<GMainLoop*>(loop));
              return G_SOURCE_REMOVE;
            },
            idle);
        g_main_loop_run(idle);
        g_main_loop_unref(idle);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        const double share = 100 * (cpuSeconds() - before) / wall;
        const auto saved = bridge.finish(recorder.stopAndSave(dir / "root"));
        std::printf("voice note: %.1f %% of one core over %.0f s (saved %s)\n", share, wall,
                    saved ? saved->c_str() : "nothing");
        status = saved ? 0 : 1;
      } else {
        std::fprintf(stderr, "the recording did not start: %s\n", recorder.lastError().c_str());
      }
    } else {
      std::fprintf(stderr, "the sound server did not start\n");
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}
