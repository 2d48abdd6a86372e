/*
 * Runs the loader and a real HttpClient against a loopback server whose images have the size their
 * path names. Each load ends as a length or a failure text, and the number of requests the server
 * received tells a fetch from a cache hit.
 */
#include "platform/http/image_loader.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_http_server.h"

namespace platform::http {
namespace {

using test_support::CannedReply;
using test_support::LoopbackHttpServer;
using test_support::ReceivedRequest;

class ImageLoaderTest : public ::testing::Test {
 protected:
  ImageLoaderTest() {
    server.setHandler([](const ReceivedRequest& r) {
      CannedReply reply{.headers = {{"Content-Type", "image/png"}}};
      // For "/img600" the part after the first four characters is "600", which gives a body of 600
      // bytes.
      if (r.target == "/missing.png") reply.status = 404;
      // Each image is as long as the number in its name.
      else if (r.target.rfind("/img", 0) == 0) reply.body.assign(std::stoul(r.target.substr(4)), 'p');
      return reply;
    });
  }

  std::shared_ptr<HttpImageLoader> loader(std::uint64_t maxBytes, std::uint64_t cacheBytes) {
    // Made shared because load() calls shared_from_this().
    return std::make_shared<HttpImageLoader>(
        client, HttpImageLoader::Options{.maxBytes = maxBytes, .cacheBytes = cacheBytes});
  }
  std::string url(const std::string& path) { return server.baseUrl() + path; }

  // The image's length, or what the failure was.
  std::variant<std::size_t, std::string> load(HttpImageLoader& images, const std::string& path,
                                              ui::NetworkImageLoader::Headers headers = {}) {
    auto future = ui::start(images.load(url(path), std::move(headers)));
    EXPECT_TRUE(loop.runUntil([&] { return future.isCompleted(); }));
    try {
      // Getting the result rethrows what the load failed with. The size limit's exception is
      // caught first, as the general handler would otherwise turn it into its message.
      return future.await_resume()->size();
    } catch (const HttpTooLargeException&) {
      return std::string("too large");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }
  std::size_t fetched() const { return server.requests().size(); }

  ui::Loop loop{ui::LoopClock::virtualTime};
  LoopbackHttpServer server{std::nullopt};
  HttpClient client;
};

TEST_F(ImageLoaderTest, SendsTheHeadersAndRefusesWhatIsTooLargeOrMissing) {
  // The limit itself still passes: 1000 bytes load and 1001 fail.
  auto images = loader(1000, 10000);
  EXPECT_EQ(load(*images, "/img1000", {{"Authorization", "Basic eA=="}}),
            (std::variant<std::size_t, std::string>(std::size_t(1000))));
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Basic eA==");
  EXPECT_EQ(load(*images, "/img1001"), (std::variant<std::size_t, std::string>("too large")));
  EXPECT_EQ(load(*images, "/missing.png"),
            (std::variant<std::size_t, std::string>("the image's server answered 404")));
  // Failures are not kept: a second try asks again.
  EXPECT_EQ(load(*images, "/img1001"), (std::variant<std::size_t, std::string>("too large")));
  // One request for the image that fits, two for the one too large and one for the missing one.
  EXPECT_EQ(fetched(), 4u);
}

TEST_F(ImageLoaderTest, KeepsRecentImagesWithinItsCacheAndSharesFetchesInFlight) {
  auto images = loader(1000, 1000);
  // Both loads start before the loop is run to completion, so the second finds the first one's
  // fetch still in flight.
  auto first = ui::start(images->load(url("/img600"), {}));
  auto second = ui::start(images->load(url("/img600"), {}));
  ASSERT_TRUE(loop.runUntil([&] { return first.isCompleted() && second.isCompleted(); }));
  EXPECT_EQ(fetched(), 1u);
  // Compares the shared pointers, not the bytes.
  EXPECT_EQ(first.await_resume(), second.await_resume()) << "one buffer for both";

  load(*images, "/img600");
  EXPECT_EQ(fetched(), 1u) << "from the cache";
  // This image brings the cache to 1200 of 1000 bytes, so the one without headers is dropped here
  // already. The 500 that follow make 1100 and drop this one as well.
  load(*images, "/img600", {{"Authorization", "other"}});
  EXPECT_EQ(fetched(), 2u) << "other headers, another image";

  load(*images, "/img500");  // 600 + 600 + 500 exceed the cache: the oldest go
  load(*images, "/img500");
  EXPECT_EQ(fetched(), 3u);
  // Only the 500 bytes are left in the cache, so this has to be fetched again.
  load(*images, "/img600");
  EXPECT_EQ(fetched(), 4u);
}

}  // namespace
}  // namespace platform::http
