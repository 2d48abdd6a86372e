/*
 * Pins the quoting, the full text of the RPM install script and the list of manifests. The script
 * is compared as text and never run, so any change to its wording or spacing has to be repeated
 * here.
 */
#include "update.h"

#include <gtest/gtest.h>

namespace {

TEST(ShellQuotedTest, SingleQuotesSurviveTheShell) {
  // The C++ literal doubles the backslash: the shell sees '/var/lib/o'\''b x'.
  EXPECT_EQ(shellQuoted("/var/lib/o'b x"), "'/var/lib/o'\\''b x'");
}

TEST(InstallScriptTest, RpmScriptUsesTheToolAvailableAndComparesVersions) {
  // The source is named .deb even for an RPM, as startUpdate stages both kinds under one name.
  const std::string script = installScript(PackageKind::Rpm, "/d/update.deb", "/d/update.rpm",
                                           "/d/update.log", "/d/update-result");
  EXPECT_EQ(script,
            "cp -f '/d/update.deb' '/d/update.rpm'; if command -v dnf >/dev/null 2>&1; then dnf "
            "-y install '/d/update.rpm' >>'/d/update.log' 2>&1; elif command -v zypper >/dev/null "
            "2>&1; then zypper --non-interactive install --allow-unsigned-rpm '/d/update.rpm' "
            ">>'/d/update.log' 2>&1; else rpm -U --replacepkgs '/d/update.rpm' >>'/d/update.log' "
            "2>&1; fi; rc=$?; want=$(rpm -qp --qf '%{VERSION}-%{RELEASE}' '/d/update.rpm' "
            "2>/dev/null); have=$(rpm -q --qf '%{VERSION}-%{RELEASE}' orvandelconnect "
            "2>/dev/null); if [ $rc -eq 0 ] && [ -n \"$want\" ] && [ \"$have\" = \"$want\" ]; then "
            "echo ok > '/d/update-result'; else echo err > '/d/update-result'; fi");
}

TEST(PublishedManifestsTest, HoldTheDaemonsOwnAndTheOnesTheAppFetches) {
  // Vectors compare in order, so the daemon's own four paths must come before those added from the
  // app's list.
  const std::vector<std::string> expected{
      "/version-linux.json",         "/beta-version-linux.json",
      "/version-linux-rpm.json",     "/beta-version-linux-rpm.json",
      "/version-vpn-linux.json",     "/beta-version-vpn-linux.json",
      "/version-vpn-linux-rpm.json", "/beta-version-vpn-linux-rpm.json"};
  EXPECT_EQ(publishedManifests(), expected);
}

}  // namespace
