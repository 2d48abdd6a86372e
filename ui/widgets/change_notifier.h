/*
 * Defines the listener interface, an implementation that holds callbacks by id, and a value holder
 * that notifies when its value changes. The id from addListener is what removeListener takes, so a
 * caller that wants to stop listening has to keep it.
 */
#pragma once

// Objects that tell listeners they changed: controllers, focus nodes, notifying values.
// A listener removed while notification runs is not called afterwards.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ui {

class Listenable {
 public:
  using ListenerId = std::uint64_t;
  virtual ~Listenable() = default;
  virtual ListenerId addListener(std::function<void()> fn) = 0;
  virtual void removeListener(ListenerId id) = 0;
};

class ChangeNotifier : public Listenable {
 public:
  ChangeNotifier() = default;
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  ListenerId addListener(std::function<void()> fn) override;
  void removeListener(ListenerId id) override;
  bool hasListeners() const { return !listeners_->empty(); }

 protected:
  void notifyListeners();

 private:
  struct Entry {
    ListenerId id;
    std::function<void()> fn;
  };
  // Shared so that a running notifyListeners can keep the list alive when a listener destroys the
  // notifier.
  std::shared_ptr<std::vector<Entry>> listeners_ = std::make_shared<std::vector<Entry>>();
  ListenerId next_ = 1;
};

template <class T>
class ValueNotifier : public ChangeNotifier {
 public:
  explicit ValueNotifier(T value) : value_(std::move(value)) {}
  const T& value() const { return value_; }
  void setValue(T value) {
    // Setting an equal value notifies nobody; T needs operator== for this.
    if (value == value_) return;
    // Stored before notifying, so listeners already read the new value.
    value_ = std::move(value);
    notifyListeners();
  }

 private:
  T value_;
};

}  // namespace ui
