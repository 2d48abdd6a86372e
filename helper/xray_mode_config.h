#pragma once

#include <string>
#include <vector>

// Xray mode: the client sends only an Xray configuration; the daemon writes the sing-box TUN
// configuration that carries all traffic into Xray's local SOCKS5 port. The Xray text is
// searched, never parsed.

// IPv4 server addresses under "endpoint" and "address" keys, each once, in finding order.
std::vector<std::string> extractServerIps(const std::string& config);

// The protocol of the default server's outbound, else of the first outbound; "" when none.
std::string defaultProtocol(const std::string& config);

// A backslash before every backslash and double quote; nothing else changes.
std::string jsonEscape(const std::string& text);

std::string buildSingBoxConfig(int port, const std::vector<std::string>& dns,
                               const std::string& splitMode, const std::vector<std::string>& split,
                               const std::vector<std::string>& serverIps, bool blockQuic);
