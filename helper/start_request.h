#pragma once

#include <string>
#include <vector>

// The request form shared by START, WGSTART and SRVSTART.
struct StartReq {
  int port = 10808;
  std::string splitMode = "none";
  std::vector<std::string> dns;
  std::vector<std::string> split;
  std::string config;
  std::string engine = "xray";
  std::string lan;
  std::string wgnet;
  bool allowLan = true;
};

// Never fails: unknown or unreadable lines leave the defaults.
StartReq parseStart(const std::string& text);
