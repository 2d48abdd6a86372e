/*
 * Tests the runner's small start-up helpers: the open-file limit, the autostart entry, the machine
 * id and the program icon. The limit test passes a fake setter, so the process's own limit stays
 * untouched, while the file tests work on real files in a fresh temporary directory. The icon test
 * also swaps in a log writer that gathers warnings into one shared list, which it clears before
 * counting.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "runner/autostart.h"
#include "runner/device_facts.h"
#include "runner/fd_limit.h"
#include "runner/window_icons.h"

namespace {

// mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a string
// literal.
std::string tempDir() {
  char pattern[] = "/tmp/runner-shell-test-XXXXXX";
  return mkdtemp(pattern);
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next statement reads it. An existing file is truncated.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A file that can't be opened gives an empty string, so a comparison fails with a readable
// difference.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OpenFileLimit, RaisesTheSoftLimitAsFarAsAllowed) {
  // A raised value of 0 means the limit was left alone; tried is the exact order in which targets
  // must be offered.
  struct Case {
    rlim_t soft, hard;
    std::set<rlim_t> refused;
    rlim_t raised;
    std::vector<rlim_t> tried;
  };
  // In the third row the search starts at 10240, halves to 5120 after a refusal and succeeds at
  // 2560. In the last row 4096 and 2048 are refused, and the next half, 1024, would be no gain
  // over the soft limit, so the result is 0.
  const Case cases[] = {
      {1024, 4096, {}, 4096, {4096}},
      {1024, RLIM_INFINITY, {}, 10240, {10240}},
      {1024, RLIM_INFINITY, {10240, 5120}, 2560, {10240, 5120, 2560}},
      {1024, 1024, {}, 0, {}},
      {10240, RLIM_INFINITY, {}, 0, {}},
      {20000, RLIM_INFINITY, {}, 0, {}},
      {1024, 4096, {4096, 2048}, 0, {4096, 2048}},
  };
  for (const Case& c : cases) {
    std::vector<rlim_t> tried;
    // Stands in for the system call: notes each target and refuses those listed in the row.
    rlim_t raised = raiseSoftLimit(c.soft, c.hard, [&](rlim_t target) {
      tried.push_back(target);
      return !c.refused.count(target);
    });
    EXPECT_EQ(raised, c.raised) << c.soft << " " << c.hard;
    EXPECT_EQ(tried, c.tried) << c.soft << " " << c.hard;
  }
}

TEST(Autostart, WritesTheSevenLinesAndRemovesOnlyItsFile) {
  std::string dir = tempDir();
  std::string file = dir + "/autostart/orvandelconnect.desktop";
  // Switching off an entry that was never written must leave no file behind.
  writeAutostartEntry(dir, false);
  EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));

  writeAutostartEntry(dir, true);
  // The second write must replace the first; appending would double the lines compared below.
  writeAutostartEntry(dir, true);
  EXPECT_EQ(slurp(file),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orvandel Connect\n"
            "Exec=/opt/orvandelconnect/skelvan\n"
            "Icon=orvandelconnect\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The validator is optional: on a machine without it this check is skipped.
  g_autofree char* validator = g_find_program_in_path("desktop-file-validate");
  if (validator) {
    int status = -1;
    std::string command = std::string(validator) + " '" + file + "'";
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr))
        << "desktop-file-validate refused the entry";
  }
  struct stat info {};
  // Masking with 0777 drops the file type bits, leaving the permissions to compare.
  ASSERT_EQ(stat((dir + "/autostart").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  // A neighbour's entry shows that switching off removes one file and not the folder.
  write(dir + "/autostart/other.desktop", "[Desktop Entry]\n");
  writeAutostartEntry(dir, false);
  EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(g_file_test((dir + "/autostart/other.desktop").c_str(), G_FILE_TEST_EXISTS));
}

TEST(MachineId, StripsLineEndsAndFallsBackToTheSecondFile) {
  std::string dir = tempDir();
  struct Case {
    std::string first, second, id;
  };
  // A first file holding only a line end counts as empty and hands over to the second. Spaces are
  // part of the id and stay.
  const Case cases[] = {
      {"abc123\r\n", "zzz", "abc123"},
      {"\n", "dbus-id\n", "dbus-id"},
      {" spaced id \n", "", " spaced id "},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    write(dir + "/first", c.first);
    write(dir + "/second", c.second);
    EXPECT_EQ(machineId({dir + "/first", dir + "/second"}), c.id);
  }
  // The second file still holds the empty text of the last row, so neither path yields an id.
  EXPECT_EQ(machineId({dir + "/missing", dir + "/second"}), "");
}

std::vector<std::string> warnings;

// GLib passes a message as key and value fields; the text is under MESSAGE. The level is a bit
// mask, hence the test with &. Returning HANDLED ends the processing of the message here.
GLogWriterOutput collect(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (level & G_LOG_LEVEL_WARNING) {
    for (gsize i = 0; i < n; ++i) {
      if (g_strcmp0(fields[i].key, "MESSAGE") == 0)
        warnings.emplace_back(static_cast<const char*>(fields[i].value));
    }
  }
  return G_LOG_WRITER_HANDLED;
}

TEST(ProgramIcon, TakesTheFirstFileThatLoadsAndWarnsAboutBrokenOnes) {
  // GLib accepts a writer function only once per process, so no other test in this program may set
  // one.
  g_log_set_writer_func(collect, nullptr, nullptr);
  std::string dir = tempDir();
  std::string broken = dir + "/broken.png", good = dir + "/good.png";
  write(broken, "not a picture");
  // The width of 4 is checked again below to show which file was loaded.
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4);
  ASSERT_TRUE(gdk_pixbuf_save(picture, good.c_str(), "png", nullptr, nullptr));
  g_object_unref(picture);

  warnings.clear();
  EXPECT_EQ(loadProgramIcon({dir + "/missing.png", dir + "/also-missing.png"}), nullptr);
  EXPECT_TRUE(warnings.empty()) << "missing files are skipped silently";

  GdkPixbuf* icon = loadProgramIcon({broken, good});
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 4);
  g_object_unref(icon);
  ASSERT_EQ(warnings.size(), 1u);
  // rfind with position 0 tests for a prefix; the loader's own error text follows it and may vary.
  EXPECT_EQ(warnings[0].rfind("skelvan: не загрузилась иконка " + broken + ": ", 0), 0u)
      << warnings[0];
}

TEST(ProgramIcon, LooksBesideTheRunningProgramAfterTheInstalledPlaces) {
  // The order matters as well as the paths, since the first file that loads wins.
  EXPECT_EQ(programIconFiles(),
            (std::vector<std::string>{"/usr/share/icons/hicolor/256x256/apps/orvandelconnect.png",
                                      "/opt/orvandelconnect/data/icon.png",
                                      std::string(SHELL_TEST_DIR) + "/data/icon.png"}));
}

}  // namespace
