/*
 * Tests the name checks, the text decoders and the MHT reader through tables of inputs and exact
 * outputs. Small builders assemble the archives, so that each case shows just the headers and
 * bodies it is about. The last test measures how far inlining goes under a size limit.
 */
#include "app/core/util/file_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

// The flags follow the order of the fields above them. Several rows set more than one: SVG is also
// an image, a shortcut is also text, and "ts" is video and text.
TEST(FileKinds, NameTestsLookOnlyAtTheLastExtension) {
  const struct {
    const char* name;
    bool video, image, svg, pdf, html, text, shortcut, audio;
  } cases[] = {
      {"Makefile", 0, 0, 0, 0, 0, 0, 0, 0},
      {"Dockerfile", 0, 0, 0, 0, 0, 0, 0, 0},
      {"build.makefile", 0, 0, 0, 0, 0, 1, 0, 0},
      {".gitignore", 0, 0, 0, 0, 0, 1, 0, 0},
      {".editorconfig", 0, 0, 0, 0, 0, 1, 0, 0},
      {"Photo.JPG", 0, 1, 0, 0, 0, 0, 0, 0},
      {"/home/u/a.b/clip.MKV", 1, 0, 0, 0, 0, 0, 0, 0},
      {"archive.tar.gz", 0, 0, 0, 0, 0, 0, 0, 0},
      {"player.ts", 1, 0, 0, 0, 0, 1, 0, 0},
      {"logo.svg", 0, 1, 1, 0, 0, 0, 0, 0},
      {"site.url", 0, 0, 0, 0, 0, 1, 1, 0},
      {"page.MHTML", 0, 0, 0, 0, 1, 0, 0, 0},
      {"scan.pdf", 0, 0, 0, 1, 0, 0, 0, 0},
      {"Voice.M4A", 0, 0, 0, 0, 0, 0, 0, 1},
      {"voice.m4a.part", 0, 0, 0, 0, 0, 0, 0, 0},
      {"a.jpg\n", 0, 0, 0, 0, 0, 0, 0, 0},
      {"pdf", 0, 0, 0, 0, 0, 0, 0, 0},
      {"bad\xff.png", 0, 1, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the eight checks below look alike for every row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isVideoName(c.name), c.video);
    EXPECT_EQ(isImageName(c.name), c.image);
    EXPECT_EQ(isSvgName(c.name), c.svg);
    EXPECT_EQ(isPdfName(c.name), c.pdf);
    EXPECT_EQ(isHtmlDocName(c.name), c.html);
    EXPECT_EQ(isTextName(c.name), c.text);
    EXPECT_EQ(isUrlShortcutName(c.name), c.shortcut);
    EXPECT_EQ(isAudioFile(c.name), c.audio);
  }
}

TEST(FileKinds, LooksBinaryOnlyByTheFirst8192Bytes) {
  // The zero is the 8193rd byte here, just outside the range, and the 8192nd in the next check,
  // just inside it. Adding a char, not a literal, keeps the zero in the string.
  EXPECT_FALSE(looksBinary(std::string(8192, 'a') + '\0'));
  EXPECT_TRUE(looksBinary(std::string(8191, 'a') + '\0'));
  EXPECT_TRUE(looksBinary(std::string(1, '\0') + "text"));
  EXPECT_FALSE(looksBinary(""));
}

// Values may hold other scripts and come back byte for byte; no conversion to ASCII happens at
// this level.
TEST(FileKinds, ShortcutTakesTheFirstUrlLine) {
  const struct {
    const char* text;
    std::optional<std::string> url;
  } cases[] = {
      {"[InternetShortcut]\r\nURL=https://example.org/a\r\n", "https://example.org/a"},
      {"[InternetShortcut]\n  url = x \n", "x"},
      {"[X]\nBaseURL=https://a\n", std::nullopt},
      {"[X]\r\nBaseURL=https://a\r\nURL=https://b\r\n", "https://b"},
      {"URL=   \r\n", std::nullopt},
      {"no link", std::nullopt},
      {"URL=https://пример.рф/путь", "https://пример.рф/путь"},
  };
  for (const auto& c : cases) EXPECT_EQ(urlFromShortcut(c.text), c.url) << c.text;
}

// An "=" that starts neither a line break nor two hex digits stays in the text. FF decodes
// properly but is not valid UTF-8, so it comes out as U+FFFD.
TEST(FileKinds, QuotedPrintable) {
  const struct {
    const char* encoded;
    const char* text;
  } cases[] = {
      {"caf=C3=A9", "café"},
      {"joined=\nline", "joinedline"},
      {"joined=\r\nline", "joinedline"},
      {"=Z1 stays", "=Z1 stays"},
      {"end=4", "end=4"},
      {"bad =FF byte", "bad \xEF\xBF\xBD byte"},
      {"=3D", "="},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeQuotedPrintable(c.encoded), c.text) << c.encoded;
}

// The header block already names boundary "B", and the closing "--B--" supplies the delimiter that
// ends the last part. The parts must therefore begin with "--B" themselves, as those from part()
// do.
std::string archive(const std::string& parts, const std::string& eol = "\r\n") {
  return "MIME-Version: 1.0" + eol + "Content-Type: multipart/related; boundary=\"B\"" + eol + eol +
         parts + "--B--" + eol;
}

// The line end after the body belongs to the body as the reader sees it, which is why the expected
// HTML below ends in a line break.
std::string part(const std::string& head, const std::string& body,
                 const std::string& eol = "\r\n") {
  return "--B" + eol + head + eol + eol + body + eol;
}

// Each case stops at a different point: no boundary, only one delimiter, no HTML part, and a part
// without a blank line after its headers.
TEST(FileKinds, MhtArchivesThatComeBackUnchanged) {
  const std::string cases[] = {
      "<html>no archive</html>",
      "Content-Type: multipart/related; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/html\r\n"
      "\r\n<p>only one delimiter</p>",
      archive(part("Content-Type: text/plain", "plain")),
      archive("--B\r\nContent-Type: text/html no separator\r\n"),
  };
  for (const auto& text : cases) EXPECT_EQ(extractHtmlFromMht(text), text) << text;
}

// The HTML comes first in the cases with pictures, so they also show that references are resolved
// after all parts are read. Types and encodings are matched in any case: "IMAGE/PNG" comes out as
// "image/png".
TEST(FileKinds, MhtPartsAreReadByTheReadersRules) {
  const std::string png = "iVBORw0KGgo=";
  const struct {
    const char* what;
    std::string archive;
    std::string html;
  } cases[] = {
      {"the last HTML part wins",
       archive(part("Content-Type: text/html", "<p>first</p>") +
               part("Content-Type: text/html", "<p>second</p>")),
       "<p>second</p>\r\n"},
      {"LF line ends",
       archive(part("Content-Type: text/html", "<img src=\"a.png\">", "\n") +
                   part("Content-Type: image/png\nContent-Transfer-Encoding: base64\n"
                        "Content-Location: a.png",
                        "iVBORw0K\nGgo=", "\n"),
               "\n"),
       "<img src=\"data:image/png;base64," + png + "\">\n"},
      {"cid in either quotes, unquoted references kept",
       archive(part("Content-Type: text/html",
                    "<img src=\"cid:img1\"><img src='cid:img1'><img src=cid:img1>"
                    "<i style=\"background:url(cid:img1)\">") +
               part("Content-Type: IMAGE/PNG\r\nContent-Transfer-Encoding: Base64\r\n"
                    "Content-ID: <img1>",
                    png)),
       "<img src=\"data:image/png;base64," + png + "\"><img src='data:image/png;base64," + png +
           "'><img src=cid:img1><i style=\"background:url(cid:img1)\">\r\n"},
      {"a picture without a location or an id is dropped",
       archive(part("Content-Type: text/html", "<img src=\"\">") +
               part("Content-Type: image/png\r\nContent-Transfer-Encoding: base64", png)),
       "<img src=\"\">\r\n"},
      {"an empty location or id names nothing",
       archive(part("Content-Type: text/html", "<img src=\"\" alt=''>") +
               part("Content-Type: image/png\r\nContent-Location: \r\nContent-ID: <>", png)),
       "<img src=\"\" alt=''>\r\n"},
      {"a later part of the same key replaces the picture",
       archive(part("Content-Type: text/html", "<img src=\"a\">") +
               part("Content-Type: image/gif\r\nContent-Location: a", "one") +
               part("Content-Type: image/gif\r\nContent-Location: a", "two")),
       "<img src=\"data:image/gif;base64,dHdvDQo=\">\r\n"},  // two, CR LF
      {"base64 and quoted-printable HTML, charset ignored",
       archive(part("Content-Type: text/html; charset=windows-1251\r\n"
                    "Content-Transfer-Encoding: quoted-printable",
                    "caf=C3=A9 =\r\nbar") +
               part("Content-Type: text/plain", "skip")),
       "café bar\r\n"},
      {"a base64 HTML part that does not decode stays as written",
       archive(part("Content-Type: text/html\r\nContent-Transfer-Encoding: base64", "@@@")),
       "@@@\r\n"},
      {"a folded header counts only its first line",
       archive(part("Content-Type: text/html", "<img src=\"x\">") +
               part("Content-Type: image/png\r\nContent-Location:\r\n x", "abc")),
       "<img src=\"x\">\r\n"},
  };
  // Compares whole documents, so stray changes outside the references would show as well.
  for (const auto& c : cases) EXPECT_EQ(extractHtmlFromMht(c.archive), c.html) << c.what;
}

// Moves on by one character after each hit, so overlapping matches would be counted too.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The same picture is named ten times, so each replacement adds the same amount and the size at
// which inlining must stop can be worked out.
TEST(FileKinds, InliningStopsBeforeTheDocumentPassesTheLimit) {
  std::string refs;
  for (int i = 0; i < 10; ++i) refs += "<img src=\"p\">";
  // The 400 characters go into the URI as they are, because a base64 body is not decoded on the
  // way.
  std::string mht = archive(part("Content-Type: text/html", refs) +
                            part("Content-Type: image/png\r\nContent-Location: p\r\n"
                                 "Content-Transfer-Encoding: base64",
                                 std::string(400, 'A')));
  // The default limit is far above this size, so all ten are replaced.
  EXPECT_EQ(count(extractHtmlFromMht(mht), "src=\"data:image/png;base64,"), 10);
  // Each picture puts 400 characters of base64 and its 22 of prefix where its 1-letter name was.
  std::size_t grows = 22 + 400 - 1, html = refs.size() + 2;
  // The HTML is 130 characters plus a line end, 132, and each picture adds 421. The first limit,
  // 1395, fits three exactly, which shows that reaching the limit is allowed. The second, 1815, is
  // one short of four, so it must give the same document.
  for (std::size_t limit : {html + 3 * grows, html + 4 * grows - 1}) {
    std::string capped = extractHtmlFromMht(mht, limit);
    EXPECT_EQ(capped.size(), html + 3 * grows);
    EXPECT_EQ(count(capped, "src=\"data:"), 3);
    // The references that did not fit keep their name and are not cut or emptied.
    EXPECT_EQ(count(capped, "src=\"p\""), 7);
  }
}

}  // namespace
}  // namespace app
