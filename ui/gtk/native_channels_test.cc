/*
 * Checks what NativeMethodChannel::invoke does with answers, using a messenger that delivers
 * nothing. It decodes the outgoing call and holds the reply callback, which the table case then
 * fires by hand with an encoded answer. The other case checks that an empty result handler leaves
 * no callback to hold.
 */
#include "ui/gtk/native_channels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/channels/channel_errors.h"

namespace {

// Keeps the reply callback of the last message, so that a case can answer it later.
class HeldReplyMessenger final : public ui::BinaryMessenger {
 public:
  void send(const std::string& channel, ui::Bytes message, Reply onReply) override {
    this->channel = channel;
    call = ui::decodeMethodCall(message);
    reply = std::move(onReply);
  }
  void setMessageHandler(const std::string&, MessageHandler) override {}

  std::string channel;
  ui::MethodCall call;
  Reply reply;
};

struct AnswerCase {
  const char* name;
  ui::Bytes answer;
  // A ui::Value() here is an engaged optional holding a null value, so the "null result" row
  // differs from the nullopt rows.
  std::optional<ui::Value> expected;  // nullopt: the handler sees null
};

TEST(NativeMethodChannel, AnswersReachTheResultHandlerAsValuesOrNull) {
  const AnswerCase cases[] = {
      {"true", ui::encodeSuccessEnvelope(ui::Value(true)), ui::Value(true)},
      {"null result", ui::encodeSuccessEnvelope(ui::Value()), ui::Value()},
      {"error", ui::encodeErrorEnvelope(ui::PlatformException("busy", "no")), std::nullopt},
      {"not implemented", {}, std::nullopt},
      {"garbage", {0x7f, 0x01}, std::nullopt},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    HeldReplyMessenger messenger;
    ui::gtk::NativeMethodChannel channel(messenger, "skelvan/tray");
    int calls = 0;
    // Set only when the handler gets a non-null pointer; staying nullopt therefore records that it
    // saw null.
    std::optional<ui::Value> seen;
    channel.invoke("recordToggle", ui::Value(ui::Map{{ui::Value("clientId"), ui::Value("A")}}),
                   [&](const ui::Value* result) {
                     ++calls;
                     if (result) seen = *result;
                   });
    EXPECT_EQ(messenger.channel, "skelvan/tray");
    EXPECT_EQ(messenger.call.method, "recordToggle");
    ASSERT_TRUE(messenger.reply);
    EXPECT_EQ(calls, 0) << "nothing before the answer";
    messenger.reply(c.answer);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(NativeMethodChannel, WithoutAResultHandlerNoAnswerIsAwaited) {
  HeldReplyMessenger messenger;
  // The third argument selects the overload with a result handler, here an empty one.
  ui::gtk::NativeMethodChannel(messenger, "skelvan/tray").invoke("toggle", ui::Value(), {});
  EXPECT_EQ(messenger.call.method, "toggle");
  EXPECT_FALSE(messenger.reply);
}

}  // namespace
