#include "app/features/fileserver/relay_frame.h"

namespace app {

std::string encodeRelayFrame(RelayFrameType type, std::uint32_t id, std::string_view payload) {
  std::string message;
  message.reserve(kRelayFrameHeader + payload.size());
  message.push_back(static_cast<char>(type));
  for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<char>(id >> shift));
  message.append(payload);
  return message;
}

std::optional<RelayFrame> decodeRelayFrame(std::string_view message) {
  if (message.size() < kRelayFrameHeader) return std::nullopt;
  RelayFrame frame;
  frame.type = static_cast<std::uint8_t>(message[0]);
  for (std::size_t i = 1; i < kRelayFrameHeader; ++i) {
    frame.id = (frame.id << 8) | static_cast<std::uint8_t>(message[i]);
  }
  frame.payload = message.substr(kRelayFrameHeader);
  return frame;
}

}  // namespace app
