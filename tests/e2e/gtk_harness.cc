/*
 * Starts the program as a child process with its output and report in a temporary folder, then
 * watches it by polling: the report file is reread, the process is checked without blocking, and
 * the X display is queried through command-line tools. Nearly every wait goes through waitUntil.
 * Input is sent with xdotool, and screenshots are loaded into memory so that colours can be
 * measured in screen coordinates. A Program has to outlive the reading of its files, because its
 * destructor deletes the folder.
 */
#include "gtk_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

// Handed to the child as it is, so variables a test sets with setenv before starting a program
// reach it.
extern char** environ;

namespace gtk_e2e {

namespace {

// Starts argv[0], looked up in PATH, with stdout and stderr sent to files that are emptied first.
// Returns the child's pid, which the caller has to reap, or -1 when it could not be started.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string run(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int s = pclose(pipe);
  // A shell ended by a signal has no exit status and gives -1. When popen itself fails, `status`
  // is left as the caller set it.
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return output;
}

std::string glibComplaints(const std::string& output) {
  static const std::regex complaint(
      R"((GLib|GLib-GObject|GLib-GIO|Gtk|Gdk|GdkPixbuf|Pango|Gio)-(WARNING|CRITICAL|ERROR) \*\*)");
  std::string found;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, complaint)) found += line + "\n";
  }
  return found;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last check after the deadline, so `done` runs at least once even with a zero limit, and a
  // condition met during the final sleep still counts.
  return done();
}

WindowManager::WindowManager() {
  pid_ = spawn({"openbox", "--sm-disable"}, "/dev/null", "/dev/null");
  // A window manager publishes this property on the root window once it has taken over. Waiting
  // for it keeps a program started next from mapping its window unmanaged.
  waitUntil([] {
    return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
           std::string::npos;
  });
}

WindowManager::~WindowManager() {
  // A pid of -1 must not reach kill(), which would then signal every process the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

Program::Program(std::vector<std::string> extra, std::vector<std::string> prefix,
                 std::string program) {
  char pattern[] = "/tmp/gtk-e2e-XXXXXX";
  // mkdtemp replaces the X's in `pattern` itself, which is why that is a writable array and not a
  // literal.
  dir_ = mkdtemp(pattern);
  std::vector<std::string> argv = prefix;
  argv.push_back(program);
  argv.push_back("--report=" + dir_ + "/report");
  argv.insert(argv.end(), extra.begin(), extra.end());
  pid_ = spawn(argv, dir_ + "/out", dir_ + "/err");
}

Program::~Program() {
  if (alive()) {
    kill(pid_, SIGTERM);
    if (!wait(std::chrono::seconds(10))) {
      kill(pid_, SIGKILL);
      wait(std::chrono::seconds(5));
    }
  }
  // Checked after the program has ended, so its shutdown messages are included, and before the
  // folder goes. A complaint fails the test that owns this object.
  EXPECT_EQ(glibComplaints(errors() + readFile(dir_ + "/out")), "");
  run("rm -rf '" + dir_ + "'");
}

bool Program::alive() {
  // A child can be reaped only once, so after its end the stored status answers and waitpid is not
  // called again.
  if (status_ || pid_ <= 0) return false;
  int s;
  pid_t r = waitpid(pid_, &s, WNOHANG);
  // Death by a signal is reported as a shell does it: SIGTERM, 15, gives 143.
  if (r == pid_) status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
  return r == 0;
}

std::optional<int> Program::wait(std::chrono::milliseconds limit) {
  // alive() is what fills `status_`, so polling it also collects the result returned here.
  waitUntil([this] { return !alive(); }, limit);
  return status_;
}

std::vector<std::string> Program::reportLines() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ + "/report");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Program::waitForLine(const std::string& wanted, std::chrono::milliseconds limit) {
  return waitUntil(
      [&] {
        // The whole report is searched on each poll, so a line written before the call satisfies
        // it too. To wait for a repeated line, count its occurrences instead.
        for (const auto& line : reportLines()) {
          if (line == wanted) return true;
        }
        return false;
      },
      limit);
}

void Program::command(const std::string& line) const {
  std::ofstream(dir_ + "/commands", std::ios::app) << line << '\n' << std::flush;
}

std::optional<Rect> Program::rect(const std::string& name) const {
  std::optional<Rect> found;
  for (const auto& line : reportLines()) {
    std::istringstream in(line);
    std::string word, n;
    Rect r;
    // Lines of another form fail to parse and are passed over; later matches overwrite earlier
    // ones. Reading by words means a name containing blanks cannot be found.
    if (in >> word >> n >> r.x >> r.y >> r.width >> r.height && word == "rect" && n == name)
      found = r;
  }
  return found;
}

std::string Program::errors() const { return readFile(dir_ + "/err"); }

std::string findWindow() {
  std::string out = run("xdotool search --onlyvisible --name '^Orvandel Connect$' 2>/dev/null");
  return out.substr(0, out.find('\n'));
}

Rect windowGeometry(const std::string& id) {
  Rect r;
  std::istringstream in(run("xwininfo -id " + id));
  for (std::string line; std::getline(in, line);) {
    // Takes the number after the first colon; atoi skips the blanks, so "  Width: 800" gives 800.
    auto value = [&line] { return std::atoi(line.substr(line.find(':') + 1).c_str()); };
    if (line.find("Absolute upper-left X:") != std::string::npos) r.x = value();
    if (line.find("Absolute upper-left Y:") != std::string::npos) r.y = value();
    if (line.find("Width:") != std::string::npos) r.width = value();
    if (line.find("Height:") != std::string::npos) r.height = value();
  }
  return r;
}

bool viewable(const std::string& id) {
  return run("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") != std::string::npos;
}

std::string activeWindow() {
  std::string out = run("xdotool getactivewindow 2>/dev/null");
  return out.substr(0, out.find('\n'));
}

std::string activateWindowNamed(const std::string& title) {
  std::string id;
  const bool shown = waitUntil([&] {
    id = run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
    return !id.empty();
  });
  if (!shown) return "";
  // Several windows may match, one id per line; the first is used.
  id = id.substr(0, id.find('\n'));
  const bool active = waitUntil(
      [&] {
        // Activation is requested again on each poll until the window manager reports this window
        // as the active one.
        run("xdotool windowactivate " + id + " 2>/dev/null");
        return activeWindow() == id;
      },
      std::chrono::seconds(10));
  return active ? id : "";
}

void click(int x, int y) {
  // --sync waits for the pointer to arrive before the button is pressed.
  run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

Screenshot::Screenshot(const std::string& file) {
  run("import -window root '" + file + "' 2>/dev/null");
  // Null when the capture or the loading failed; share() and difference() then give 0 and
  // widestRun() gives nothing, so valid() tells a failed shot from a missing colour.
  pixbuf_ = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
}

Screenshot::~Screenshot() {
  if (pixbuf_) g_object_unref(pixbuf_);
}

double Screenshot::share(const Rect& r, unsigned rgb, int tolerance) const {
  if (!pixbuf_ || r.width <= 0 || r.height <= 0) return 0;
  int channels = gdk_pixbuf_get_n_channels(pixbuf_), stride = gdk_pixbuf_get_rowstride(pixbuf_);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf_);
  int w = gdk_pixbuf_get_width(pixbuf_), h = gdk_pixbuf_get_height(pixbuf_);
  int total = 0, hits = 0;
  // The rectangle is clipped to the image, and `total` counts only the pixels inside both, so
  // parts off the screen do not lower the share.
  for (int y = std::max(0, r.y); y < std::min(h, r.y + r.height); ++y) {
    for (int x = std::max(0, r.x); x < std::min(w, r.x + r.width); ++x) {
      // Rows may be padded, so the row offset uses the stride and not width times channels.
      const guchar* p = pixels + y * stride + x * channels;
      int dr = std::abs(p[0] - int((rgb >> 16) & 0xFF)),
          dg = std::abs(p[1] - int((rgb >> 8) & 0xFF)), db = std::abs(p[2] - int(rgb & 0xFF));
      ++total;
      if (dr <= tolerance && dg <= tolerance && db <= tolerance) ++hits;
    }
  }
  return total ? double(hits) / total : 0;
}

std::optional<Rect> Screenshot::widestRun(const Rect& r, unsigned rgb, int tolerance) const {
  if (!pixbuf_) return std::nullopt;
  int channels = gdk_pixbuf_get_n_channels(pixbuf_), stride = gdk_pixbuf_get_rowstride(pixbuf_);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf_);
  int w = gdk_pixbuf_get_width(pixbuf_), h = gdk_pixbuf_get_height(pixbuf_);
  auto near = [&](const guchar* p) {
    return std::abs(p[0] - int((rgb >> 16) & 0xFF)) <= tolerance &&
           std::abs(p[1] - int((rgb >> 8) & 0xFF)) <= tolerance &&
           std::abs(p[2] - int(rgb & 0xFF)) <= tolerance;
  };
  std::optional<Rect> widest;
  for (int y = std::max(0, r.y); y < std::min(h, r.y + r.height); ++y) {
    int start = -1;
    // x goes one step past the right edge, where `hit` is false without reading a pixel, so that a
    // run touching the edge is closed as well. With x 10 and width 5, all matching, the run starts
    // at 10 and ends at 15 with width 5.
    for (int x = std::max(0, r.x); x <= std::min(w, r.x + r.width); ++x) {
      const bool hit = x < std::min(w, r.x + r.width) && near(pixels + y * stride + x * channels);
      if (hit && start < 0) start = x;
      if (!hit && start >= 0) {
        // Only a strictly wider run replaces the best one, so among equals the topmost, then
        // leftmost, wins.
        if (!widest || x - start > widest->width) widest = Rect{start, y, x - start, 1};
        start = -1;
      }
    }
  }
  return widest;
}

// Compares exactly, without tolerance: one step in one channel counts as a change. The bounds come
// from this image alone, so `other` has to be at least as large.
double Screenshot::difference(const Screenshot& other, const Rect& r) const {
  if (!pixbuf_ || !other.pixbuf_) return 0;
  int channels = gdk_pixbuf_get_n_channels(pixbuf_), stride = gdk_pixbuf_get_rowstride(pixbuf_);
  int oc = gdk_pixbuf_get_n_channels(other.pixbuf_), os = gdk_pixbuf_get_rowstride(other.pixbuf_);
  const guchar* a = gdk_pixbuf_get_pixels(pixbuf_);
  const guchar* b = gdk_pixbuf_get_pixels(other.pixbuf_);
  int total = 0, changed = 0;
  for (int y = std::max(0, r.y); y < r.y + r.height && y < gdk_pixbuf_get_height(pixbuf_); ++y) {
    for (int x = std::max(0, r.x); x < r.x + r.width && x < gdk_pixbuf_get_width(pixbuf_); ++x) {
      const guchar* p = a + y * stride + x * channels;
      const guchar* q = b + y * os + x * oc;
      ++total;
      if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) ++changed;
    }
  }
  return total ? double(changed) / total : 0;
}

// Only the origin moves: a box at 10,20 in a window at 100,50 lands at 110,70.
Rect onScreen(const Rect& window, const Rect& r) {
  return {window.x + r.x, window.y + r.y, r.width, r.height};
}

}  // namespace gtk_e2e
