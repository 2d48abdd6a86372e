#pragma once

#include <string>
#include <vector>

// Installation of a package of the system that the app downloaded: accepted only when its
// SHA-256 is listed in one of the vendor's manifests; installed by the package tools in a
// transient systemd unit, whose outcome lands in the result file.

// UPDATE and UPDATESTATUS reply payloads.
std::string updateCommand(const std::string& payload);
std::string updateStatusCommand();

// "" when the install was launched, else a message for the user.
std::string startUpdate(const std::string& packagePath);
bool shaIsPublished(const std::string& digest);
std::vector<std::string> publishedManifests();
std::string updateResultPath();

enum class PackageKind { Deb, Rpm };
// The install script for the staged package; every path is quoted for the shell.
std::string installScript(PackageKind kind, const std::string& staged, const std::string& rpmCopy,
                          const std::string& log, const std::string& result);
std::string shellQuoted(const std::string& text);
