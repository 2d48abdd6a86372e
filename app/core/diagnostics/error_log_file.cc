/*
 * Appends text to a log and, when the file has then outgrown its limit, replaces it with its own
 * tail. The append stream is closed before the size is compared, and the tail goes to a sibling
 * file first, which is then renamed over the log.
 */
#include "app/core/diagnostics/error_log_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace app {

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void keepTail(const std::filesystem::path& file, std::uintmax_t keepBytes) {
  std::string tail;
  {
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uintmax_t>(in.tellg());
    // The comparison keeps the unsigned subtraction from wrapping on a short file. With 524301
    // bytes and 196608 to keep, reading starts at 327693.
    const auto from = size > keepBytes ? size - keepBytes : 0;
    in.seekg(static_cast<std::streamoff>(from));
    tail.assign(std::istreambuf_iterator<char>(in), {});
    if (!in.eof() && in.fail()) throw std::runtime_error("cannot read " + file.string());
  }
  // Leading 10xxxxxx bytes belong to a character whose start was cut off: a cut inside D0 B6
  // leaves B6, which is skipped, so one byte less is kept.
  std::size_t start = 0;
  while (start < tail.size() && isContinuationByte(tail[start])) ++start;
  auto temporary = file;
  temporary += ".trim";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(tail.data() + start, static_cast<std::streamsize>(tail.size() - start));
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, file);
}

}  // namespace

void appendToLog(const std::filesystem::path& file, std::string_view text, LogSizeLimit limit) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) throw std::runtime_error("cannot append to " + file.string());
  }
  if (std::filesystem::file_size(file) > limit.maxBytes) keepTail(file, limit.keepBytes);
}

}  // namespace app
