#pragma once

// A map of the shapes channels carry: texts, ints, doubles, bools, lists, nested maps and
// byte blocks, of at least a given size on the wire.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/channels/standard_codec.h"

namespace codec_sample {

inline ui::Value slot(int n) {
  return ui::Map{{"n", n},
                 {"label", std::string(120, static_cast<char>('a' + n % 26))},
                 {"ratio", n * 0.5},
                 {"vpnOwner", n % 2 == 0},
                 {"targets", ui::List{"vpn", "notes", std::int64_t{1} << 40}},
                 {"icon", ui::Bytes(256, static_cast<std::uint8_t>(n))}};
}

inline ui::Value mapOfAtLeast(std::size_t wireBytes) {
  const std::size_t perSlot = ui::encodeMessage(slot(0)).size() + 12;
  std::vector<ui::Map::Entry> entries;
  for (int n = 0; static_cast<std::size_t>(n) * perSlot < wireBytes; ++n) {
    entries.emplace_back("slot-" + std::to_string(n), slot(n));
  }
  return ui::Map(std::move(entries));
}

}  // namespace codec_sample
