#pragma once

// For the test programs that run WebRTC peer connections; include it in one file of the
// program. GLib and GStreamer keep their type systems and plug-in registry for the process's
// life: that memory is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\n";
}
