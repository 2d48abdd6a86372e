/*
 * Keeps one counter per device and compares two such lists to tell whether one state follows the
 * other or both changed apart. The counters sit behind a shared pointer to const data, so copies
 * share them, and bump and merge build a new vector instead of changing one. An absent device
 * reads as 0, and lookups are linear scans that do not depend on the order of entries.
 */
#include "app/core/fileserver/version_vector.h"

#include <boost/json.hpp>
#include <chrono>

#include "app/core/util/json_number.h"

namespace app {

std::string_view toString(VvOrder order) {
  switch (order) {
    case VvOrder::equal:
      return "VvOrder.equal";
    case VvOrder::older:
      return "VvOrder.older";
    case VvOrder::newer:
      return "VvOrder.newer";
    case VvOrder::concurrent:
      return "VvOrder.concurrent";
  }
  // Reached only for a value that no case above names.
  return "VvOrder.equal";
}

std::int64_t wallClockMs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // floor rounds toward the past also for times before the epoch, where duration_cast would round
  // toward zero.
  return std::chrono::floor<std::chrono::milliseconds>(since).count();
}

namespace {
// counters() returns a reference to this when counters_ is null, so an empty vector needs no
// allocation.
const VersionVector::Counters kNone;
}  // namespace

VersionVector::VersionVector(Counters counters) {
  if (!counters.empty()) counters_ = std::make_shared<const Counters>(std::move(counters));
}

const VersionVector::Counters& VersionVector::counters() const {
  return counters_ ? *counters_ : kNone;
}

std::int64_t VersionVector::operator[](std::string_view device) const {
  for (const auto& [id, counter] : counters()) {
    if (id == device) return counter;
  }
  return 0;
}

VersionVector VersionVector::bump(std::string_view device, std::int64_t nowMs) const {
  Counters next = counters();
  for (auto& [id, counter] : next) {
    if (id == device) {
      // The counter rises even when the clock stands still or was set back: from 100, a nowMs of
      // 50 gives 101 and a nowMs of 500 gives 500.
      counter = std::max(counter + 1, nowMs);
      return VersionVector(std::move(next));
    }
  }
  // At least 1, because 0 would compare the same as a device that is absent.
  next.emplace_back(std::string(device), std::max<std::int64_t>(1, nowMs));
  return VersionVector(std::move(next));
}

VersionVector VersionVector::merge(const VersionVector& other) const {
  Counters next = counters();
  for (const auto& [id, theirs] : other.counters()) {
    bool found = false;
    for (auto& [mine, counter] : next) {
      if (mine == id) {
        found = true;
        if (theirs > counter) counter = theirs;
        break;
      }
    }
    // A counter of 0 or less from the other side is not added for a new device, as absence already
    // reads as 0.
    if (!found && theirs > 0) next.emplace_back(id, theirs);
  }
  return VersionVector(std::move(next));
}

VvOrder VersionVector::compareTo(const VersionVector& other) const {
  bool ahead = false;
  bool behind = false;
  for (const auto& [id, counter] : counters()) {
    auto theirs = other[id];
    if (counter > theirs) ahead = true;
    if (counter < theirs) behind = true;
  }
  // The first loop misses devices known only to the other side. For {a: 1} against {a: 1, b: 3} it
  // finds no difference; this one sees 0 < 3 and the result is older. {a: 2, b: 1} against {a: 1,
  // b: 2} sets both flags and is concurrent.
  for (const auto& [id, theirs] : other.counters()) {
    auto mine = (*this)[id];
    if (mine > theirs) ahead = true;
    if (mine < theirs) behind = true;
  }
  if (ahead && behind) return VvOrder::concurrent;
  if (ahead) return VvOrder::newer;
  if (behind) return VvOrder::older;
  return VvOrder::equal;
}

boost::json::object VersionVector::toJson() const {
  boost::json::object out;
  for (const auto& [id, counter] : counters()) out[id] = counter;
  return out;
}

VersionVector VersionVector::fromJson(const boost::json::value& value) {
  auto* object = value.if_object();
  if (!object) return {};
  Counters counters;
  for (const auto& [key, member] : *object) {
    // A member that yields no integer is skipped and the rest are kept.
    if (auto counter = truncatedInt64(member)) counters.emplace_back(std::string(key), *counter);
  }
  return VersionVector(std::move(counters));
}

// Ignores the order of entries but is stricter than compareTo: {a: 0} and {} differ here by size,
// while compareTo calls them equal.
bool operator==(const VersionVector& a, const VersionVector& b) {
  if (a.counters().size() != b.counters().size()) return false;
  for (const auto& [id, counter] : a.counters()) {
    bool found = false;
    for (const auto& [other, theirs] : b.counters()) {
      if (other == id) {
        found = counter == theirs;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

std::string VersionVector::toString() const {
  std::string out = "{";
  bool first = true;
  for (const auto& [id, counter] : counters()) {
    if (!first) out += ", ";
    first = false;
    out += id + ": " + std::to_string(counter);
  }
  return out + "}";
}

}  // namespace app
