#pragma once

// The platform's standard message codec, byte for byte, and the envelopes that method and
// event channels wrap around it. Decoding checks every length against the input and throws
// CodecError on anything malformed.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "ui/channels/channel_errors.h"
#include "ui/channels/value.h"

namespace ui {

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MethodCall {
  std::string method;
  Value args;
};

using ByteView = std::span<const std::uint8_t>;

Bytes encodeMessage(const Value& value);
Value decodeMessage(ByteView message);

Bytes encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(ByteView message);

Bytes encodeSuccessEnvelope(const Value& result);
Bytes encodeErrorEnvelope(const PlatformException& error);
// The result of a success envelope; throws the PlatformException of an error envelope.
Value decodeEnvelope(ByteView envelope);

}  // namespace ui
