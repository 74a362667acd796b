/*
 * Checks that Locked lets one holder in at a time and how it reacts to exceptions. lock gives an
 * optional guard, empty once a holder has been left by an exception; the value is reached by
 * dereferencing the optional and then the guard.
 */
#include "support/locked.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace qv::support {
namespace {

TEST(Locked, SerialisesEveryHolder) {
  Locked<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        auto guard = counter.lock();
        ASSERT_TRUE(guard.has_value());
        // An unprotected increment would lose updates, and the total would fall short of 8 ×
        // 10000.
        ++**guard;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(**counter.lock(), 80000);
}

TEST(Locked, AnExceptionWhileHeldPoisonsItForGood) {
  Locked<int> value(1);
  try {
    auto guard = value.lock();
    **guard = 2;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // Asked twice to show that a failed attempt does not clear the poisoning.
  EXPECT_FALSE(value.lock().has_value());
  EXPECT_FALSE(value.lock().has_value());
}

TEST(Locked, AGuardTakenWhileUnwindingDoesNotPoison) {
  Locked<int> value(1);
  struct TakesLockInDestructor {
    Locked<int>* lock;
    ~TakesLockInDestructor() {
      // This runs while the exception is already in flight. The guard must therefore compare the
      // state at its creation with that at its end, not merely ask whether an exception is active.
      auto guard = lock->lock();
      if (guard) **guard = 3;
    }
  };
  try {
    TakesLockInDestructor taker{&value};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  auto guard = value.lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(**guard, 3);
}

}  // namespace
}  // namespace qv::support
