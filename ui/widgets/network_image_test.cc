/*
 * Drives network images through a loader whose answers the test releases by hand, so the states
 * before, between and after replies can be checked one at a time. Each load records its request
 * and parks on a completer, with equal indexes in the two lists belonging to the same load. A test
 * completes an answer, pumps to let the result reach the tree, then reads the props of the image
 * node.
 */
#include "ui/widgets/network_image.h"

#include <gtest/gtest.h>

#include "ui/loop/future.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/text.h"

namespace ui {
namespace {

// Answers each load when the test says so.
class HeldLoader : public NetworkImageLoader {
 public:
  // The completer stored in the list and the local one share a future, so completing answers[i]
  // resumes load i.
  Task<SharedBytes> load(std::string url, Headers headers) override {
    asked.push_back({url, headers});
    Completer<SharedBytes> answer;
    answers.push_back(answer);
    co_return co_await answer.future();
  }
  std::vector<std::pair<std::string, Headers>> asked;
  std::vector<Completer<SharedBytes>> answers;
};

// Three equal bytes, so buffer(1) holds 1, 1, 1; nothing here decodes them.
SharedBytes buffer(std::uint8_t b) { return std::make_shared<const Bytes>(Bytes{b, b, b}); }

WidgetPtr image(std::string url) {
  return Image({.source = ImageSource::network,
                .location = std::move(url),
                .headers = {{"Authorization", "Basic eA=="}},
                .width = 40,
                .placeholder = Text("waiting"),
                .error = Text("broken")});
}

class NetworkImageTest : public ::testing::Test {
 protected:
  const render::Node& shown() { return tester.node(tester.kind("image")); }
  // Neither bytes nor a failure has arrived: success would change source to "bytes", and failure
  // would set "failed" while source stays "network".
  bool loading() {
    return shown().props.getString("source") == "network" && !shown().props.getBool("failed");
  }

  WidgetTester tester;
  std::shared_ptr<HeldLoader> loader = std::make_shared<HeldLoader>();
};

TEST_F(NetworkImageTest, ShowsThePlaceholderUntilTheBytesArrive) {
  tester.pumpWidget(NetworkImages(loader, image("https://h/a.png")));
  EXPECT_TRUE(loading());
  EXPECT_EQ(shown().props.getDouble("width"), 40);
  ASSERT_EQ(loader->asked.size(), 1u);
  EXPECT_EQ(loader->asked[0].first, "https://h/a.png");
  EXPECT_EQ(loader->asked[0].second, (NetworkImageLoader::Headers{{"Authorization", "Basic eA=="}}));

  SharedBytes a = buffer(1);
  loader->answers[0].complete(a);
  tester.pump();
  EXPECT_EQ(shown().props.getString("source"), "bytes");
  // Compares shared pointers, so this expects the very buffer the loader gave, not an equal copy.
  EXPECT_EQ(shown().props.find("bytes")->sharedBytes(), a);
  EXPECT_TRUE(tester.exists(tester.text("waiting")));  // the places stay; the renderer picks

  // Built again with the same address: nothing fetched again, nothing sent.
  std::uint64_t frame = tester.lastUpdate().frame;
  // A new widget, but its location and headers compare equal and the loader pointer is the same,
  // so neither path to a fetch is taken.
  tester.pumpWidget(NetworkImages(loader, image("https://h/a.png")));
  EXPECT_EQ(loader->asked.size(), 1u);
  EXPECT_EQ(tester.lastUpdate().frame, frame);
}

TEST_F(NetworkImageTest, AFailedFetchOrNoLoaderShowsTheErrorChild) {
  tester.pumpWidget(NetworkImages(loader, image("https://h/a.png")));
  // The error is rethrown at the co_await in load, which leaves the bytes null and so marks the
  // image failed.
  loader->answers[0].completeError(std::make_exception_ptr(std::runtime_error("404")));
  tester.pump();
  EXPECT_TRUE(shown().props.getBool("failed"));

  WidgetTester bare;
  // With no loader scope above, the failure is set before the first build, so no pump is needed.
  bare.pumpWidget(image("https://h/a.png"));
  EXPECT_TRUE(bare.node(bare.kind("image")).props.getBool("failed"));
}

TEST_F(NetworkImageTest, OnlyTheLatestAddressIsShownAndNothingAfterItsGone) {
  tester.pumpWidget(NetworkImages(loader, image("https://h/a.png")));
  tester.pumpWidget(NetworkImages(loader, image("https://h/b.png")));
  ASSERT_EQ(loader->asked.size(), 2u);
  loader->answers[0].complete(buffer(1));  // the old address answers late
  tester.pump();
  // The second address replaced the token, so answer 0 neither supplies bytes nor marks a failure.
  EXPECT_TRUE(loading());
  SharedBytes b = buffer(2);
  loader->answers[1].complete(b);
  tester.pump();
  EXPECT_EQ(shown().props.find("bytes")->sharedBytes(), b);

  tester.pumpWidget(NetworkImages(loader, image("https://h/c.png")));
  tester.pumpWidget(NetworkImages(loader, Text("elsewhere")));
  // Index 2 is c.png, after a.png at 0 and b.png at 1. Its widget is already gone, so the late
  // answer must end without reaching the state.
  loader->answers[2].complete(buffer(3));
  tester.pump();
  EXPECT_FALSE(tester.exists(tester.kind("image")));
}

}  // namespace
}  // namespace ui
