#include "internal/platform/timer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

void waitWhileBusy(OneShotTimer& t) {
  while (t.Busy()) std::this_thread::sleep_for(1ms);
}

TEST(OneShotTimer, FiresOnceAfterTheLastArm) {
  std::atomic<int> fired{0};
  OneShotTimer t([&] { ++fired; });
  for (int i = 0; i < 100; ++i) t.Arm(20ms);
  waitWhileBusy(t);
  EXPECT_EQ(fired.load(), 1);
  t.Arm(1ms);
  waitWhileBusy(t);
  EXPECT_EQ(fired.load(), 2);
}

TEST(OneShotTimer, StopCancelsAPendingFiring) {
  std::atomic<int> fired{0};
  OneShotTimer t([&] { ++fired; });
  t.Arm(std::chrono::milliseconds(60000));
  EXPECT_TRUE(t.Stop());
  EXPECT_FALSE(t.Stop());
  EXPECT_FALSE(t.Busy());
  EXPECT_EQ(fired.load(), 0);
}

// Re-arming and stopping while the callback runs and waits for a lock that
// the caller holds must not deadlock: neither waits for the callback.
TEST(OneShotTimer, ArmAndStopNeverWaitForARunningCallback) {
  std::mutex mu;
  std::atomic<bool> entered{false};
  std::atomic<int> done{0};
  OneShotTimer t([&] {
    entered = true;
    std::lock_guard<std::mutex> lock(mu);
    ++done;
  });
  {
    std::lock_guard<std::mutex> lock(mu);
    t.Arm(1ms);
    while (!entered) std::this_thread::sleep_for(1ms);
    t.Arm(1ms);  // the callback is blocked on `mu`, which we hold
    t.Stop();
  }
  waitWhileBusy(t);
  EXPECT_EQ(done.load(), 1);
}

TEST(OneShotTimer, DestructorCancelsAndJoins) {
  std::atomic<int> fired{0};
  {
    OneShotTimer t([&] { ++fired; });
    t.Arm(std::chrono::milliseconds(60000));
  }
  EXPECT_EQ(fired.load(), 0);
}

}  // namespace
}  // namespace kiv::platform
