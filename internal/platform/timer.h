// A re-armable one-shot timer: after a delay it runs a callback on a thread
// of its own; arming it again before it fires moves the deadline, stopping it
// cancels the callback that has not started yet.
//
// One worker thread serves the timer for its whole life. Arm and Stop only
// take the timer's own lock for a moment and never wait for a callback that
// is running, so they may be called while the caller holds a lock that the
// callback itself needs. The callback runs without the timer's lock held; a
// callback still running when the timer is armed again delays the next firing
// until it returns (one callback at a time). The destructor stops the timer
// and waits for a running callback, so it must not be called from inside the
// callback or while holding a lock that the callback takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kiv::platform {

class OneShotTimer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OneShotTimer(std::function<void()> callback);
  ~OneShotTimer();

  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // (Re)arms the timer to fire once after `delay`, replacing any earlier
  // deadline that has not fired yet.
  void Arm(std::chrono::milliseconds delay);
  // Cancels the pending firing, if any. A callback that has already started
  // is not affected and not waited for. Returns whether a firing was cancelled.
  bool Stop();
  // Whether a firing is pending or the callback is running right now.
  bool Busy();

 private:
  void run();

  std::function<void()> callback_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Clock::time_point> deadline_;
  bool firing_ = false;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace kiv::platform
