/*
 * Turns a JSON value into text, either compact or indented. A recursive writer appends to a single
 * string, and the indent unit decides whether line breaks are added. Numbers and strings are
 * formatted by free functions, and the number format is also offered separately, so a double reads
 * the same alone and inside a document. NaN and infinities throw, which abandons the whole text.
 */
#include "platform/json/json_writer.h"

#include <array>
#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace platform {
namespace {

template <class Integer>
void appendInteger(std::string& out, Integer value) {
  // The longest 64-bit integers, such as -9223372036854775808, take 20 characters, so to_chars
  // cannot run out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// Shortest digits as "d.ddde±x", re-laid out like ECMAScript's number to string, with ".0"
// added to whole numbers printed in decimal form.
void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) throw std::domain_error("JSON has no NaN or Infinity");
  // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, end - buf);
  // The sign is written first so that the layouts below deal with digits alone. Negative zero
  // passes here too and ends as -0.0.
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  char digitBuf[24];
  std::size_t k = 0;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digitBuf[k++] = c;
  }
  const std::string_view digits(digitBuf, k);
  int exponent = 0;
  std::string_view exp = sci.substr(e + 1);
  // from_chars does not accept a leading plus sign.
  if (exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  // For 443.9 the scientific text is 4.439e+02, so the digits are 4439, the exponent is 2 and n is
  // 3.
  const int n = exponent + 1;  // value = 0.digits * 10^n
  const int count = static_cast<int>(k);
  if (count <= n && n <= 21) {
    // The digits end at or before the decimal point and zeros fill the gap: 1e20 has n = 21 and
    // gets 20 zeros after its 1.
    out += digits;
    out.append(n - count, '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 4439 with n = 3 gives 443.9.
    out += digits.substr(0, n);
    out += '.';
    out += digits.substr(n);
  } else if (-6 < n && n <= 0) {
    // 0.00015 has digits 15 and n = -3, hence three zeros after the point. The smallest n here is
    // -5, as in 0.000001.
    out += "0.";
    out.append(-n, '0');
    out += digits;
  } else {
    // Exponent form for what is left: 1e21 has n = 22 and gives 1e+21, and 1e-7 has n = -6 and
    // gives 1e-7.
    out += digits[0];
    if (count > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += n - 1 < 0 ? "e-" : "e+";
    appendInteger(out, std::abs(n - 1));
  }
}

// The escape of a byte that cannot stand in JSON text as it is.
std::string_view escapeOf(unsigned char c, char (&unicode)[7]) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      unicode[4] = kHex[c >> 4];
      unicode[5] = kHex[c & 0xf];
      return {unicode, 6};
  }
}

// Bytes that stand in JSON text as they are: everything but controls, quotes and backslashes.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  // Controls keep the initial false. Bytes from 0x80 up count as plain, so UTF-8 sequences pass
  // through unchanged.
  for (int c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

void appendString(std::string& out, std::string_view text) {
  char unicode[7] = "\\u00";
  out += '"';
  // Plain runs are copied whole: most text has nothing to escape.
  std::size_t i = 0;
  // Each round copies a plain run and then one escape. For a"b that is a, then \", then b, after
  // which the end of the text stops the loop.
  while (true) {
    std::size_t end = i;
    while (end < text.size() && kPlainBytes[static_cast<unsigned char>(text[end])]) ++end;
    out.append(text.data() + i, end - i);
    if (end == text.size()) break;
    out += escapeOf(static_cast<unsigned char>(text[end]), unicode);
    i = end + 1;
  }
  out += '"';
}

// Meant for one document: take moves the text out. The indent unit is held as a view, so its
// characters must outlive the writer.
class Writer {
 public:
  // An empty indent unit writes the compact form.
  explicit Writer(std::string_view indentUnit) : unit_(indentUnit) { out_.reserve(kFirstBuffer); }

  void write(const boost::json::value& value) {
    switch (value.kind()) {
      case boost::json::kind::null:
        out_ += "null";
        break;
      case boost::json::kind::bool_:
        out_ += value.get_bool() ? "true" : "false";
        break;
      case boost::json::kind::int64:
        appendInteger(out_, value.get_int64());
        break;
      case boost::json::kind::uint64:
        appendInteger(out_, value.get_uint64());
        break;
      case boost::json::kind::double_:
        appendDouble(out_, value.get_double());
        break;
      case boost::json::kind::string:
        appendString(out_, value.get_string());
        break;
      case boost::json::kind::array:
        writeArray(value.get_array());
        break;
      case boost::json::kind::object:
        writeObject(value.get_object());
        break;
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void writeArray(const boost::json::array& array) {
    if (array.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    // Raised before the items and lowered before the closing bracket, which puts the items one
    // step in and the bracket level with its opening line. Empty arrays skip this and stay on one
    // line.
    ++depth_;
    bool first = true;
    for (const auto& item : array) {
      separate(first);
      write(item);
    }
    --depth_;
    newline();
    out_ += ']';
  }

  void writeObject(const boost::json::object& object) {
    if (object.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    ++depth_;
    bool first = true;
    for (const auto& entry : object) {
      separate(first);
      appendString(out_, entry.key());
      out_ += unit_.empty() ? ":" : ": ";
      write(entry.value());
    }
    --depth_;
    newline();
    out_ += '}';
  }

  // Puts the comma before each item except the first, so none is left after the last.
  void separate(bool& first) {
    if (!first) out_ += ',';
    first = false;
    newline();
  }

  void newline() {
    if (unit_.empty()) return;
    out_ += '\n';
    // indent_ grows to the deepest level met so far and is reused, with just its first width
    // characters taken: depth 3 with a two-space unit takes 6.
    const std::size_t width = depth_ * unit_.size();
    while (indent_.size() < width) indent_ += unit_;
    out_.append(indent_, 0, width);
  }

  static constexpr std::size_t kFirstBuffer = 4096;
  std::string_view unit_;
  std::size_t depth_ = 0;
  std::string indent_;
  std::string out_;
};

}  // namespace

std::string encodeJson(const boost::json::value& value) {
  Writer writer("");
  writer.write(value);
  return writer.take();
}

std::string encodeJsonPretty(const boost::json::value& value) {
  Writer writer("  ");
  writer.write(value);
  return writer.take();
}

std::string doubleText(double value) {
  std::string out;
  appendDouble(out, value);
  return out;
}

}  // namespace platform
