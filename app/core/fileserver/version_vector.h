#pragma once

// Per-path history for sync: a counter per device. Only a device raises its own counter, and
// never below the wall-clock time of the raise in ms, so counters of devices compare roughly in
// time while still only growing.

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

enum class VvOrder { equal, older, newer, concurrent };

std::string_view toString(VvOrder order);  // "VvOrder.newer"

// Wall-clock time in ms since the epoch, rounded towards minus infinity.
std::int64_t wallClockMs();

class VersionVector {
 public:
  using Counters = std::vector<std::pair<std::string, std::int64_t>>;  // insertion order

  // The empty vector: a path without history.
  VersionVector() = default;
  explicit VersionVector(Counters counters);

  const Counters& counters() const;
  bool isEmpty() const { return counters().empty(); }
  // 0 for a device that is absent.
  std::int64_t operator[](std::string_view device) const;

  // The device's counter becomes the larger of its old one plus one and `nowMs`.
  VersionVector bump(std::string_view device, std::int64_t nowMs = wallClockMs()) const;
  // The pointwise maximum; devices known only here stay.
  VersionVector merge(const VersionVector& other) const;
  // From this vector's side: `newer` when it has seen all the other has, and more.
  VvOrder compareTo(const VersionVector& other) const;

  boost::json::object toJson() const;
  // Anything but an object is the empty vector; members whose value is no number are dropped.
  static VersionVector fromJson(const boost::json::value& value);

  // "{A: 5, B: 9}", for logs.
  std::string toString() const;

  // The same devices with the same counters, in any order.
  friend bool operator==(const VersionVector& a, const VersionVector& b);

 private:
  // Shared and never changed: copies are cheap, and all empty vectors share nothing.
  std::shared_ptr<const Counters> counters_;
};

}  // namespace app
