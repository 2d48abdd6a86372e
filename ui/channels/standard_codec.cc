#include "ui/channels/standard_codec.h"

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace ui {

namespace {

enum Type : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kList = 12,
  kMap = 13,
};

enum Envelope : std::uint8_t { kSuccess = 0, kError = 1 };

// Far deeper than any real message; keeps hostile input from exhausting the stack.
constexpr std::size_t kMaxDepth = 256;

// The wire is little-endian; so is every machine this runs on, which lets numbers move whole.
static_assert(std::endian::native == std::endian::little);

// glibc hands the top of the heap back as soon as 128 kB lie free there and serves blocks from
// 128 kB up as fresh mappings of their own, so every message of a megabyte or more would fault
// its pages in anew (about a thousand for 1 MiB). Keep what the heap has grown to instead: the
// settings hold for the whole program, taken when this file's code is linked in.
[[maybe_unused]] const bool kHeapKeptBetweenMessages = [] {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  return true;
}();

// The buffer every encoding of a thread writes into: kept between messages, grown by
// doubling, never cleared. Encodings never nest, so one per thread serves all its channels.
struct WireBuffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t capacity = 0;
};

thread_local WireBuffer wireBuffer;

// Writes through a position into the thread's buffer: one capacity check per value, the pieces
// themselves copied whole. take() copies the message out at its exact size.
class Writer {
 public:
  Writer() : buf_(wireBuffer) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Bytes take() const { return Bytes(buf_.data.get(), buf_.data.get() + pos_); }

  void value(const Value& v) {
    // The type byte, a size field or the padding before a double, and a number.
    room(1 + 7 + 8);
    switch (v.kind()) {
      case Value::Kind::kNull:
        put(kNull);
        break;
      case Value::Kind::kBool:
        put(v.asBool() ? kTrue : kFalse);
        break;
      case Value::Kind::kInt: {
        std::int64_t i = v.asInt();
        if (i >= std::numeric_limits<std::int32_t>::min() &&
            i <= std::numeric_limits<std::int32_t>::max()) {
          put(kInt32);
          little(static_cast<std::uint32_t>(i));
        } else {
          put(kInt64);
          little(static_cast<std::uint64_t>(i));
        }
        break;
      }
      case Value::Kind::kDouble:
        put(kFloat64);
        align(8);
        little(std::bit_cast<std::uint64_t>(v.asDouble()));
        break;
      case Value::Kind::kString: {
        const std::string& s = v.asString();
        put(kString);
        size(s.size());
        raw(s.data(), s.size());
        break;
      }
      case Value::Kind::kBytes: {
        const Bytes& b = v.asBytes();
        put(kUint8List);
        size(b.size());
        raw(b.data(), b.size());
        break;
      }
      case Value::Kind::kList:
        put(kList);
        size(v.asList().size());
        for (const auto& item : v.asList()) value(item);
        break;
      case Value::Kind::kMap:
        put(kMap);
        size(v.asMap().size());
        for (const auto& [key, item] : v.asMap()) {
          value(key);
          value(item);
        }
        break;
    }
  }

  void byte(std::uint8_t b) {
    room(1);
    put(b);
  }

 private:
  void room(std::size_t n) {
    if (buf_.capacity - pos_ >= n) return;
    const std::size_t capacity = std::max({buf_.capacity * 2, pos_ + n, std::size_t{4096}});
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (pos_ != 0) std::memcpy(grown.get(), buf_.data.get(), pos_);
    buf_.data = std::move(grown);
    buf_.capacity = capacity;
  }

  // The writers below rely on room made before them.
  void put(std::uint8_t b) { buf_.data[pos_++] = b; }

  void raw(const void* data, std::size_t n) {
    if (n == 0) return;
    room(n);
    std::memcpy(buf_.data.get() + pos_, data, n);
    pos_ += n;
  }

  template <class U>
  void little(U u) {
    std::memcpy(buf_.data.get() + pos_, &u, sizeof(U));
    pos_ += sizeof(U);
  }

  void size(std::size_t n) {
    if (n < 254) {
      put(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
      put(254);
      little(static_cast<std::uint16_t>(n));
    } else if (n <= 0xffffffff) {
      put(255);
      little(static_cast<std::uint32_t>(n));
    } else {
      throw CodecError("value too large to encode: " + std::to_string(n) + " elements");
    }
  }

  // Alignment counts from the start of the whole message, as the other side reads it.
  void align(std::size_t n) {
    const std::size_t pad = (n - pos_ % n) % n;
    std::memset(buf_.data.get() + pos_, 0, pad);
    pos_ += pad;
  }

  WireBuffer& buf_;
  std::size_t pos_ = 0;
};

class Reader {
 public:
  explicit Reader(ByteView in) : in_(in) {}

  Value value(std::size_t depth = 0) {
    if (depth > kMaxDepth) fail("values nested too deeply");
    const std::uint8_t type = byte();
    switch (type) {
      case kNull:
        return Value();
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        return static_cast<std::int64_t>(static_cast<std::int32_t>(little<std::uint32_t>()));
      case kInt64:
        return static_cast<std::int64_t>(little<std::uint64_t>());
      case kFloat64:
        align(8);
        return std::bit_cast<double>(little<std::uint64_t>());
      case kString: {
        ByteView s = take(size());
        return std::string(reinterpret_cast<const char*>(s.data()), s.size());
      }
      case kUint8List: {
        ByteView b = take(size());
        return Bytes(b.begin(), b.end());
      }
      case kList: {
        const std::size_t n = size();
        List list;
        // Every element takes at least one byte, so a lying count cannot reserve much.
        list.reserve(std::min(n, remaining()));
        for (std::size_t i = 0; i < n; ++i) list.emplace_back(Next{*this, depth + 1});
        return list;
      }
      case kMap: {
        const std::size_t n = size();
        std::vector<Map::Entry> entries;
        entries.reserve(std::min(n, remaining() / 2));
        // A pair builds its key before its value, which is the order they come in.
        for (std::size_t i = 0; i < n; ++i) {
          entries.emplace_back(Next{*this, depth + 1}, Next{*this, depth + 1});
        }
        return Map(std::move(entries));
      }
      default:
        --pos_;
        fail("unknown value type " + std::to_string(type));
    }
  }

  std::uint8_t byte() { return take(1)[0]; }

  void expectEnd() const {
    if (remaining() != 0) fail("trailing bytes after the message");
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw CodecError("malformed message at byte " + std::to_string(pos_) + ": " + what);
  }

 private:
  std::size_t remaining() const { return in_.size() - pos_; }

  ByteView take(std::size_t n) {
    if (n > remaining()) fail("truncated");
    ByteView part = in_.subspan(pos_, n);
    pos_ += n;
    return part;
  }

  template <class U>
  U little() {
    ByteView b = take(sizeof(U));
    U u;
    std::memcpy(&u, b.data(), sizeof(U));
    return u;
  }

  std::size_t size() {
    const std::uint8_t first = byte();
    if (first < 254) return first;
    if (first == 254) return little<std::uint16_t>();
    return little<std::uint32_t>();
  }

  void align(std::size_t n) { take((n - pos_ % n) % n); }

  // The next value, read where it is to live rather than moved there.
  struct Next {
    Reader& reader;
    std::size_t depth;
    operator Value() const { return reader.value(depth); }
  };

  ByteView in_;
  std::size_t pos_ = 0;
};

}  // namespace

Bytes encodeMessage(const Value& value) {
  Writer writer;
  writer.value(value);
  return writer.take();
}

Value decodeMessage(ByteView message) {
  Reader reader(message);
  Value value = reader.value();
  reader.expectEnd();
  return value;
}

Bytes encodeMethodCall(const MethodCall& call) {
  Writer writer;
  writer.value(call.method);
  writer.value(call.args);
  return writer.take();
}

MethodCall decodeMethodCall(ByteView message) {
  Reader reader(message);
  Value method = reader.value();
  if (!method.isString()) reader.fail("a method call must start with the method's name");
  Value args = reader.value();
  reader.expectEnd();
  return {method.asString(), std::move(args)};
}

Bytes encodeSuccessEnvelope(const Value& result) {
  Writer writer;
  writer.byte(kSuccess);
  writer.value(result);
  return writer.take();
}

Bytes encodeErrorEnvelope(const PlatformException& error) {
  Writer writer;
  writer.byte(kError);
  writer.value(error.code);
  writer.value(error.message);
  writer.value(error.details);
  return writer.take();
}

Value decodeEnvelope(ByteView envelope) {
  Reader reader(envelope);
  const std::uint8_t kind = reader.byte();
  if (kind == kSuccess) {
    Value result = reader.value();
    reader.expectEnd();
    return result;
  }
  if (kind != kError) reader.fail("unknown envelope " + std::to_string(kind));
  Value code = reader.value();
  Value message = reader.value();
  Value details = reader.value();
  reader.expectEnd();
  if (!code.isString() || !(message.isString() || message.isNull())) {
    reader.fail("an error envelope needs a code and a message");
  }
  throw PlatformException(code.asString(), message.isNull() ? std::string() : message.asString(),
                          std::move(details));
}

}  // namespace ui
