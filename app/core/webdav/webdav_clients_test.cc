// Real WebDAV clients against the server: litmus, cadaver, rclone and curl, each run as a
// child process while the server answers on the loop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "app/core/fileserver/file_trash.h"
#include "app/core/webdav/webdav_server.h"
#include "app/core/webdav/webdav_test_support.h"

namespace app::webdav {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// litmus tests that check what the server deliberately does not offer, with the reason.
const std::map<std::string, std::string>& leftOut() {
  // The keys are bare test names without their suite, so an entry excuses a test of that name in
  // whichever suite it fails. The reasons are for the reader: the test only asks whether the name
  // is present.
  static const std::map<std::string, std::string> reasons = {
      {"copy_simple", "COPY is not offered (405)"},
      {"copy_overwrite", "COPY is not offered (405)"},
      {"copy_coll", "COPY is not offered (405)"},
      {"copy_shallow", "its MKCOL meets what the refused COPY of copy_coll left in place"},
      {"move_coll", "it prepares its source with COPY, which is not offered (405)"},
      {"copy", "COPY of a locked resource: COPY is not offered (405)"},
      {"propget", "PROPPATCH answers success and stores no dead properties"},
      {"notowner_modify", "LOCK answers a token but keeps no lock, so nothing is refused"},
      {"notowner_lock", "UNLOCK accepts any token: no lock is kept"},
      {"cond_put_corrupt_token", "If headers are not checked: no lock is kept"},
      {"fail_cond_put_unlocked", "If headers are not checked: no lock is kept"},
      {"lock_shared", "LOCK always answers an exclusive lock"},
      {"indirect_refresh", "LOCK answers for the path asked, no lock is kept to refresh"},
  };
  return reasons;
}

// The names of the tests that failed in a litmus run. A failure may be reported on a later
// line than its test's name, after warnings.
std::vector<std::string> failedTests(const std::string& output) {
  std::vector<std::string> failed;
  // Matches a test's number, a dot, a space and its name, as in "3. put_get.", and captures the
  // name as the second group.
  std::regex name(R"((\d+)\. ([a-z0-9_]+)[. ])");
  std::string current;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // One line can hold several matches; the last one wins and stays current for the lines after
    // it, until another name appears.
    for (auto it = std::sregex_iterator(line.begin(), line.end(), name);
         it != std::sregex_iterator(); ++it) {
      current = (*it)[2];
    }
    // A failure before any name was seen adds an empty string, which leftOut() does not hold, so
    // it still fails the calling test.
    if (line.find(" FAIL") != std::string::npos) failed.push_back(current);
  }
  return failed;
}

// Gives each client test a running server with a trash, and two folders beside the served one:
// "home", where litmus and cadaver run, and "local" for the client's own files and scripts.
class WebDavClientsTest : public testing::WebDavFixture {
 protected:
  void SetUp() override {
    startServer();
    server_->setTrash(std::make_shared<FileTrash>(root_, 3));
    fs::create_directories(base_ / "home");
    fs::create_directories(base_ / "local");
  }

  // Single quotes keep spaces and other special characters from the shell; the path itself must
  // not contain a single quote.
  std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
};

TEST_F(WebDavClientsTest, LitmusPassesAllButWhatIsDeliberatelyLeftOut) {
  for (std::string suite : {"basic", "copymove", "props", "locks", "http"}) {
    SCOPED_TRACE(suite);
    // TESTS limits litmus to one suite per run, so a failure is traced to its suite. The working
    // directory is the scratch home because litmus writes its log files where it runs. The exit
    // code is not checked, since the tests in leftOut() are expected to fail.
    auto run = runTool("cd " + quoted(base_ / "home") + " && TESTS=" + suite + " litmus " +
                       url("/") + " " + kUser + " '" + kPassword + "'");
    // The summary proves that the suite ran to its end. A litmus that could not start would print
    // no failures, and the loop below would then have nothing to object to.
    EXPECT_THAT(run.output, HasSubstr("<- summary for `" + suite + "'")) << run.output;
    for (const auto& test : failedTests(run.output)) {
      EXPECT_TRUE(leftOut().count(test)) << "litmus " << suite << "/" << test << " failed\n"
                                         << run.output;
    }
  }
}

TEST_F(WebDavClientsTest, CadaverPutsGetsMovesAndDeletes) {
  // cadaver takes the login from .netrc in HOME, by host, and so does not stop to ask for it; its
  // standard input is taken by the script.
  std::ofstream(base_ / "home/.netrc")
      << "machine 127.0.0.1 login " << kUser << " password \"" << kPassword << "\"\n";
  fs::permissions(base_ / "home/.netrc", fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(base_ / "local/up.txt") << "from cadaver";
  // One file goes up, is renamed and comes back under another local name, which covers both
  // directions of transfer. The second upload exists only to be deleted.
  std::string script =
      "mkcol docs\n"
      "put " +
      (base_ / "local/up.txt").string() +
      " docs/up.txt\n"
      "move docs/up.txt docs/moved.txt\n"
      "get docs/moved.txt " +
      (base_ / "local/back.txt").string() +
      "\n"
      "ls docs\n"
      "put " +
      (base_ / "local/up.txt").string() +
      " gone.txt\n"
      "delete gone.txt\n"
      "quit\n";
  // The stream is a temporary, closed at the end of this statement, so the script is completely
  // written before cadaver reads it.
  std::ofstream(base_ / "local/script") << script;
  auto run = runTool("cd " + quoted(base_ / "home") + " && HOME=" + quoted(base_ / "home") +
                     " cadaver " + url("/") + " < " + quoted(base_ / "local/script"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("moved.txt"));
  // The files on disk are compared as well, so the result does not rest on what cadaver reports
  // about itself.
  EXPECT_EQ(readRoot("docs/moved.txt"), "from cadaver");
  EXPECT_EQ(readFile(base_ / "local/back.txt"), "from cadaver");
  EXPECT_FALSE(fs::exists(fs::path(root_) / "gone.txt"));
  EXPECT_FALSE(fs::exists(fs::path(root_) / "docs/up.txt"));
}

TEST_F(WebDavClientsTest, RcloneCopiesChecksAndMoves) {
  // rclone expects the pass option in its own obscured form, not as plain text; the newline after
  // it must go before it is put into the remote's description.
  auto obscured = runTool("rclone obscure '" + std::string(kPassword) + "'");
  ASSERT_EQ(obscured.exitCode, 0);
  std::string pass = obscured.output.substr(0, obscured.output.find('\n'));
  // Quoted for rclone (the address holds ":") inside quotes for the shell.
  auto remote = [&](const std::string& path) {
    return "\":webdav,url='" + url("/") + "',vendor=other,user=" + kUser + ",pass=" + pass + ":" +
           path + "\"";
  };
  // No configuration of the machine's user is read, and a single attempt per operation keeps a
  // retry from hiding a request that failed.
  std::string rclone = "rclone --config /dev/null --low-level-retries 1 --retries 1 ";
  // Sizes run from 1 to 19001 bytes in steps of 1000, each file with its own letter: f3.bin is
  // 3001 times "d". A mixed-up or shortened file therefore shows in the comparison.
  for (int i = 0; i < 20; ++i) {
    std::ofstream(base_ / "local" / ("f" + std::to_string(i) + ".bin"))
        << std::string(1000 * i + 1, static_cast<char>('a' + i));
  }
  // Spaces and Cyrillic letters must survive the percent encoding of the path on the way to the
  // server.
  std::ofstream(base_ / "local/имя с пробелом.txt") << "unicode";
  fs::create_directories(base_ / "local/deep/er");
  std::ofstream(base_ / "local/deep/er/x.txt") << "x";

  auto copy = runTool(rclone + "copy " + quoted(base_ / "local") + " " + remote("set"));
  EXPECT_EQ(copy.exitCode, 0) << copy.output;
  // check exits with an error when a file is missing or differs on either side, so it covers the
  // whole tree in one step.
  auto check = runTool(rclone + "check " + quoted(base_ / "local") + " " + remote("set"));
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(readRoot("set/имя с пробелом.txt"), "unicode");

  // moveto names the target file itself, where move would take the target for a folder.
  auto move = runTool(rclone + "moveto " + remote("set/f3.bin") + " " + remote("set/deep/f3.bin"));
  EXPECT_EQ(move.exitCode, 0) << move.output;
  // lsf prints paths relative to the folder it is given, hence "er/x.txt" without "deep/".
  auto list = runTool(rclone + "lsf -R " + remote("set/deep"));
  EXPECT_THAT(list.output, HasSubstr("f3.bin"));
  EXPECT_THAT(list.output, HasSubstr("er/x.txt"));
  auto back = runTool(rclone + "copy " + remote("set") + " " + quoted(base_ / "back"));
  EXPECT_EQ(back.exitCode, 0) << back.output;
  EXPECT_EQ(readFile(base_ / "back/deep/f3.bin"), readFile(base_ / "local/f3.bin"));
  auto purge = runTool(rclone + "purge " + remote("set/deep"));
  EXPECT_EQ(purge.exitCode, 0) << purge.output;
  EXPECT_FALSE(fs::exists(fs::path(root_) / "set/deep"));
}

TEST_F(WebDavClientsTest, CurlSpeaksEveryMethod) {
  // The body is thrown away and -w prints the status code, so the output of a run is just the code
  // to compare.
  std::string curl = "curl -s -S -u '" + std::string(kUser) + ":" + kPassword +
                     "' -o /dev/null -w '%{http_code}' ";
  std::ofstream(base_ / "local/body") << "0123456789";
  struct Case {
    std::string arguments;
    std::string status;
  };
  // The order matters, as each case builds on the ones before. The first upload of f.txt creates
  // it (201), the second replaces it (204); after the move to g.txt, the first DELETE succeeds and
  // the second finds nothing (404). The lower-case "Overwrite: f" must count as "F", since h.txt
  // exists and 412 is expected. Moving g.txt onto itself gives 403. --path-as-is stops curl from
  // resolving the ".." before sending it.
  std::vector<Case> cases = {
      {"-X MKCOL " + url("/c"), "201"},
      {"-T " + quoted(base_ / "local/body") + " " + url("/c/f.txt"), "201"},
      {"-T " + quoted(base_ / "local/body") + " " + url("/c/f.txt"), "204"},
      {"-r 2-4 " + url("/c/f.txt"), "206"},
      {"-r -3 " + url("/c/f.txt"), "206"},
      {"--path-as-is -X PROPFIND -H 'Depth: 1' " + url("/..%00"), "400"},
      {"--path-as-is -X DELETE " + url("/..%00"), "400"},
      {"-X MOVE -H 'Destination: /..%00' " + url("/c/f.txt"), "400"},
      {"-T " + quoted(base_ / "local/body") + " " + url("/c/h.txt"), "201"},
      {"-X MOVE -H 'Overwrite: f' -H 'Destination: /c/h.txt' " + url("/c/f.txt"), "412"},
      {"-X PROPFIND -H 'Depth: 1' " + url("/c/"), "207"},
      {"-X MOVE -H 'Destination: " + url("/c/g.txt") + "' " + url("/c/f.txt"), "201"},
      {"-X MOVE -H 'Overwrite: F' -H 'Destination: /c/g.txt' " + url("/c/g.txt"), "403"},
      {"-X DELETE " + url("/c/g.txt"), "204"},
      {"-X DELETE " + url("/c/g.txt"), "404"},
      {"-X OPTIONS " + url("/"), "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto run = runTool(curl + c.arguments);
    EXPECT_EQ(run.output, c.status);
  }
  // Run without the shared prefix, which discards the body. h.txt still holds the ten digits after
  // the refused move, and "-r -3" asks for the last three.
  auto range =
      runTool("curl -s -u '" + std::string(kUser) + ":" + kPassword + "' -r -3 " + url("/c/h.txt"));
  EXPECT_EQ(range.exitCode, 0);
  EXPECT_EQ(range.output, "789");
  // The parent of the served folder, which "..%00" named, is as it was.
  EXPECT_EQ(readFile(base_ / "local/body"), "0123456789");
}

}  // namespace
}  // namespace app::webdav
