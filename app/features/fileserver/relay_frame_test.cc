// The relay frame's layout, and what the agent does with frames that are not what they should
// be: each is ignored or ends only its own request.

#include "app/features/fileserver/relay_frame.h"

#include <gtest/gtest.h>

#include <random>

#include "app/features/fileserver/relay_agent.h"
#include "tests/support/loopback_http_server.h"
#include "ui/loop/loop.h"

namespace app {
namespace {

TEST(RelayFrameTest, TypeThenBigEndianIdThenPayload) {
  auto bytes = encodeRelayFrame(RelayFrameType::responseBody, 258, "xy");
  EXPECT_EQ(bytes, std::string("\x05\x00\x00\x01\x02xy", 7));
  auto frame = decodeRelayFrame(bytes);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->type, 5);
  EXPECT_EQ(frame->id, 258u);
  EXPECT_EQ(frame->payload, "xy");

  auto highest = decodeRelayFrame(encodeRelayFrame(RelayFrameType::requestEnd, 0xFFFFFFFFu));
  ASSERT_TRUE(highest);
  EXPECT_EQ(highest->id, 0xFFFFFFFFu);
  EXPECT_TRUE(highest->payload.empty());
  EXPECT_FALSE(decodeRelayFrame(std::string("\x01\x00\x00\x00", 4)));
  EXPECT_FALSE(decodeRelayFrame(""));
}

std::string frame(std::uint8_t type, std::uint32_t id, std::string_view payload = {}) {
  return encodeRelayFrame(static_cast<RelayFrameType>(type), id, payload);
}

class RelayFrameReaderTest : public ::testing::Test {
 protected:
  RelayFrameReaderTest() {
    RelayAgentConfig config;
    config.deviceId = "d1";
    config.token = "tok";
    config.localPort = test_support::refusingLoopbackPort();
    config.onWake = [this] { ++wakes_; };
    config.onP2pSignal = [this](const boost::json::object&) { ++signals_; };
    agent_ = std::make_unique<RemoteAccessAgent>(std::move(config));
  }

  ui::Loop loop_{ui::LoopClock::virtualTime};
  std::unique_ptr<RemoteAccessAgent> agent_;
  int wakes_ = 0;
  int signals_ = 0;
};

TEST_F(RelayFrameReaderTest, MalformedFramesChangeNothingButTheLastMessageTime) {
  struct Case {
    const char* what;
    bool binary;
    std::string message;
  };
  const Case cases[] = {
      {"4 bytes", true, std::string("\x01\x00\x00\x00", 4)},
      {"empty", true, ""},
      {"a text message that is a valid head", false, frame(1, 1, R"({"method":"GET"})")},
      {"a body piece for an unknown id", true, frame(2, 7, "abc")},
      {"an end for an unknown id", true, frame(3, 7)},
      {"a head that is not JSON", true, frame(1, 8, "{nope")},
      {"a head that is a JSON list", true, frame(1, 9, "[1,2]")},
      {"a head that is not UTF-8", true, frame(1, 10, "\"\xff\xfe\"")},
      {"type 8", true, frame(8, 1, "x")},
      {"type 11", true, frame(11, 1, "x")},
      {"type 255", true, frame(255, 1, "x")},
      {"responses sent to the agent", true, frame(4, 1, R"({"status":200})")},
      {"a wake naming this device", true, frame(9, 0, "d1")},
      {"a signal that is not an object", true, frame(10, 0, "\"text\"")},
  };
  for (const auto& c : cases) {
    loop_.pump(std::chrono::seconds(1));
    auto before = loop_.now();
    agent_->handleMessage(c.binary, c.message);
    EXPECT_EQ(agent_->pendingRequests(), 0u) << c.what;
    EXPECT_EQ(agent_->lastMessageAt(), before) << c.what;
  }
  EXPECT_EQ(wakes_, 0);
  EXPECT_EQ(signals_, 0);

  agent_->handleMessage(true, frame(9, 0, "d2"));
  agent_->handleMessage(true, frame(10, 0, R"({"kind":"offer"})"));
  EXPECT_EQ(wakes_, 1);
  EXPECT_EQ(signals_, 1);
}

TEST_F(RelayFrameReaderTest, HeadsWithoutEndAreBoundedAndTheOldestGiveWay) {
  for (std::uint32_t id = 1; id <= 10000; ++id) {
    agent_->handleMessage(true, frame(1, id, R"({"method":"PUT","path":"/a"})"));
  }
  EXPECT_EQ(agent_->pendingRequests(), 256u);
  // The newest heads are the ones kept: a body piece for one of them is taken.
  agent_->handleMessage(true, frame(2, 10000, "abc"));
  agent_->handleMessage(true, frame(3, 10000));
  EXPECT_EQ(agent_->pendingRequests(), 255u);
  agent_->handleMessage(true, frame(3, 1));
  EXPECT_EQ(agent_->pendingRequests(), 255u);
  loop_.runUntil([] { return false; }, std::chrono::milliseconds(200));
}

// Random messages, and random mutations of valid ones, never bring the reader down.
TEST_F(RelayFrameReaderTest, FuzzedMessages) {
  std::mt19937 random(20261218);
  const std::string seeds[] = {
      frame(1, 1, R"({"method":"GET","path":"/","headers":{"a":"b"},"prefix":"/fs/t/"})"),
      frame(2, 1, "body"), frame(3, 1), frame(9, 0, "d2"), frame(10, 0, R"({"a":1})")};
  for (int round = 0; round < 20000; ++round) {
    std::string message;
    if (round % 2 == 0) {
      message = seeds[random() % std::size(seeds)];
      int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips && !message.empty(); ++i) {
        message[random() % message.size()] = static_cast<char>(random());
      }
      if (random() % 4 == 0) message.resize(random() % (message.size() + 1));
    } else {
      message.resize(random() % 64);
      for (auto& byte : message) byte = static_cast<char>(random());
      if (!message.empty()) message[0] = static_cast<char>(random() % 12);
    }
    agent_->handleMessage(random() % 8 != 0, message);
  }
  EXPECT_LE(agent_->pendingRequests(), 256u);
  loop_.runUntil([] { return false; }, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace app
