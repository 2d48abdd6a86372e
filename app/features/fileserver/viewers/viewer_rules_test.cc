// The rules of the viewers, as tables: links, fits, wheel steps, times, sizes and archive
// levels.

#include <gtest/gtest.h>

#include <cmath>

#include "app/features/fileserver/viewers/archive_listing.h"
#include "app/features/fileserver/viewers/desktop_handoff.h"
#include "app/features/fileserver/viewers/media_time.h"
#include "app/features/fileserver/viewers/viewer_links.h"
#include "app/features/fileserver/viewers/zoom_math.h"

namespace app {
namespace {

using Pieces = std::vector<TextPiece>;
// These two helpers build the expected pieces, so a case reads in the order of its text and shows
// which parts must be links.
TextPiece plain(std::string t) { return {std::move(t), false}; }
TextPiece link(std::string t) { return {std::move(t), true}; }

// Compares whole lists, so the cut points count as well as the links. The text after a comma is a
// second plain piece, "," and then " then", because the split adds the tail and the following text
// separately. An address without a scheme stays plain, and an empty text gives no pieces at all.
TEST(LinkPiecesTest, LinksEndBeforeTheirSentencesPunctuation) {
  struct Case {
    std::string text;
    Pieces pieces;
  };
  const std::vector<Case> cases = {
      {"see https://a.example/x.", {plain("see "), link("https://a.example/x"), plain(".")}},
      {"https://a.example, then", {link("https://a.example"), plain(","), plain(" then")}},
      {"is it http://a.example?!", {plain("is it "), link("http://a.example"), plain("?!")}},
      {"https://a.example/v1.2/x", {link("https://a.example/v1.2/x")}},
      {"(https://a.example/x)", {plain("("), link("https://a.example/x"), plain(")")}},
      {"[https://a.example]", {plain("["), link("https://a.example"), plain("]")}},
      {"HTTPS://A.EXAMPLE/Q", {link("HTTPS://A.EXAMPLE/Q")}},
      {"www.a.example", {plain("www.a.example")}},
      {"<http://a.example>\"x\"", {plain("<"), link("http://a.example"), plain(">\"x\"")}},
      {"a http://x b https://y", {plain("a "), link("http://x"), plain(" b "), link("https://y")}},
      {"no links here", {plain("no links here")}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(linkPieces(c.text), c.pieces) << c.text;
}

TEST(ExternalUrlTest, SchemeAddedTextTrimmedAndShortcutsOnlyForTheWeb) {
  // Trimming comes before the scheme is added; otherwise the leading spaces would end up inside
  // the address.
  EXPECT_EQ(externalUrlFor("  a.example/x "), "https://a.example/x");
  // An address that already names a scheme keeps its spelling, capitals included.
  EXPECT_EQ(externalUrlFor("HTTP://A.example"), "HTTP://A.example");
  EXPECT_EQ(externalUrlFor("   "), std::nullopt);
  EXPECT_EQ(externalUrlFor("https://a b"), std::nullopt);

  const std::string shortcut = "[InternetShortcut]\r\nURL=";
  struct Case {
    std::string link;
    std::string name;
    std::optional<std::string> button;
  };
  const std::vector<Case> cases = {
      {"https://a.example/", "x.url", "https://a.example/"},
      {"a.example", "x.URL", "a.example"},
      {"HTTP://a.example", "x.url", "HTTP://a.example"},
      {"file:///etc/passwd", "x.url", std::nullopt},
      {"smb://host/share", "x.url", std::nullopt},
      {"https://a.example/", "x.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortcutLink(shortcut + c.link + "\r\n", c.name), c.button) << c.link;
  }
  // A shortcut whose address is only blanks gives no button.
  EXPECT_EQ(shortcutLink("[InternetShortcut]\r\nURL=  \r\n", "x.url"), std::nullopt);
}

TEST(ShareTest, TextBecomesAMailtoAddressWithSubjectThenBody) {
  // The shared text has "?", "=" and "&" of its own. Unless they are encoded, the "&" would end
  // the body early and start another mail field.
  EXPECT_EQ(mailtoFor("https://h/fs/t/?a=1&b=2", "Orvandel Connect remote access"),
            "mailto:?subject=Orvandel%20Connect%20remote%20access"
            "&body=https%3A%2F%2Fh%2Ffs%2Ft%2F%3Fa%3D1%26b%3D2");
  // Encoding works on UTF-8 bytes, so one "ä" becomes two escapes. An empty subject still keeps
  // its field.
  EXPECT_EQ(mailtoFor("ä", ""), "mailto:?subject=&body=%C3%A4");
}

TEST(FileUriTest, PathsGoBothWaysAndOtherUrisGiveNone) {
  // The slashes stay as they are, while a space, "%" and "#" are escaped. A bare "#" would start a
  // fragment and cut the path short.
  EXPECT_EQ(fileUri("/tmp/a b/%c#.txt"), "file:///tmp/a%20b/%25c%23.txt");
  EXPECT_EQ(pathOfFileUri("file:///tmp/a%20b/%25c%23.txt"), "/tmp/a b/%c#.txt");
  // The host "localhost" means this machine and is dropped; the next line shows that another host
  // gives no local path.
  EXPECT_EQ(pathOfFileUri("file://localhost/x"), "/x");
  EXPECT_EQ(pathOfFileUri("file://other/x"), std::nullopt);
  EXPECT_EQ(pathOfFileUri("https://a/x"), std::nullopt);
  // An escaped zero byte is refused, since no file path can contain one.
  EXPECT_EQ(pathOfFileUri("file:///a%00b"), std::nullopt);
  EXPECT_EQ(pathOfFileUri("just text"), std::nullopt);
}

TEST(ZoomAtTest, WheelStepsZoomAboutTheContentPointBetweenOneAndEight) {
  ZoomTransform t;
  // Each step multiplies the scale by 1.15, so five give about 2.011, which is within the 0.005
  // allowed around 2.01.
  for (int i = 0; i < 5; ++i) t = zoomAt(t, 100, 50, wheelZoomFactor(-1));
  EXPECT_NEAR(t.scale, std::pow(1.15, 5), 1e-9);
  EXPECT_NEAR(t.scale, 2.01, 0.005);
  // The content point (100, 50) stays where it was on screen.
  EXPECT_NEAR(t.scale * 100 + t.dx, 100, 1e-9);
  EXPECT_NEAR(t.scale * 50 + t.dy, 50, 1e-9);

  // Zooming out from the start changes nothing. From 1.05 one step would go below 1, so the scale
  // stops at 1 and the offsets of 4 are dropped too, which puts the content back in place.
  EXPECT_EQ(zoomAt({}, 10, 10, wheelZoomFactor(1)), ZoomTransform{});
  EXPECT_EQ(zoomAt({1.05, 4, 4}, 10, 10, wheelZoomFactor(1)), ZoomTransform{});

  // 7.5 × 1.15 is 8.625, which is held at 8. A further step at that limit must leave the offsets
  // alone too, or the picture would drift.
  ZoomTransform high = zoomAt({7.5, 0, 0}, 0, 0, wheelZoomFactor(-1));
  EXPECT_DOUBLE_EQ(high.scale, 8);
  EXPECT_EQ(zoomAt(high, 0, 0, wheelZoomFactor(-1)), high);

  // After a pan the fixed point is the content point, not the screen point.
  ZoomTransform panned = zoomAt({2, 30, 0}, 10, 0, 2);
  EXPECT_DOUBLE_EQ(panned.scale, 4);
  // Content point 10 was at 2 × 10 + 30 = 50 on screen. With the new scale of 4 and offset of 10
  // it is at 4 × 10 + 10 = 50 again.
  EXPECT_DOUBLE_EQ(panned.dx, 30 + 2 * 10 * (1 - 2));
  // The slider from 2 to 4 doubles the scale.
  EXPECT_DOUBLE_EQ(zoomAt({2, 0, 0}, 50, 50, 4.0 / 2).scale, 4);
}

// The view is 1920 by 1080. A 4000 by 3000 photo has the ratios 0.48 by width and 0.36 by height,
// and fitting takes the smaller. At 0.48 it is 1440 high and overflows, so it does not count as
// fitting. A 100 by 100 photo is not enlarged by plain fitting but grows to 19.2 by width. The
// automatic mode takes the width when 0.48 / 0.36, about 1.33, is large enough, and fits
// otherwise.
TEST(PhotoScaleTest, FitModesAsTheViewersUseThem) {
  struct Case {
    PhotoFit fit;
    double w, h;
    double scale;
    bool fits;
  };
  const std::vector<Case> cases = {
      {PhotoFit::fit, 4000, 3000, 0.36, true},
      {PhotoFit::width, 4000, 3000, 0.48, false},
      {PhotoFit::height, 4000, 3000, 0.36, true},
      {PhotoFit::automatic, 4000, 3000, 0.48, false},
      {PhotoFit::fit, 100, 100, 1, true},
      {PhotoFit::automatic, 100, 100, 19.2, false},
      {PhotoFit::automatic, 3200, 2000, 0.54, true},  // 0.6 / 0.54 < 1.3: as fit
      {PhotoFit::width, 100, 100, 19.2, false},
  };
  for (const auto& c : cases) {
    double s = photoScale(c.fit, c.w, c.h, 1920, 1080);
    EXPECT_NEAR(s, c.scale, 1e-9) << photoFitName(c.fit) << " " << c.w;
    EXPECT_EQ(photoFits(c.w, c.h, s, 1920, 1080), c.fits) << photoFitName(c.fit) << " " << c.w;
  }
  // Each name must survive the way to a mode and back, so a name stored as text finds its mode
  // again.
  for (auto name : {"auto", "fit", "width", "height"}) {
    EXPECT_EQ(photoFitName(*photoFitNamed(name)), name);
  }
  EXPECT_EQ(photoFitNamed("cover"), std::nullopt);
}

TEST(MediaTimeTest, MinutesBelowAnHourHoursFromOne) {
  using std::chrono::milliseconds;
  // 187,000 ms is 187 s, or 3 × 60 + 7. Part seconds are cut off and not rounded: 3,599,999 ms
  // still reads "59:59", one millisecond before the hours appear. A negative time reads as zero.
  const std::vector<std::pair<long long, std::string>> cases = {
      {0, "00:00"},
      {187'000, "03:07"},
      {3'599'000, "59:59"},
      {3'599'999, "59:59"},
      {3'600'000, "1:00:00"},
      {3'723'000, "1:02:03"},
      {36'000'000, "10:00:00"},
      {-5, "00:00"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(formatMediaTime(milliseconds(ms)), text) << ms;
}

TEST(ArchiveRulesTest, SizesNamesAndWhatCountsAsAnArchive) {
  // The unit is chosen before rounding: one byte below a megabyte is 1023.999 KB, printed as
  // "1024.0 KB". Gigabytes carry two decimals and are the largest unit, so 5 × 1024 of them read
  // "5120.00 GB".
  const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1024 * 1024 - 1, "1024.0 KB"},
      {1024 * 1024, "1.0 MB"},
      {1024ull * 1024 * 1024 - 1, "1024.0 MB"},
      {1024ull * 1024 * 1024, "1.00 GB"},
      {5ull * 1024 * 1024 * 1024 * 1024, "5120.00 GB"},
  };
  for (const auto& [n, text] : sizes) EXPECT_EQ(formatArchiveSize(n), text) << n;

  // Letter case and folders in front make no difference.
  for (auto name : {"a.zip", "a.TGZ", "x/a.Tar.Xz", "a.tar", "a.tar.gz", "a.tar.bz2", "a.tbz",
                    "a.tbz2", "a.txz"}) {
    EXPECT_TRUE(isArchiveFile(name)) << name;
  }
  // A lone ".gz", ".bz2" or ".xz" is not taken for an archive without ".tar" before it, and "tar"
  // without its dot is no suffix.
  for (auto name : {"a.gz", "a.bz2", "a.xz", "a.zipx", "tar", ""}) {
    EXPECT_FALSE(isArchiveFile(name)) << name;
  }

  // Both kinds of slash separate folders, and only the last part is kept. A result that is empty,
  // "." or ".." becomes "file", so an entry can't name a folder or its parent.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"a/b/c.txt", "c.txt"}, {"a\\b\\c.txt", "c.txt"},
      {"./././x", "x"},       {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {"dir/", "file"},       {"..", "file"},
      {"a/..", "file"},       {".", "file"},
      {"", "file"},
  };
  for (const auto& [entry, file] : names) EXPECT_EQ(extractedFileName(entry), file) << entry;
}

// Folders are derived from the entries' names, so "a/b/c.txt" alone yields "a" at the top.
// Backslashes and leading "./" parts are normalised for the comparison, but a listed file keeps
// its original name, by which the archive knows it. The expected order differs: folders put "B"
// before "a", while files ignore case.
TEST(ArchiveLevelTest, FoldersAndFilesOfEachLevel) {
  auto file = [](std::string name, std::uint64_t size = 1) {
    return ArchiveEntry{.name = std::move(name), .size = size, .isFile = true};
  };
  auto dir = [](std::string name) {
    return ArchiveEntry{.name = std::move(name), .isFile = false};
  };
  struct Case {
    std::vector<ArchiveEntry> entries;
    std::string prefix;
    std::vector<std::string> folders;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {{file("a/b/c.txt")}, "", {"a"}, {}},
      {{file("a/b/c.txt")}, "a/", {"b"}, {}},
      {{file("a/b/c.txt")}, "a/b/", {}, {"a/b/c.txt"}},
      {{file("a\\b\\c.txt")}, "a/", {"b"}, {}},
      {{file("a\\b\\c.txt")}, "a/b/", {}, {"a\\b\\c.txt"}},
      {{file("./x.txt"), file("././y/z")}, "", {"y"}, {"./x.txt"}},
      {{dir("a/"), dir("B/"), file("a/1"), file("B/2")}, "", {"B", "a"}, {}},
      {{file("B.txt"), file("a.txt")}, "", {}, {"a.txt", "B.txt"}},
      {{dir("d")}, "", {}, {}},
      {{dir("d/"), file("d/")}, "", {"d"}, {}},
      {{file("/abs"), file("//x/y")}, "", {}, {}},
  };
  for (const auto& c : cases) {
    ArchiveLevel level = archiveLevel(c.entries, c.prefix);
    // The failure message reads the first entry, so each case needs at least one.
    EXPECT_EQ(level.folders, c.folders) << c.prefix << " " << c.entries.front().name;
    std::vector<std::string> files;
    for (const auto& f : level.files) files.push_back(f.name);
    EXPECT_EQ(files, c.files) << c.prefix << " " << c.entries.front().name;
  }
}

// prefixUp shortens its argument in place and answers whether it moved. "a/b/" becomes "a/" and
// then the empty top level, where the next call answers false and ends the loop.
TEST(ArchiveLevelTest, BackGoesUpOneFolderAtATime) {
  std::string prefix = "a/b/";
  std::vector<std::string> seen;
  while (prefixUp(prefix)) seen.push_back(prefix);
  EXPECT_EQ(seen, (std::vector<std::string>{"a/", ""}));
  prefix = "a//b/";
  EXPECT_TRUE(prefixUp(prefix));
  // A doubled slash counts as one step, so going back does not stop at a folder without a name.
  EXPECT_EQ(prefix, "a/");
}

}  // namespace
}  // namespace app
