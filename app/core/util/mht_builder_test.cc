/*
 * Tests the archive builder from its text functions up to real requests. Tables and exact strings
 * cover address extraction and the written form, Python's email package reads our archives and
 * writes some for extractHtmlFromMht, and MhtFetchTest runs the coroutines against loopback
 * servers on a loop with virtual time. The address table pins down isPublicAddress, the default
 * filter for picture hosts. The Python tests need python3 on the command path.
 */
#include "app/core/util/mht_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/core/util/base64.h"
#include "app/core/util/file_kinds.h"
#include "app/core/util/public_address.h"
#include "app/test_support/temp_dir.h"
#include "tests/support/loopback_http_server.h"
#include "ui/loop/future.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using Urls = std::vector<std::string>;

// Relative addresses need a page: without one, or with an empty one, "a.png" is dropped. The src
// comes before the srcset candidate even where srcset is written first. An unquoted src and the
// element "imgx" give nothing, and "./a.png" resolves to the same address as "a.png".
TEST(MhtBuilder, PictureAddressesInOrderWithoutRepeats) {
  const std::optional<std::string> page = "https://example.org/news/today.html";
  const struct {
    const char* html;
    std::optional<std::string> source;
    Urls urls;
  } cases[] = {
      {"<IMG SRC=\"a.png\"><img src='/b.gif'>",
       page,
       {"https://example.org/news/a.png", "https://example.org/b.gif"}},
      {"<img src=\"a.png\"><img src=\"https://cdn.example/c.jpg\">",
       std::nullopt,
       {"https://cdn.example/c.jpg"}},
      {"<img src=\"x.png\" srcset=\"x.png 1x, y.png 2x\">",
       page,
       {"https://example.org/news/x.png"}},
      {"<img srcset=\" big.png 2x, small.png 1x\" src=\"s.png\">",
       page,
       {"https://example.org/news/s.png", "https://example.org/news/big.png"}},
      {"<img src=\"data:image/png;base64,AAAA\"><img src=\"ftp://h/p.png\">", page, {}},
      {"<img src=\"a.png\"><img src=\"./a.png\"><imgx src=\"b.png\">",
       page,
       {"https://example.org/news/a.png"}},
      {"<img src=a.png>", page, {}},
      {"<img src=\"a.png\">", std::string(""), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(imageUrlsOf(c.html, c.source), c.urls) << c.html;
}

// The address ends at the first blank or line end, so the "\r" is not part of it. Blanks after the
// colon are skipped, the label is case-sensitive, and text that does not start with "Version:" is
// refused even if it contains the label.
TEST(MhtBuilder, SourceAddressOnlyFromAClipboardHeader) {
  const struct {
    const char* text;
    std::optional<std::string> source;
  } cases[] = {
      {"Version:0.9\r\nStartHTML:0000000105\r\nSourceURL:https://example.org/a?b=c\r\n<html>",
       "https://example.org/a?b=c"},
      {"Version:1.0\nSourceURL: \thttp://h/p\n", "http://h/p"},
      {"Version:1.0\nSourceURL:file:///etc/passwd\n", std::nullopt},
      {"Version:1.0\nsourceurl:https://h/\n", std::nullopt},
      {"<html>SourceURL:https://h/</html>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sourceUrlFromCfHtml(c.text), c.source) << c.text;
}

// Without a source the HTML part has no Content-Location, and without pictures the closing
// delimiter follows the page directly. Any change to the layout, down to a line end, fails here.
TEST(MhtBuilder, WrittenFormByteForByte) {
  EXPECT_EQ(writeMht("<p>Hi ✓</p>", std::nullopt, {}),
            "From: <Saved by Orvandel Connect>\n"
            "Subject: Saved page\n"
            "MIME-Version: 1.0\n"
            "Content-Type: multipart/related; boundary=\"----=_SkelMHT_Part\"\n"
            "\n"
            "------=_SkelMHT_Part\n"
            "Content-Type: text/html; charset=\"utf-8\"\n"
            "Content-Transfer-Encoding: 8bit\n"
            "\n"
            "<p>Hi ✓</p>\n"
            "------=_SkelMHT_Part--\n");
  // "GIF89a" is six bytes, so its base64 form "R0lGODlh" is eight characters without padding.
  std::string withPicture = writeMht("<img src=\"p.gif\">", "https://h/page",
                                     {{"https://h/p.gif", "image/gif", "GIF89a"}});
  EXPECT_NE(withPicture.find("Content-Transfer-Encoding: 8bit\n"
                             "Content-Location: https://h/page\n\n<img src=\"p.gif\">\n"
                             "------=_SkelMHT_Part\n"
                             "Content-Type: image/gif\n"
                             "Content-Transfer-Encoding: base64\n"
                             "Content-Location: https://h/p.gif\n\n"
                             "R0lGODlh\n"
                             "------=_SkelMHT_Part--\n"),
            std::string::npos)
      << withPicture;
  // 75 bytes make 25 groups of three and so 100 characters: 76, a line end, and 24 more.
  std::string lines = base64Lines(std::string(75, 'x'));
  EXPECT_EQ(lines.find('\n'), 76u);
  EXPECT_EQ(lines.size(), 76u + 1 + 24);
  // 57 bytes fill one line of 76 exactly; a line end here would mean one was added after the last
  // line.
  EXPECT_EQ(base64Lines(std::string(57, 'x')).find('\n'), std::string::npos);
}

// Runs a Python script on `input`; what it prints.
std::string python(const testing::TempDir& dir, const std::string& script,
                   const std::string& input) {
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // on disk before Python starts.
  std::ofstream(dir / "script.py") << script;
  std::ofstream(dir / "input", std::ios::binary) << input;
  std::string command =
      "python3 '" + (dir / "script.py").string() + "' '" + (dir / "input").string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  // A failed popen skips the loop and reaches the check below as -1, so it fails the test instead
  // of reading from null.
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, n);
  // pclose gives the script's exit status; a Python exception makes it non-zero and fails the
  // calling test.
  EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0) << out;
  return out;
}

// 1024 bytes, each value four times, so that NUL, line ends and bytes above 127 all pass through
// the encodings.
std::string allBytes() {
  std::string bytes;
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  }
  return bytes;
}

// An independent parser has to find the same parts, types, addresses and bytes that went into
// writeMht.
TEST(MhtBuilder, PythonsEmailPackageReadsOurArchives) {
  testing::TempDir dir("mht-python");
  std::string png = "\x89PNG\r\n\x1a\n" + allBytes();
  std::string html = "<p>Привет</p><img src=\"https://h/a.png\"><img src=\"https://h/b.gif\">";
  // The explicit length of 9 keeps the NUL and the two bytes behind it; a plain C string would end
  // after "GIF89a".
  std::string archive =
      writeMht(html, "https://h/page",
               {{"https://h/a.png", "image/png", png},
                {"https://h/b.gif", "image/gif", std::string("GIF89a\0\n\r", 9)}});
  // The script prints one line for the whole message and one for each part. Payloads are printed
  // in hex, so binary data and Cyrillic text compare without regard to the output encoding.
  std::string report = python(dir, R"(
import email, email.policy, sys
message = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
print(message.get_content_type(), message.get_param('boundary'))
for part in message.iter_parts():
    payload = part.get_payload(decode=True)
    print(part.get_content_type(), part.get('Content-Location'), payload.hex())
)",
                              archive);
  auto hex = [](const std::string& bytes) {
    std::string out;
    char two[3];
    // Going through unsigned char matters: 0x89 as a negative char would widen to a negative int
    // and print more than two digits.
    for (unsigned char b : bytes) {
      std::snprintf(two, sizeof two, "%02x", b);
      out += two;
    }
    return out;
  };
  // The line feed that writeMht puts before each delimiter belongs to the delimiter by the MIME
  // rules, so hex(html) matches without a trailing 0a.
  EXPECT_EQ(report,
            "multipart/related ----=_SkelMHT_Part\n"
            "text/html https://h/page " +
                hex(html) +
                "\n"
                "image/png https://h/a.png " +
                hex(png) +
                "\n"
                "image/gif https://h/b.gif " +
                hex(std::string("GIF89a\0\n\r", 9)) + "\n");
}

// The opposite direction: an archive in another writer's style, with CRLF line ends, a
// quoted-printable page and one picture named by Content-ID, the other by Content-Location.
TEST(MhtBuilder, ArchivesWrittenByPythonReadBackWithPicturesInlined) {
  testing::TempDir dir("mht-python");
  // The script cuts its input at byte 800 into the PNG and the GIF. The repeated "long line " adds
  // 120 characters, more than one quoted-printable line holds, which forces soft line breaks.
  std::string script = R"(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.image import MIMEImage
from email import charset, policy
pictures = open(sys.argv[1], 'rb').read()
png, gif = pictures[:800], pictures[800:]
root = MIMEMultipart('related')
utf8 = charset.Charset('utf-8')
utf8.body_encoding = charset.QP
html = MIMEText('', 'html', 'utf-8')
html.replace_header('Content-Transfer-Encoding', 'quoted-printable')
html.set_payload(utf8.body_encode('<p>Grüße = ' + 'long line ' * 12 +
    '</p><img src="cid:pic1"><img src=\'https://h/b.gif\'><img src=cid:pic1>'))
root.attach(html)
first = MIMEImage(png, 'png')
first.add_header('Content-ID', '<pic1>')
root.attach(first)
second = MIMEImage(gif, 'gif')
second.add_header('Content-Location', 'https://h/b.gif')
root.attach(second)
sys.stdout.buffer.write(root.as_bytes(policy=policy.SMTP))
)";
  // Eight signature bytes and 792 more make the 800 at which the script cuts; changing either
  // length moves GIF bytes into the PNG or the reverse.
  std::string png = "\x89PNG\r\n\x1a\n" + allBytes().substr(0, 792);
  std::string gif = "GIF89a" + allBytes().substr(0, 300);
  std::string archive = python(dir, script, png + gif);
  // This check and the next make sure that the archive really contains CRLF and soft line breaks;
  // without them the comparison below would not exercise their decoding.
  ASSERT_NE(archive.find("\r\n"), std::string::npos);
  ASSERT_NE(archive.find("=\r\n"), std::string::npos) << "a soft line break to join";
  // Quoted references become data: addresses inside the quotes they had, double or single. The
  // unquoted src=cid:pic1 stays as it is although its picture is in the archive.
  EXPECT_EQ(
      extractHtmlFromMht(archive), "<p>Grüße = " +
                                       [] {
                                         std::string s;
                                         // Repeats the script's 'long line ' * 12, now without any
                                         // breaks in it.
                                         for (int i = 0; i < 12; ++i) s += "long line ";
                                         return s;
                                       }() +
                                       "</p><img src=\"data:image/png;base64," + encodeBase64(png) +
                                       "\"><img src='data:image/gif;base64," + encodeBase64(gif) +
                                       "'><img src=cid:pic1>\r\n");
}

TEST(MhtBuilder, PicturesComeOnlyFromPublicAddresses) {
  const struct {
    const char* address;
    bool fetched;
  } cases[] = {
      {"93.184.216.34", true},
      {"192.0.2.10", true},
      {"2606:4700::1111", true},
      {"127.0.0.1", false},
      {"127.8.9.10", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"100.64.0.1", false},
      {"100.128.0.1", true},
      {"169.254.169.254", false},
      {"0.0.0.0", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"::1", false},
      {"::", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:8.8.8.8", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"fe80::1", false},
      {"ff02::1", false},
      {"fe80::1%eth0", false},
      {"localhost", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPublicAddress(c.address), c.fetched) << c.address;
}

// Shares one loop between the test body and the coroutines it starts. The clock is virtual, so
// limits of several seconds can be passed by pumping the loop.
class MhtFetchTest : public ::testing::Test {
 protected:
  template <class T>
  T complete(ui::Task<T> task) {
    // The task only gets on while the loop runs, so the result is taken after runUntil has seen it
    // complete.
    auto future = ui::start(std::move(task));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    return future.await_resume();
  }

  ui::Loop loop{ui::LoopClock::virtualTime};
};

// Names this machine in three ways: an IPv4 address, a host name and an IPv4-mapped IPv6 address.
// No acceptPeer is passed, so the default filter is the one at work.
TEST_F(MhtFetchTest, ThisMachineIsNeverAskedAndThePageIsStillWritten) {
  test_support::LoopbackHttpServer server(std::nullopt);
  server.setHandler([](const test_support::ReceivedRequest&) {
    return test_support::CannedReply{200, {{"Content-Type", "image/png"}}, "png"};
  });
  std::string port = std::to_string(server.port());
  std::string html = "<img src=\"http://127.0.0.1:" + port +
                     "/a.png\"><img src=\"http://localhost:" + port +
                     "/b.png\"><img src=\"http://[::ffff:127.0.0.1]:" + port + "/c.png\">";
  std::string archive = complete(buildMht(html, std::nullopt));
  // Refused pictures are no error: the archive equals one written without pictures, with the img
  // tags still in it.
  EXPECT_EQ(archive, writeMht(html, std::nullopt, {}));
  // Counts connections, not requests: the refusal has to come before anything is opened to the
  // server.
  EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST_F(MhtFetchTest, SilenceAndTheOverallDeadlineCoverBodies) {
  // The servers listen on loopback, which the default filter would refuse.
  auto anyPeer = MhtFetchOptions{[](const std::string&) { return true; }};
  test_support::LoopbackHttpServer stalling(std::nullopt);
  stalling.setBehaviour(test_support::PeerBehaviour::stallMidBody);
  test_support::LoopbackHttpServer good(std::nullopt);
  good.setHandler([](const test_support::ReceivedRequest&) {
    // The parameter after the type must be gone from the stored contentType checked below.
    return test_support::CannedReply{200, {{"Content-Type", "image/png; x=y"}}, "png"};
  });
  // The stalling picture comes first, so the good one is asked for only after the first has been
  // given up.
  std::string html = "<img src=\"" + stalling.baseUrl() + "/slow.png\"><img src=\"" +
                     good.baseUrl() + "/ok.png\">";
  auto fetched = ui::start(fetchImages(html, std::nullopt, anyPeer));
  ASSERT_TRUE(loop.runUntil([&] { return stalling.connectionsAccepted() == 1; }));
  loop.runUntil([] { return false; }, 300ms);  // the head and the first bytes arrive
  // 5.9 s stays just under the silence limit of 6 s, so the first request must still be pending
  // and the second server untouched.
  loop.pump(5900ms);
  EXPECT_EQ(good.connectionsAccepted(), 0) << "still waiting on the trickling body";
  // Takes the silence past 6 s, which ends the first request and lets the loop in fetchImages go
  // on to the good server.
  loop.pump(200ms);
  ASSERT_TRUE(loop.runUntil([&] { return fetched.isCompleted(); }));
  auto pictures = fetched.await_resume();
  // One picture out of two: the stalled one is left out together with the bytes it had already
  // sent.
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].contentType, "image/png");
  EXPECT_EQ(pictures[0].bytes, "png");

  // Every answer held back: 6 s each, and nothing new after 20 s.
  test_support::LoopbackHttpServer held(std::nullopt);
  held.hold();
  std::string many;
  // Ten different addresses, because repeats would be dropped, and more than 20 s can hold at 6 s
  // each.
  for (int i = 0; i < 10; ++i)
    many += "<img src=\"" + held.baseUrl() + "/" + std::to_string(i) + ".png\">";
  auto waiting = ui::start(fetchImages(many, std::nullopt, anyPeer));
  // Each pass lets the loop run for 20 ms and then pumps one second. Thirty passes exceed the
  // budget of 20 s, and the cap keeps a fetch that never ends from hanging the test here.
  for (int second = 0; second < 30 && !waiting.isCompleted(); ++second) {
    loop.runUntil([&] { return false; }, 20ms);
    loop.pump(1s);
  }
  ASSERT_TRUE(loop.runUntil([&] { return waiting.isCompleted(); }));
  // Running out of time gives an empty list, not an exception.
  EXPECT_TRUE(waiting.await_resume().empty());
  // The fourth request starts at 18 s with only 2 s left as its timeLimit, so it ends at 20 s and
  // the deadline check prevents a fifth.
  EXPECT_EQ(held.requests().size(), 4u) << "at 0, 6, 12 and 18 s";
  held.release();
}

}  // namespace
}  // namespace app
