// The .deb and the .rpm as CPack makes them from this build: the .deb unpacked by dpkg into a
// root of the test's own gives the installed layout, lintian finds no error but the overridden
// one, the .rpm holds the same files and scripts and says it is an rpm, and systemd accepts the
// helper's unit in the unpacked root. The tools are in scripts/install-deps: a missing one
// fails the test rather than skipping it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "gtk_harness.h"

namespace {

namespace fs = std::filesystem;
using gtk_e2e::run;

// SetUp looks for exactly these names, so a change of version, release or architecture in the
// build fails every case here until both names follow.
const std::string kDeb = "orvandelconnect_2.2.77_amd64.deb";
const std::string kRpm = "orvandelconnect-2.2.77-1.x86_64.rpm";

// For the shell commands below. A single quote inside the text would end the quoting, so the paths
// passed here must hold none.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Order, repeats and empty lines are lost, so two listings can be compared whatever order their
// tools print in: "b\na\n\na\n" gives {a, b}.
std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.insert(line);
  }
  return out;
}

// gtest builds a new fixture object for each case, so what the cases share, the packages and the
// unpacked root, hangs on static members.
class PackagesTest : public testing::Test {
 protected:
  // Both packages are made once for all the cases.
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/skelvan-packages-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir_ = pattern;
    int status = -1;
    log_ = run("cd " + quoted(BUILD_DIR) + " && cpack -G 'DEB;RPM' -B " + quoted(dir_) +
                   " --config CPackConfig.cmake 2>&1",
               &status);
    // A failed cpack is only noted here; SetUp then fails each case with the log.
    made_ = status == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    ASSERT_TRUE(made_) << log_;
    ASSERT_TRUE(fs::exists(dir_ / kDeb)) << log_;
    ASSERT_TRUE(fs::exists(dir_ / kRpm)) << log_;
  }

  // A failed command marks the case as failed but still returns its output. Errors are mixed into
  // that output, so a warning also breaks the exact comparisons below.
  static std::string checked(const std::string& command) {
    int status = -1;
    std::string output = run(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
  }

  // The .deb unpacked by dpkg into a root of its own, with an empty package database.
  static fs::path unpacked() {
    // The first case that asks does the unpacking and later ones find the directory, so the cases
    // can run alone or in any order.
    const fs::path root = dir_ / "root";
    if (!fs::exists(root)) {
      // dpkg expects these directories and a status file; the empty file means that no package is
      // installed.
      fs::create_directories(root / "var/lib/dpkg/info");
      fs::create_directories(root / "var/lib/dpkg/updates");
      std::ofstream(root / "var/lib/dpkg/status");
      // No dependency can be met in an empty database, hence the force. Unpacking stops before the
      // configure step, so the postinst script does not run.
      checked("dpkg --root=" + quoted(root.string()) + " --force-depends --unpack " +
              quoted((dir_ / kDeb).string()));
    }
    return root;
  }

  static inline fs::path dir_;
  static inline std::string log_;
  static inline bool made_ = false;
};

TEST_F(PackagesTest, TheDebUnpacksIntoTheInstalledLayout) {
  const fs::path root = unpacked();
  const fs::path opt = root / "opt/orvandelconnect";
  for (const char* file : {"skelvan", "lib/libskelvan-core.so", "lib/libskelvan_html_view.so",
                           "data/icon.png", "data/package-format", "bin/orvandelconnect-helper"}) {
    EXPECT_TRUE(fs::is_regular_file(opt / file)) << file;
  }
  EXPECT_EQ(checked("cat " + quoted((opt / "data/package-format").string())), "deb\n");
  // The brackets are readelf's own, so the library path must be this entry alone; a build
  // directory left in it would fail.
  EXPECT_NE(checked("readelf -d " + quoted((opt / "skelvan").string())).find("[$ORIGIN/lib]"),
            std::string::npos);
  const fs::path desktop = root / "usr/share/applications/orvandelconnect.desktop";
  checked("desktop-file-validate " + quoted(desktop.string()));
  EXPECT_NE(checked("cat " + quoted(desktop.string())).find("Exec=/opt/orvandelconnect/skelvan"),
            std::string::npos);
  EXPECT_EQ(
      checked("identify -format %wx%h " +
              quoted((root / "usr/share/icons/hicolor/256x256/apps/orvandelconnect.png").string())),
      "256x256");
  for (const char* file :
       {"usr/share/doc/orvandelconnect/copyright", "usr/share/doc/orvandelconnect/changelog.gz",
        "lib/systemd/system/orvandelconnect-helper.service"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  // This is dpkg's state for a package that was unpacked but not configured.
  EXPECT_NE(checked("dpkg --root=" + quoted(root.string()) + " -s orvandelconnect")
                .find("Status: install ok unpacked"),
            std::string::npos);

  const std::string deb = quoted((dir_ / kDeb).string());
  // Only names are sought, so a version bound such as "libc6 (>= 2.34)" passes.
  const std::string depends = checked("dpkg-deb -f " + deb + " Depends");
  for (const char* library : {"libgtk-3-0", "libc6", "libssl3"}) {
    EXPECT_NE(depends.find(library), std::string::npos) << "found by shlibdeps: " << library;
  }
  EXPECT_EQ(checked("dpkg-deb -f " + deb + " Recommends"),
            "ffmpeg, gvfs-backends, xdg-utils, gnome-keyring, gstreamer1.0-plugins-good, "
            "gstreamer1.0-plugins-bad, gstreamer1.0-nice, gstreamer1.0-gtk3\n");
  EXPECT_EQ(checked("dpkg-deb -I " + deb + " conffiles"), "/etc/orvandelconnect/helper.conf\n");
}

TEST_F(PackagesTest, LintianFindsNoErrorButTheOverriddenOne) {
  int status = -1;
  const std::string report = run(
      "lintian --tag-display-limit 0 --show-overrides " + quoted((dir_ / kDeb).string()) + " 2>&1",
      &status);
  // Without this check a report from a lintian that failed to start would have no error line and
  // pass the loop below.
  ASSERT_NE(report.find("O: orvandelconnect: dir-or-file-in-opt"), std::string::npos)
      << "lintian ran and used the override\n"
      << report;
  // rfind from position 0 matches only at the start of the line, so warnings and text that merely
  // contains "E: " pass.
  for (const auto& line : lines(report)) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

TEST_F(PackagesTest, TheRpmHoldsTheSameFilesAndScriptsAndSaysItIsAnRpm) {
  const std::string rpm = quoted((dir_ / kRpm).string());
  std::set<std::string> rpmFiles;
  for (const auto& path : lines(checked("rpm -qlp " + rpm))) {
    // The unpacked .deb tells which paths are directories. The leading slash goes because joining
    // an absolute path would discard the root. A path that only the .rpm has is no directory
    // there, so it stays in the set and shows as a difference.
    if (!fs::is_directory(unpacked() / path.substr(1))) rpmFiles.insert(path);
  }
  std::set<std::string> debFiles;
  for (const auto& path :
       lines(checked("dpkg-deb --fsys-tarfile " + quoted((dir_ / kDeb).string()) + " | tar -t"))) {
    // tar prints "./opt/x" for a file and ends a directory with a slash; dropping the dot gives
    // "/opt/x", the form rpm prints.
    if (path.back() != '/') debFiles.insert(path.substr(1));
  }
  EXPECT_EQ(rpmFiles, debFiles);
  EXPECT_EQ(checked("bsdtar -xOf " + rpm + " ./opt/orvandelconnect/data/package-format"), "rpm\n");

  const std::string scripts = checked("rpm -qp --scripts " + rpm);
  EXPECT_NE(scripts.find("postinstall scriptlet"), std::string::npos) << scripts;
  EXPECT_NE(scripts.find("systemctl enable orvandelconnect-helper.service"), std::string::npos);
  EXPECT_NE(scripts.find("preuninstall scriptlet"), std::string::npos) << scripts;
  EXPECT_NE(scripts.find("systemctl disable --now orvandelconnect-helper.service"),
            std::string::npos);
  EXPECT_NE(checked("rpm -qp --configfiles " + rpm).find("/etc/orvandelconnect/helper.conf"),
            std::string::npos);
}

TEST_F(PackagesTest, SystemdAcceptsTheHelpersUnitInTheUnpackedRoot) {
  const fs::path root = unpacked();
  // The system's own targets, which the unit's default dependencies name.
  checked("cp -an /lib/systemd/system/*.target /lib/systemd/system/*.slice " +
          quoted((root / "lib/systemd/system").string()));
  // The unit is given by name, so it is looked up inside the root; the targets and slices must be
  // copied there first.
  checked("systemd-analyze verify --root=" + quoted(root.string()) +
          " orvandelconnect-helper.service");
}

}  // namespace
