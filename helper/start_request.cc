/*
 * Reads the text of a start command into a StartReq. Trimmed KEY=value lines before the first
 * CONFIG= set fields, and the text after that line becomes the configuration, byte for byte.
 */
#include "start_request.h"

#include <string_view>

#include "text.h"

namespace {

bool takeKey(const std::string& line, std::string_view key, std::string& rest) {
  if (line.compare(0, key.size(), key) != 0) return false;
  rest = line.substr(key.size());
  return true;
}

}  // namespace

StartReq parseStart(const std::string& text) {
  StartReq req;
  std::string header = text;
  const size_t configKey = text.find("CONFIG=");
  // Cutting here keeps a PORT= inside the configuration from being read as a key. What follows
  // CONFIG= on its own line, such as 18, is skipped; with no line break after it, config stays
  // empty.
  if (configKey != std::string::npos) {
    header = text.substr(0, configKey);
    const size_t newline = text.find('\n', configKey);
    if (newline != std::string::npos) req.config = text.substr(newline + 1);
  }
  for (const std::string& raw : splitBy(header, '\n')) {
    const std::string line = trim(raw);
    std::string rest;
    if (takeKey(line, "PORT=", rest)) {
      // Sets the default again, so an unreadable PORT= also undoes an earlier good one.
      if (!leadingInt(rest, req.port)) req.port = 10808;
    } else if (takeKey(line, "SPLITMODE=", rest)) {
      req.splitMode = rest;
    } else if (takeKey(line, "DNS=", rest)) {
      req.dns = splitBy(rest, ',');
    } else if (takeKey(line, "SPLIT=", rest)) {
      req.split = splitBy(rest, ',');
    } else if (takeKey(line, "ENGINE=", rest)) {
      req.engine = rest;
    } else if (takeKey(line, "LAN=", rest)) {
      req.lan = rest;
    } else if (takeKey(line, "WGNET=", rest)) {
      req.wgnet = rest;
    } else if (takeKey(line, "ALLOWLAN=", rest)) {
      req.allowLan = rest == "1";
    }
  }
  return req;
}
