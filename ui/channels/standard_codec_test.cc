/*
 * Checks the codec from three sides: exact bytes for small values, round trips for nested and
 * large ones, and CodecError for truncated, malformed or random input. everyKind() supplies one
 * broad value that the round-trip, envelope and mutation tests share, and errorOf() turns the
 * exception thrown for an error envelope back into an object to inspect. Everything happens in
 * memory on one thread, and the tests keep no state between them, so their order does not matter.
 */
#include "ui/channels/standard_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace ui {
namespace {

using ::testing::ElementsAreArray;

Value everyKind() {
  // 65536 is the first size that needs the five-byte form, so the big string and the blob both
  // take that path inside a larger message.
  std::string big(64 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  Bytes blob(64 * 1024);
  // The cast wraps at 256, and since 7 is odd the pattern runs through all 256 byte values, zeros
  // and high bytes included.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
  return Map{
      {"null", nullptr},
      {"true", true},
      {"false", false},
      {"int32", -2673},
      {"int64", std::numeric_limits<std::int64_t>::min()},
      {"int64 max", std::numeric_limits<std::int64_t>::max()},
      {"double", 2673.0},
      {"tiny", 5e-324},
      {"infinity", -std::numeric_limits<double>::infinity()},
      {"utf8", "Привет, мир ✓"},
      {"empty", ""},
      {"big string", big},
      {"big bytes", blob},
      {"list", List{1, 2.5, "x", List{}, Map{}, Bytes{}}},
      {2673, "int key"},
      {2673.0, "double key"},
      {"nested", Map{{"a", List{Map{{"b", List{nullptr, true}}}}}}},
  };
}

// Hands the exception back by value so that a test can check its fields after the catch block has
// ended.
PlatformException errorOf(ByteView envelope) {
  try {
    Value result = decodeEnvelope(envelope);
    ADD_FAILURE() << "decoded " << result << " from an error envelope";
  } catch (const PlatformException& e) {
    return e;
  }
  // Reached only after ADD_FAILURE, which records the failure without leaving the function.
  return PlatformException("none");
}

TEST(StandardCodecTest, WritesThePlatformWireForm) {
  struct Case {
    Value value;
    Bytes wire;
  };
  // Numbers are little-endian: 2673 is 0x0a71 and becomes 71 0a 00 00. An integer outside 32 bits,
  // such as 1 << 31, switches to type 4 with eight bytes. A double starts at a multiple of eight
  // counted from the start of the message: alone it has seven zeros after its type byte, but in
  // the one-element list, where the type byte sits at offset 2, only five.
  const Case cases[] = {
      {nullptr, {0}},
      {true, {1}},
      {false, {2}},
      {2673, {3, 0x71, 0x0a, 0, 0}},
      {-1, {3, 0xff, 0xff, 0xff, 0xff}},
      {std::numeric_limits<std::int32_t>::min(), {3, 0, 0, 0, 0x80}},
      {std::int64_t{1} << 31, {4, 0, 0, 0, 0x80, 0, 0, 0, 0}},
      {2673.0, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe2, 0xa4, 0x40}},
      {List{-0.5}, {12, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe0, 0xbf}},
      {"hi", {7, 2, 'h', 'i'}},
      {Bytes{1, 2}, {8, 2, 1, 2}},
      {List{1, true}, {12, 2, 3, 1, 0, 0, 0, 1}},
      {Map{{"a", nullptr}, {"b", false}}, {13, 2, 7, 1, 'a', 0, 7, 1, 'b', 2}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(encodeMessage(c.value), ElementsAreArray(c.wire)) << c.value;
    // Decoding the literal bytes, not the encoder's output, keeps a mistake shared by both
    // directions from cancelling out.
    EXPECT_EQ(decodeMessage(c.wire), c.value) << c.value;
  }
}

TEST(StandardCodecTest, SizesUseOneThreeOrFiveBytes) {
  struct Case {
    std::size_t size;
    Bytes header;
  };
  // A first byte up to 253 is the size itself. 254 announces two more bytes and 255 four, low byte
  // first, so 254 already needs three bytes and 65536 is written as 255, 0, 0, 1, 0.
  const Case cases[] = {
      {0, {0}},
      {253, {253}},
      {254, {254, 254, 0}},
      {65535, {254, 0xff, 0xff}},
      {65536, {255, 0, 0, 1, 0}},
  };
  // Each element here takes exactly one byte on the wire (a character, a raw byte, or the lone
  // type byte of true), so the message length follows from the element count.
  const std::function<Value(std::size_t)> makers[] = {
      [](std::size_t n) { return Value(std::string(n, 'x')); },
      [](std::size_t n) { return Value(Bytes(n, 0x5a)); },
      [](std::size_t n) { return Value(List(n, true)); },
  };
  for (const auto& make : makers) {
    for (const auto& c : cases) {
      Value value = make(c.size);
      Bytes wire = encodeMessage(value);
      // One type byte, the size, then the contents: 254 elements give 1 + 3 + 254 = 258 bytes. It
      // is an ASSERT because the comparison below reads the header out of wire and needs it to be
      // that long.
      ASSERT_EQ(wire.size(), 1 + c.header.size() + c.size)
          << kindName(value.kind()) << " " << c.size;
      EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), wire.begin() + 1))
          << kindName(value.kind()) << " " << c.size;
      EXPECT_EQ(decodeMessage(wire), value) << kindName(value.kind()) << " " << c.size;
    }
  }
}

TEST(StandardCodecTest, EveryKindRoundTripsNested) {
  const Value value = everyKind();
  const Value decoded = decodeMessage(encodeMessage(value));
  EXPECT_EQ(decoded, value);
  // The keys 2673 and 2673.0 differ in kind, so both entries must survive, each with its own
  // value.
  EXPECT_TRUE(decoded.find(2673)->isString());
  EXPECT_EQ(*decoded.find(2673.0), Value("double key"));
  // NaN equals nothing, and -0.0 equals 0.0, so comparing values could not show that either came
  // through; isnan and signbit can.
  EXPECT_TRUE(std::isnan(decodeMessage(encodeMessage(std::nan(""))).asDouble()));
  EXPECT_TRUE(std::signbit(decodeMessage(encodeMessage(-0.0)).asDouble()));
}

TEST(StandardCodecTest, MethodCallCarriesNameAndArguments) {
  const Value args = Map{{"config", "{}"}, {"port", 1080}, {"lan", nullptr}};
  MethodCall call = decodeMethodCall(encodeMethodCall({"startSelfServer", args}));
  EXPECT_EQ(call.method, "startSelfServer");
  EXPECT_EQ(call.args, args);
  // Empty braces make a null Value, so a call without arguments still carries an explicit null.
  EXPECT_TRUE(decodeMethodCall(encodeMethodCall({"stopVpn", {}})).args.isNull());
}

TEST(StandardCodecTest, EnvelopesCarryResultsAndErrorsIntact) {
  EXPECT_EQ(decodeEnvelope(encodeSuccessEnvelope(everyKind())), everyKind());
  // The leading 0 marks success and counts towards the alignment: the type byte is now at offset
  // 1, so six zeros of padding follow it instead of seven.
  EXPECT_THAT(
      encodeSuccessEnvelope(2673.0),
      ElementsAreArray<std::uint8_t>({0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe2, 0xa4, 0x40}));

  const Value details = Map{{"reply", "ERR\nport_busy"}, {"attempt", 2}};
  PlatformException error =
      errorOf(encodeErrorEnvelope(PlatformException("start_failed", "port busy", details)));
  EXPECT_EQ(error.code, "start_failed");
  EXPECT_EQ(error.message, "port busy");
  EXPECT_EQ(error.details, details);

  // The other side may leave the message out.
  error = errorOf(Bytes{1, 7, 4, 'c', 'o', 'd', 'e', 0, 0});
  // The bytes are the error marker 1, the four-character string "code", and a null each for
  // message and details. The null message comes out as an empty string.
  EXPECT_EQ(error.code, "code");
  EXPECT_EQ(error.message, "");
  EXPECT_TRUE(error.details.isNull());
}

TEST(StandardCodecTest, EveryTruncationThrows) {
  // Mixes the parts that can be cut in the middle: padding, eight-byte numbers, nested counts and
  // a two-byte size, since 300 is written as 254, 0x2c, 1.
  const Value value = Map{{"d", 1.5},
                          {"l", List{std::int64_t{1} << 40, "text", Bytes{1, 2, 3}}},
                          {"m", Map{{"s", std::string(300, 's')}}}};
  const Bytes message = encodeMessage(value);
  const Bytes call = encodeMethodCall({"startVpn", value});
  const Bytes error = encodeErrorEnvelope(PlatformException("no_helper", "down", value));
  // Covers every strict prefix, from the empty message to the one lacking only its last byte.
  for (std::size_t n = 0; n < message.size(); ++n) {
    EXPECT_THROW(decodeMessage(ByteView(message).first(n)), CodecError) << n;
  }
  for (std::size_t n = 0; n < call.size(); ++n) {
    EXPECT_THROW(decodeMethodCall(ByteView(call).first(n)), CodecError) << n;
  }
  for (std::size_t n = 0; n < error.size(); ++n) {
    // Naming CodecError matters here: a prefix taken for a complete error envelope would throw
    // PlatformException and fail the test.
    EXPECT_THROW(decodeEnvelope(ByteView(error).first(n)), CodecError) << n;
  }
}

TEST(StandardCodecTest, MalformedInputThrows) {
  Bytes deep;
  // Every level is a well-formed list of one element and the final null closes the innermost, so
  // the depth alone is what has to be refused, by an exception and not by exhausting the stack.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {12, 1});
  deep.push_back(0);
  const std::pair<const char*, Bytes> messages[] = {
      {"unknown type", {5}},
      {"typed list the core does not use", {9, 0}},
      {"type beyond the table", {0xff}},
      {"trailing bytes", {0, 0}},
      {"string longer than the message", {7, 254, 0xff, 0xff, 'a'}},
      {"list count far beyond the message", {12, 255, 0xff, 0xff, 0xff, 0xff, 0}},
      {"map missing its last value", {13, 1, 7, 1, 'k'}},
      {"nesting without end", deep},
  };
  for (const auto& [what, bytes] : messages) {
    EXPECT_THROW(decodeMessage(bytes), CodecError) << what;
  }
  // An int 1 stands where the name belongs, followed by valid null arguments, so the kind of the
  // name is the only thing wrong.
  EXPECT_THROW(decodeMethodCall(Bytes{3, 1, 0, 0, 0, 0}), CodecError) << "name not a string";
  EXPECT_THROW(decodeEnvelope(Bytes{2, 0}), CodecError) << "unknown envelope";
  EXPECT_THROW(decodeEnvelope(Bytes{1, 3, 1, 0, 0, 0, 0, 0}), CodecError) << "code not a string";
  EXPECT_THROW(decodeEnvelope(Bytes{0, 0, 0}), CodecError) << "trailing bytes";
}

TEST(StandardCodecTest, RandomAndMutatedInputDecodesOrThrowsCodecError) {
  // The fixed seed makes a failing input come back on the next run.
  std::mt19937 random(2673);
  const Bytes valid = encodeMessage(everyKind());
  // Either outcome is accepted. An exception of another type escapes the lambda and fails the
  // test.
  auto decodeOrCodecError = [](const Bytes& bytes) {
    try {
      (void)decodeMessage(bytes);
    } catch (const CodecError&) {
    }
  };
  for (int round = 0; round < 2000; ++round) {
    Bytes noise(random() % 64);
    // Values 0 to 15 cover the type bytes in use, up to 13 for a map, and double as small sizes,
    // so noise gets further than the first byte more often.
    for (auto& b : noise) b = static_cast<std::uint8_t>(random() % 16);  // mostly type bytes
    decodeOrCodecError(noise);
  }
  for (int round = 0; round < 200; ++round) {
    // Keeps 256 to 767 bytes of a message that holds over 128 KiB, so the end iterator stays in
    // range.
    Bytes mutated(valid.begin(), valid.begin() + 256 + random() % 512);
    for (int flips = 0; flips < 4; ++flips) mutated[random() % mutated.size()] = random() % 256;
    decodeOrCodecError(mutated);
  }
}

}  // namespace
}  // namespace ui
