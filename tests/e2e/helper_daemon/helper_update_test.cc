// UPDATE and UPDATESTATUS against the real daemon as root in private namespaces: real packages
// built with dpkg-deb, manifests served over HTTPS on loopback by openssl (curl trusting a test
// CA), real sha256sum and dpkg, and a recording stand-in of systemd-run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "helper_harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int kManifestPort = 18443;
// Used in the daemon's settings, the readiness check and the expected refusal text. Its host part
// must match the name in the server certificate.
const std::string kHost = "localhost:" + std::to_string(kManifestPort);
const std::string kData = "/var/lib/orvandelconnect/run";

// Replaces a system program, purges a package and writes under /run, so it depends on the private
// namespaces. SetUp works in the order of need: certificates, packages, manifests holding the
// packages' digests, the server, and last the daemon that asks it.
class HelperUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = HelperDaemon::unavailableReason(DaemonMode::System);
    if (!reason.empty()) GTEST_SKIP() << reason;
    if (!privateNetworkError().empty()) GTEST_SKIP() << privateNetworkError();
    char tmpl[] = "/tmp/helper-update-XXXXXX";
    work = ::mkdtemp(tmpl);
    // Must stay below the skip checks: it overwrites the program at its system path.
    fs::copy_file(HELPER_E2E_STANDINS "/systemd-run", "/usr/bin/systemd-run",
                  fs::copy_options::overwrite_existing);
    fs::remove_all("/run/standin");
    fs::create_directories("/run/standin");
    // An earlier test may have left a version installed. The result is ignored, since usually
    // there is nothing to purge.
    runProgram({"/usr/bin/dpkg", "--purge", "orvandelconnect"});
    makeCertificates();
    good = buildDeb("1.0", "");
    // A preinst that exits with 1 makes dpkg abandon the installation before anything is unpacked.
    failing = buildDeb("2.0", "#!/bin/sh\nexit 1\n");
    unlisted = buildDeb("3.0", "");
    appListed = buildDeb("4.0", "");
    fs::create_directories(work + "/www");
    // The digest is what lists a package. 1.0, 2.0 and 4.0 each stand in a manifest of their own,
    // 3.0 in none; 1.0 is a .deb listed in the manifest named for rpm.
    writeFileText(work + "/www/beta-version-linux-rpm.json",
                  R"({"versionName": "1.0", "sha256": ")" + digest(good) + "\"}");
    writeFileText(work + "/www/version-linux.json",
                  R"({"versionName": "2.0", "sha256": ")" + digest(failing) + "\"}");
    // The manifest the app offers its updates from.
    writeFileText(work + "/www/version-vpn-linux.json",
                  R"({"versionName": "4.0", "sha256": ")" + digest(appListed) + "\"}");
    serveManifests();
    daemon.emplace(DaemonMode::System);
    writeFileText(daemon->configPath(), "update_host=" + kHost + "\n");
    // Makes the curl that the daemon runs accept the test CA, without which the HTTPS download
    // would fail.
    daemon->start({{"CURL_CA_BUNDLE", work + "/ca.pem"}});
  }

  // Runs after a skipped SetUp too, when there is no server and no work folder, hence the two
  // guards.
  void TearDown() override {
    daemon.reset();
    // Needed for more than tidiness: kill with -1 would signal every process it may reach.
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    if (!work.empty()) fs::remove_all(work);
  }

  // Two steps: a self-signed CA, then a server key whose request that CA signs. Clients need just
  // ca.pem to verify the server.
  void makeCertificates() {
    const std::string ec = "ec_paramgen_curve:prime256v1";
    ASSERT_EQ(runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec,
                          "-nodes", "-keyout", work + "/ca.key", "-out", work + "/ca.pem", "-days",
                          "2", "-subj", "/CN=helper test CA"}),
              0);
    ASSERT_EQ(
        runProgram({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout",
                    work + "/srv.key", "-out", work + "/srv.csr", "-subj", "/CN=localhost"}),
        0);
    // curl checks the host against these names; signing a request does not add them by itself, so
    // they come from this file.
    writeFileText(work + "/ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    ASSERT_EQ(runProgram({"/usr/bin/openssl", "x509", "-req", "-in", work + "/srv.csr", "-CA",
                          work + "/ca.pem", "-CAkey", work + "/ca.key", "-CAcreateserial", "-out",
                          work + "/srv.pem", "-days", "2", "-extfile", work + "/ext"}),
              0);
  }

  void serveManifests() {
    const std::string www = work + "/www";
    const std::string accept = "127.0.0.1:" + std::to_string(kManifestPort);
    const std::string cert = work + "/srv.pem";
    const std::string key = work + "/srv.key";
    // Holds bare pointers into the strings above, which must therefore live until execv.
    const char* argv[] = {
        "/usr/bin/openssl", "s_server", "-WWW",      "-quiet", "-accept", accept.c_str(), "-cert",
        cert.c_str(),       "-key",     key.c_str(), nullptr};
    server = ::fork();
    if (server == 0) {
      // -WWW serves files relative to the current folder, so the child moves there first. It
      // leaves through _exit, so that the parent's buffered output and exit handlers do not run
      // twice.
      if (::chdir(www.c_str()) != 0) ::_exit(126);
      ::freopen("/dev/null", "r", stdin);
      ::freopen("/dev/null", "w", stdout);
      ::freopen("/dev/null", "w", stderr);
      ::execv(argv[0], const_cast<char* const*>(argv));
      ::_exit(127);
    }
    // A real download is the readiness test: it proves the port, the certificate chain and the
    // file together.
    ASSERT_TRUE(waitUntil(
        [&] {
          return runProgram({"/usr/bin/curl", "-fsS", "--cacert", work + "/ca.pem",
                             "https://" + kHost + "/version-linux.json"}) == 0;
        },
        Millis(10000)));
  }

  // The version is part of both the folder and the file name, so packages do not overwrite each
  // other: "1.0" gives orvandelconnect_1.0.deb. An empty preinst means a package without that
  // script; dpkg-deb refuses one that is not executable.
  std::string buildDeb(const std::string& version, const std::string& preinst) {
    const std::string root = work + "/pkg-" + version;
    writeFileText(root + "/DEBIAN/control",
                  "Package: orvandelconnect\nVersion: " + version +
                      "\nArchitecture: all\nMaintainer: Tests <tests@localhost>\n"
                      "Description: test package\n");
    if (!preinst.empty()) {
      writeFileText(root + "/DEBIAN/preinst", preinst);
      fs::permissions(root + "/DEBIAN/preinst", fs::perms(0755));
    }
    const std::string deb = work + "/orvandelconnect_" + version + ".deb";
    EXPECT_EQ(runProgram({"/usr/bin/dpkg-deb", "--build", root, deb}), 0);
    return deb;
  }

  static std::string digest(const std::string& path) {
    std::string output;
    runProgram({"/usr/bin/sha256sum", path}, &output);
    // sha256sum prints 64 hex digits, then the file name; only the digits are kept.
    return output.substr(0, 64);
  }

  // One connection per request, with a minute for downloads and package tools. The fallback text
  // makes a missing reply readable in a failed comparison.
  std::string request(const std::string& payload) {
    HelperClient client(daemon->socketPath());
    return client.request(payload, Millis(60000)).value_or("(no reply)");
  }

  static std::vector<std::string> systemdRunArgs() {
    const std::string text = readFileText("/run/standin/systemd-run.args");
    std::vector<std::string> args;
    // Every argument ends with a NUL, so "a\0b\0" gives "a" and "b", and an empty argument is
    // kept. Text after the last NUL would be dropped.
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos;
         start = end + 1) {
      args.push_back(text.substr(start, end - start));
    }
    return args;
  }

  std::string work;
  pid_t server = -1;
  std::string good, failing, unlisted, appListed;
  std::optional<HelperDaemon> daemon;
};

TEST_F(HelperUpdateTest, PublishedPackageIsHandedToSystemdRunWithTheScript) {
  // The blank before the path and the CRLF after it must be trimmed, or the file would not be
  // found.
  EXPECT_EQ(request("UPDATE\n " + good + "\r\n"), "OK\nstarted");
  // An exit code of 0 is not enough for "ok": the installed version must also equal the one read
  // from the staged package.
  const std::string script =
      "dpkg -i '" + kData + "/update.deb' >>'" + kData +
      "/update.log' 2>&1 || apt-get -y -f install >>'" + kData +
      "/update.log' 2>&1; rc=$?; want=$(dpkg-deb -f '" + kData +
      "/update.deb' Version 2>/dev/null); have=$(dpkg-query -W -f='${Status} ${Version}' "
      "orvandelconnect 2>/dev/null); if [ $rc -eq 0 ] && [ -n \"$want\" ] && [ \"$have\" = "
      "\"install ok installed $want\" ]; then echo ok > '" +
      kData + "/update-result'; else echo err > '" + kData + "/update-result'; fi";
  EXPECT_EQ(systemdRunArgs(), (std::vector<std::string>{"--collect", "--unit=skelvan-update",
                                                        "/bin/sh", "-c", script}));
  EXPECT_EQ(request("UPDATESTATUS"), "OK\npending");
  EXPECT_EQ(readFileText(kData + "/update.deb"), readFileText(good));
  EXPECT_EQ(fs::status(kData + "/update.deb").permissions(), fs::perms(0600));
  EXPECT_NE(request("GETLOGS").find("[update] установка запущена: " + good), std::string::npos);
}

TEST_F(HelperUpdateTest, UnlistedDigestIsRefused) {
  EXPECT_EQ(request("UPDATE\n" + unlisted), "ERR\nпакет не совпадает с опубликованным на " + kHost +
                                                " (sha " + digest(unlisted) + ")");
  EXPECT_EQ(request("UPDATESTATUS"), "OK\nnone");
  // No recorded arguments: the refusal came before any launch.
  EXPECT_FALSE(fs::exists("/run/standin/systemd-run.args"));
}

TEST_F(HelperUpdateTest, APackageListedOnlyInTheAppsManifestIsTaken) {
  EXPECT_EQ(request("UPDATE\n" + appListed), "OK\nstarted");
  EXPECT_EQ(request("UPDATESTATUS"), "OK\npending");
}

TEST_F(HelperUpdateTest, ResultIsOkOnlyWhenTheStagedVersionGotInstalled) {
  writeFileText("/run/standin/systemd-run.exec", "");
  EXPECT_EQ(request("UPDATE\n" + good), "OK\nstarted");
  EXPECT_EQ(request("UPDATESTATUS"), "OK\nok") << readFileText(kData + "/update.log");
  // The upgrade's tools fail and leave version 1.0 in place: that is no success.
  EXPECT_EQ(request("UPDATE\n" + failing), "OK\nstarted");
  // Here the wanted version is 2.0 while dpkg still reports "install ok installed 1.0", so the
  // result is "err" even if the apt-get fallback exits with 0.
  EXPECT_EQ(request("UPDATESTATUS"), "OK\nerr");
  std::string installed;
  runProgram({"/usr/bin/dpkg-query", "-W", "-f=${Version}", "orvandelconnect"}, &installed);
  EXPECT_EQ(installed, "1.0");
}

TEST_F(HelperUpdateTest, FailingLaunchIsReportedWithTheWaitStatus) {
  writeFileText("/run/standin/systemd-run.exit", "1");
  // The number is the raw wait status: exit code 1 sits in the high byte, 1 * 256 = 256.
  EXPECT_EQ(request("UPDATE\n" + good),
            "ERR\nне удалось запустить установку (systemd-run вернул 256)");
  EXPECT_EQ(request("UPDATESTATUS"), "OK\nerr");
}

TEST_F(HelperUpdateTest, OnlyRegularPackageFilesAreRead) {
  // Points at a package that is listed, so being a link is the only ground for refusal.
  fs::create_symlink(good, work + "/link.deb");
  writeFileText(work + "/text.deb", "not a package at all");
  writeFileText(work + "/empty.deb", "");
  const std::string unreadable = "ERR\nне удалось прочитать пакет";
  // /dev/zero never ends, so a reader that did not check the file type would not return. The text
  // file is read, but fails on its format and gets a different reply.
  for (const auto& [path, reply] : std::vector<std::pair<std::string, std::string>>{
           {"", "ERR\nпустой путь к пакету"},
           {work + "/missing.deb", unreadable},
           {work + "/link.deb", unreadable},
           {"/dev/zero", unreadable},
           {work + "/empty.deb", unreadable},
           {work + "/text.deb", "ERR\nфайл не похож ни на .deb, ни на .rpm"}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(request("UPDATE\n" + path), reply);
  }
  // None of the refusals leaves a trace in the update state.
  EXPECT_EQ(request("UPDATESTATUS"), "OK\nnone");
}

}  // namespace
