#pragma once

// Headless Chromium driven over the DevTools protocol on a pair of pipes: no port, no profile
// but a fresh one, nothing of the machine's browser state.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <string>
#include <vector>

namespace app::webdav::testing {

class CdpBrowser {
 public:
  // Throws when the browser cannot be started.
  explicit CdpBrowser(const std::filesystem::path& profile);
  ~CdpBrowser();
  CdpBrowser(const CdpBrowser&) = delete;
  CdpBrowser& operator=(const CdpBrowser&) = delete;

  // Opens a blank page and attaches to it; later calls go to that page.
  void openPage();
  // The result of a command; throws with the browser's error message.
  boost::json::object call(const std::string& method, boost::json::object params = {});
  // Waits for an event of the page.
  boost::json::object waitEvent(const std::string& method);
  // The value of a script expression, promises awaited; throws on a script error.
  boost::json::value evaluate(const std::string& expression);
  // The page as a PNG file.
  void screenshot(const std::filesystem::path& file);

 private:
  boost::json::object receive();

  int pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  int nextId_ = 1;
  std::string session_;
  std::string pending_;
  std::vector<boost::json::object> events_;
};

}  // namespace app::webdav::testing
