// Opens the HTML view plug-in the way the program does and prints the file it came from, so that
// a test can run it from an installed program's folder.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ui/gtk/html_view_module.h"

int main() {
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  if (!ui::gtk::htmlViewModule()) return 1;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto at = line.find('/');
    if (at != std::string::npos && line.find("libskelvan_html_view.so") != std::string::npos) {
      std::printf("%s\n", line.c_str() + at);
      break;
    }
  }
  std::fflush(stdout);
  // Without the exit checks: LeakSanitizer trips over the threads WebKit's engine leaves.
  _exit(0);
}
