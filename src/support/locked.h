#pragma once

#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace qv::support {

// The lock of a store whose holder failed; the store answers its
// "... unavailable" message from then on.
struct Poisoned {};

// A value behind a mutex. If an exception leaves a scope while its guard is
// held, the value may be half-changed, so the lock is poisoned for good.
template <class T>
class Locked {
 public:
  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Locked;
    explicit Guard(Locked* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    Locked* owner_;
    int exceptions_;
  };

  // Waits for the mutex; a poisoned lock is released again at once.
  std::expected<Guard, Poisoned> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::unexpected(Poisoned{});
    }
    return Guard(this);
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace qv::support
