// The program installed as its package installs it, into a folder of the test's own: it finds its
// libraries and the HTML view plug-in there, and carries no path of the build tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gtk_harness.h"

namespace {

namespace fs = std::filesystem;
using gtk_e2e::run;

class InstallLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/skelvan-install-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root_ = pattern;
    int status = -1;
    const std::string output =
        run("DESTDIR='" + root_ +
                "' '" CMAKE_COMMAND "' --install '" BUILD_DIR "' --component program 2>&1",
            &status);
    ASSERT_EQ(status, 0) << output;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string installed(const std::string& relative) const {
    return root_ + "/opt/orvandelconnect/" + relative;
  }

  std::string root_;
};

TEST_F(InstallLayoutTest, ProgramFindsItsLibrariesBesideItself) {
  for (const char* file :
       {"skelvan", "lib/libskelvan-core.so", "lib/libskelvan_html_view.so", "data/icon.png"}) {
    EXPECT_TRUE(fs::is_regular_file(installed(file))) << file;
  }
  // The dynamic loader's own account of where each library comes from.
  const std::string libraries = run("LD_TRACE_LOADED_OBJECTS=1 '" + installed("skelvan") + "'");
  EXPECT_NE(libraries.find("libskelvan-core.so => " + installed("lib/libskelvan-core.so")),
            std::string::npos)
      << libraries;
  EXPECT_EQ(libraries.find("not found"), std::string::npos) << libraries;
}

TEST_F(InstallLayoutTest, ProgramHoldsNoPathOfTheBuildTree) {
  // Debug information names the build folder by design; what the program runs with must not.
  // Sanitizer builds also carry the names of generated sources for their reports: those are
  // source names, not paths the program opens.
  for (const char* file : {"skelvan", "lib/libskelvan-core.so", "lib/libskelvan_html_view.so"}) {
    const std::string stripped = root_ + "/stripped";
    int status = -1;
    run("objcopy --strip-debug '" + installed(file) + "' '" + stripped + "'", &status);
    ASSERT_EQ(status, 0) << file;
    const std::string named = run("strings -a '" + stripped + "' | grep -F '" BUILD_DIR
                                  "' | grep -v -E '\\.(cc|h)$'");
    EXPECT_EQ(named, "") << file << " names " BUILD_DIR;
  }
}

TEST_F(InstallLayoutTest, HtmlViewPlugInOpensFromTheInstalledLibraryFolder) {
  // The same look-up code as the program's, run from the program's folder.
  const std::string probe = installed("html_view_probe");
  fs::copy_file(HTML_VIEW_PROBE, probe);
  int status = -1;
  const std::string opened = run("'" + probe + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << opened;
  EXPECT_EQ(opened, installed("lib/libskelvan_html_view.so") + "\n");
}

}  // namespace
