// A value behind its own mutex: every use of the value holds the lock.
// Readers copy out under the lock; an update computes the new value under the
// lock and stores it only when the computation returns, so a failure leaves
// the previous value in place.
#pragma once

#include <mutex>
#include <utility>

namespace kolmar {

template <class T>
class Guarded {
 public:
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // A copy of the whole value.
  T read() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Runs `look(const T&)` under the lock and returns its result: for copying
  // out only the part that is needed.
  template <class F>
  auto inspect(F&& look) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(look)(static_cast<const T&>(value_));
  }

  // Replaces the value by `step(const T&)`; the old value stays when `step`
  // throws. Returns a copy of the new value.
  template <class F>
  T update(F&& step) {
    std::lock_guard lock(mutex_);
    T next = std::forward<F>(step)(static_cast<const T&>(value_));
    T result = next;
    value_ = std::move(next);
    return result;
  }

  // Runs `change(T&)` under the lock on the value itself. The caller keeps the
  // value whole on failure: everything that can throw happens before the
  // first change.
  template <class F>
  auto modify(F&& change) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(change)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace kolmar
