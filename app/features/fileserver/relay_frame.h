#pragma once

// The relay frame: one binary WebSocket (or data-channel) message of a type byte, a 32-bit
// big-endian request id and the payload. The relay agent and the peer bridge both speak it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

enum class RelayFrameType : std::uint8_t {
  requestHead = 1,
  requestBody = 2,
  requestEnd = 3,
  responseHead = 4,
  responseBody = 5,
  responseEnd = 6,
  failure = 7,
  wake = 9,
  p2pSignal = 10,
};

inline constexpr std::size_t kRelayFrameHeader = 5;

struct RelayFrame {
  // Kept as the byte that came: types this side does not handle are ignored, not refused.
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  std::string_view payload;
};

std::string encodeRelayFrame(RelayFrameType type, std::uint32_t id, std::string_view payload = {});
// Nothing for a message shorter than the header.
std::optional<RelayFrame> decodeRelayFrame(std::string_view message);

}  // namespace app
