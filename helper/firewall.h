#pragma once

#include <string>

// The host firewall (ufw) opening of a server mode's port.

// ufw counts as active only on its "Status: active" line ("inactive" must not count).
bool ufwStatusActive(const std::string& statusOutput);

// Allows "<port>/<protocol>" when ufw is installed and active; true when it did.
bool openFirewallPort(int port, const std::string& protocol);
void closeFirewallPort(int port, const std::string& protocol);

// The first of the iptables programs the daemon may execute, "" when there is none.
std::string iptablesProgram();

// "a.b.c.d/n" with each part 0-255 and n 0-32, all written without leading zeros.
bool validIpv4Cidr(const std::string& text);
