/*
 * Takes the path of a downloaded package, copies it into the data directory, checks the copy's
 * format and SHA-256, and hands it to a shell script that runs in its own systemd unit. Everything
 * after the copy works on the staged file, never on the caller's path. The result file is the link
 * back from the script: startUpdate writes "pending", the script replaces it with "ok" or "err",
 * and updateStatusCommand reads it. The mutex covers staging, checking and launching, but not the
 * install itself, which goes on after startUpdate returns.
 */
#include "update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>

#include "child_process.h"
#include "config.h"
#include "files.h"
#include "paths.h"
#include "text.h"
#include "tunnel.h"
#include "update_manifests.h"

namespace {

const char* const kOwnManifests[] = {"/version-linux.json", "/beta-version-linux.json",
                                     "/version-linux-rpm.json", "/beta-version-linux-rpm.json"};
const char* const kUnreadable = "не удалось прочитать пакет";
// Far above any package of the system; a path to anything larger is not a package.
constexpr off_t kMaxPackageBytes = 1LL << 30;

// Held through the whole of startUpdate, because every start uses the same staging name, staged
// name and result file.
std::mutex g_updateMu;

// Copies a regular file (no symlink, no device, bounded size) to the staged path; false when
// not a single byte could be staged.
bool stagePackage(const std::string& source, const std::string& staged) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type and size are
  // then read from the open descriptor, so they describe the very file that gets copied.
  const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPackageBytes) {
    ::close(in);
    return false;
  }
  const int out =
      ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  off_t copied = 0;
  bool ok = true;
  char buf[65536];
  // The limit is tested again here because the source may grow after fstat. The loop ends with the
  // first chunk that passes the limit, and the final check then refuses the copy.
  while (ok && copied <= kMaxPackageBytes) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // One write may take less than it was offered: if 40000 of 65536 bytes go out, the next round
    // offers the remaining 25536 from offset 40000. A write of 0 bytes counts as failure, which
    // also keeps this loop from spinning.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
    copied += n;
  }
  ::close(in);
  // close comes first in the condition so that it runs even after a failed copy, and because a
  // delayed write error may show up only there. An empty source is refused too.
  ok = ::close(out) == 0 && ok && copied > 0 && copied <= kMaxPackageBytes;
  return ok;
}

bool packageKind(const std::string& staged, PackageKind& kind) {
  std::string head(8, '\0');
  const int fd = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, head.data(), head.size());
  ::close(fd);
  if (n >= 4 && head.compare(0, 4, "\xED\xAB\xEE\xDB") == 0) {
    kind = PackageKind::Rpm;
    return true;
  }
  if (n == 8 && head == "!<arch>\n") {
    kind = PackageKind::Deb;
    return true;
  }
  return false;
}

std::string digestOf(const std::string& path) {
  // sha256sum prints the digest, then blanks and the file name, so the text before the first space
  // is the digest. If the tool prints nothing, the result is empty and startUpdate refuses it by
  // its length.
  const std::string output = runCapture({"/usr/bin/sha256sum", path});
  std::string digest = trim(output.substr(0, output.find(' ')));
  std::transform(digest.begin(), digest.end(), digest.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return digest;
}

}  // namespace

std::string updateResultPath() { return kDataDir + "/update-result"; }

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and opens a new string: a'b becomes 'a'\''b'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Reports "ok" only when the tools succeeded and the very version staged is the one installed:
// a failed upgrade that leaves the old version in place is an error.
std::string installScript(PackageKind kind, const std::string& staged, const std::string& rpmCopy,
                          const std::string& log, const std::string& result) {
  const std::string c = shellQuoted(staged);
  const std::string r = shellQuoted(rpmCopy);
  const std::string l = shellQuoted(log);
  const std::string s = shellQuoted(result);
  // Starts with "; then" because both scripts end in an if condition that is still open.
  const std::string verdict = "; then echo ok > " + s + "; else echo err > " + s + "; fi";
  if (kind == PackageKind::Deb) {
    // When dpkg fails, for example on missing dependencies, apt-get tries to complete the install
    // and rc is then its exit code. That alone does not prove success, as apt may also settle the
    // conflict by removing the package, hence the comparison with the status "install ok
    // installed" plus the wanted version.
    return "dpkg -i " + c + " >>" + l + " 2>&1 || apt-get -y -f install >>" + l +
           " 2>&1; rc=$?; want=$(dpkg-deb -f " + c +
           " Version 2>/dev/null); have=$(dpkg-query -W -f='${Status} ${Version}' orvandelconnect "
           "2>/dev/null); if [ $rc -eq 0 ] && [ -n \"$want\" ] && [ \"$have\" = \"install ok "
           "installed $want\" ]" +
           verdict;
  }
  // The copy gives the tools a path ending in .rpm, as the staged name ends in .deb. --replacepkgs
  // lets plain rpm install a version that is already present.
  return "cp -f " + c + " " + r + "; if command -v dnf >/dev/null 2>&1; then dnf -y install " + r +
         " >>" + l +
         " 2>&1; elif command -v zypper >/dev/null 2>&1; then zypper --non-interactive install "
         "--allow-unsigned-rpm " +
         r + " >>" + l + " 2>&1; else rpm -U --replacepkgs " + r + " >>" + l +
         " 2>&1; fi; rc=$?; want=$(rpm -qp --qf '%{VERSION}-%{RELEASE}' " + r +
         " 2>/dev/null); have=$(rpm -q --qf '%{VERSION}-%{RELEASE}' orvandelconnect 2>/dev/null); "
         "if [ $rc -eq 0 ] && [ -n \"$want\" ] && [ \"$have\" = \"$want\" ]" +
         verdict;
}

// The daemon's own manifests and the ones the app offers updates from: a package published in
// either is the vendor's.
std::vector<std::string> publishedManifests() {
  std::vector<std::string> paths(std::begin(kOwnManifests), std::end(kOwnManifests));
  for (std::string& path : update_manifests::fetchedPaths()) {
    // A path in both lists is kept once, so its manifest is not downloaded twice.
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
      paths.push_back(std::move(path));
  }
  return paths;
}

// Looks for the digest anywhere in the manifest text. The caller must pass a complete digest,
// because an empty string is found in any text. With -f, curl prints no body on an HTTP error, so
// an unreachable manifest just moves the search on to the next, after at most 20 seconds.
bool shaIsPublished(const std::string& digest) {
  for (const std::string& path : publishedManifests()) {
    const std::string manifest = runCapture(
        {"/usr/bin/curl", "-fsS", "--max-time", "20", "https://" + g_config.updateHost + path});
    if (manifest.find(digest) != std::string::npos) return true;
  }
  return false;
}

std::string startUpdate(const std::string& packagePath) {
  if (packagePath.empty()) return "пустой путь к пакету";
  std::lock_guard lock(g_updateMu);
  const std::string staged = kDataDir + "/update.deb";
  // Staged aside and renamed into place, so a package that a running install has opened
  // never changes under it.
  const std::string staging = staged + ".tmp";
  if (!stagePackage(packagePath, staging) || ::rename(staging.c_str(), staged.c_str()) != 0) {
    ::unlink(staging.c_str());
    return kUnreadable;
  }
  ::chmod(staged.c_str(), 0600);
  PackageKind kind;
  if (!packageKind(staged, kind)) return "файл не похож ни на .deb, ни на .rpm";
  const std::string digest = digestOf(staged);
  // 64 is the length of a SHA-256 in hexadecimal; the length is tested first, so a failed digest
  // never reaches the manifests.
  if (digest.size() != 64 || !shaIsPublished(digest)) {
    return "пакет не совпадает с опубликованным на " + g_config.updateHost + " (sha " + digest +
           ")";
  }
  ::unlink(updateResultPath().c_str());
  // Written before the launch: the script may finish early, and a later "pending" would overwrite
  // its verdict.
  writeFile(updateResultPath(), "pending");
  const std::string script = installScript(kind, staged, kDataDir + "/update.rpm",
                                           kDataDir + "/update.log", updateResultPath());
  // systemd-run returns once the unit has started, so a status of 0 means launched, not installed.
  // --collect unloads the unit even after a failure, which frees its fixed name for the next
  // update.
  const int status = runQuiet(
      {"/usr/bin/systemd-run", "--collect", "--unit=skelvan-update", "/bin/sh", "-c", script});
  if (status != 0) {
    writeFile(updateResultPath(), "err");
    return "не удалось запустить установку (systemd-run вернул " + std::to_string(status) + ")";
  }
  return "";
}

std::string updateCommand(const std::string& payload) {
  const size_t newline = payload.find('\n');
  // The path is what follows the first newline; without one it is empty, and startUpdate answers
  // with its own message.
  const std::string path = newline == std::string::npos ? "" : trim(payload.substr(newline + 1));
  const std::string result = startUpdate(path);
  Tunnel::shared().appendLog("update",
                             result.empty() ? "установка запущена: " + path : "отказ: " + result);
  return result.empty() ? "OK\nstarted" : "ERR\n" + result;
}

std::string updateStatusCommand() {
  std::string text;
  if (!readWholeFile(updateResultPath(), text)) return "OK\nnone";
  // The file can be empty for a moment, since the shell truncates it before echo writes; that
  // reads as "none", like a file that does not exist.
  const std::string state = trim(text.substr(0, text.find('\n')));
  return "OK\n" + (state.empty() ? std::string("none") : state);
}
