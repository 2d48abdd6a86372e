#include "platform/json/json_writer.h"

#include <boost/json/value.hpp>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace platform {
namespace {

// Shortest digits as "d.ddde±x", re-laid out like ECMAScript's number to string, with ".0"
// added to whole numbers printed in decimal form.
void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) throw std::domain_error("JSON has no NaN or Infinity");
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, end - buf);
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp = sci.substr(e + 1);
  if (exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // value = 0.digits * 10^n
  if (k <= n && n <= 21) {
    out += digits;
    out.append(n - k, '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, n);
    out += '.';
    out.append(digits, n);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(-n, '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(n - 1));
  }
}

void appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

class Writer {
 public:
  // An empty indent unit writes the compact form.
  explicit Writer(std::string_view indentUnit) : unit_(indentUnit) {}

  void write(const boost::json::value& value) {
    switch (value.kind()) {
      case boost::json::kind::null:
        out_ += "null";
        break;
      case boost::json::kind::bool_:
        out_ += value.get_bool() ? "true" : "false";
        break;
      case boost::json::kind::int64:
        out_ += std::to_string(value.get_int64());
        break;
      case boost::json::kind::uint64:
        out_ += std::to_string(value.get_uint64());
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

  void separate(bool& first) {
    if (!first) out_ += ',';
    first = false;
    newline();
  }

  void newline() {
    if (unit_.empty()) return;
    out_ += '\n';
    for (int i = 0; i < depth_; ++i) out_ += unit_;
  }

  std::string_view unit_;
  int depth_ = 0;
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
