#pragma once

// Runs the desktop program (built around the test core) under the test's X display, drives it
// with xdotool and looks at it through screenshots.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gtk_e2e {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int centerX() const { return x + width / 2; }
  int centerY() const { return y + height / 2; }
};

// Runs a shell command; its standard output, and its exit status in `status`.
std::string run(const std::string& command, int* status = nullptr);

// The lines of a program's output where GLib or GTK warns or complains ("Gtk-WARNING",
// "GLib-GObject-CRITICAL" and the like): a clean run has none.
std::string glibComplaints(const std::string& output);

// Polls `done` until it holds or the deadline passes.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(15));

// A window manager for the test's display, so that close buttons, iconifying and activation
// work as on a desktop.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();

 private:
  pid_t pid_ = -1;
};

class Program {
 public:
  // Starts the program with the report file as its first argument, then `extra`; `prefix`
  // runs before it (prlimit).
  explicit Program(std::vector<std::string> extra = {}, std::vector<std::string> prefix = {},
                   std::string program = GTK_TEST_PROGRAM);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool alive();
  // Waits for the program to end; its exit status, or nullopt at the time limit.
  std::optional<int> wait(std::chrono::milliseconds limit);
  std::vector<std::string> reportLines() const;
  // The program's own temporary folder, which holds the report.
  const std::string& dir() const { return dir_; }
  // Appends a line to the file "commands" beside the report, for cores that take commands.
  void command(const std::string& line) const;
  bool waitForLine(const std::string& line,
                   std::chrono::milliseconds limit = std::chrono::seconds(15));
  // The last rectangle the core reported under `name`, in window coordinates.
  std::optional<Rect> rect(const std::string& name) const;
  std::string errors() const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The visible main window: its X id, or empty.
std::string findWindow();
// Screen rectangle of a window's client area.
Rect windowGeometry(const std::string& id);
bool viewable(const std::string& id);
std::string activeWindow();
// The visible window titled exactly `title` (a dialog of the program), made the active one so
// that keys go to it; empty when it does not show in time.
std::string activateWindowNamed(const std::string& title);
void click(int x, int y);

// A screenshot of the whole screen, kept in `file`.
class Screenshot {
 public:
  explicit Screenshot(const std::string& file);
  ~Screenshot();
  bool valid() const { return pixbuf_ != nullptr; }
  // The share of pixels in the rectangle within `tolerance` of the colour 0xRRGGBB.
  double share(const Rect& r, unsigned rgb, int tolerance = 40) const;
  // The widest horizontal run of pixels within `tolerance` of the colour in the rectangle, as a
  // rectangle one pixel high; nothing when no pixel matches.
  std::optional<Rect> widestRun(const Rect& r, unsigned rgb, int tolerance = 8) const;
  // The share of pixels that differ between two screenshots in the rectangle.
  double difference(const Screenshot& other, const Rect& r) const;

 private:
  GdkPixbuf* pixbuf_ = nullptr;
};

// Rectangle `r` of the window moved to screen coordinates.
Rect onScreen(const Rect& window, const Rect& r);

}  // namespace gtk_e2e
