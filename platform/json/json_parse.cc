/*
 * Parses JSON by letting Boost.JSON's basic_parser drive a handler that piles finished values on a
 * value_stack. Doubles are converted again from their source text with std::from_chars, and the
 * parser's own approximation serves just to classify results that are out of range. The entry
 * function feeds the text in one piece, rejects what follows the first value and then takes the
 * root off the stack.
 */
#include "platform/json/json_parse.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cmath>
#include <string>

namespace platform {
namespace {

namespace json = boost::json;

// Boost.JSON's value-building handler, with doubles taken from their text.
class ExactHandler {
 public:
  // basic_parser requires these limits of its handler; they are the limits of the containers
  // themselves.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  bool on_object_end(std::size_t n, json::error_code&) {
    // The n members are already on the stack as keys and values; this replaces them with one
    // object. Arrays work the same way.
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    // A key or string may arrive in pieces; the stack collects them until push_key or push_string
    // adds the last one.
    stack.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    stack.push_key(s);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    // The parser's integer is exact, so collected text is dropped here lest it be put in front of
    // a later double.
    number.clear();
    stack.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    number.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double approximate, json::string_view s, json::error_code& error) {
    // s is the last piece of the number, so it must be joined to the earlier ones before
    // conversion.
    number.append(s.data(), s.size());
    double exact = 0;
    const auto [end, result] = std::from_chars(number.data(), number.data() + number.size(), exact);
    number.clear();
    if (result == std::errc()) {
      stack.push_double(exact);
      return true;
    }
    // Out of range: an underflow stays the (zero or subnormal) value the parser made of it.
    if (!std::isfinite(approximate) || std::abs(approximate) > 1) {
      error = json::error::exponent_overflow;
      return false;
    }
    stack.push_double(approximate);
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(json::error_code&) {
    stack.push_null();
    return true;
  }
  // The default parse options refuse comments, but the parser still needs these members to
  // compile.
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  json::value_stack stack;
  std::string number;  // the text of a number split across buffers
};

}  // namespace

json::value parseJson(std::string_view text, json::error_code& error) {
  json::basic_parser<ExactHandler> parser(json::parse_options{});
  parser.handler().stack.reset();
  // false says that no more text follows, so a cut-off text such as {"a":1 is an error instead of
  // a wait for the rest.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), error);
  if (!error && used < text.size()) error = json::error::extra_data;
  // The text null also gives a null value, so callers have to look at error to tell success from
  // failure.
  if (error) return nullptr;
  return parser.handler().stack.release();
}

}  // namespace platform
