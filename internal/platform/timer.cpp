/*
 * Runs a callback once after a delay, on a worker thread the timer starts when built. Arm sets or
 * replaces the deadline, Stop clears it, and the destructor sets closing_ and joins; all share
 * deadline_ under mu_ and wake the worker through cv_.
 */
#include "internal/platform/timer.h"

#include <utility>

namespace kiv::platform {

OneShotTimer::OneShotTimer(std::function<void()> callback) : callback_(std::move(callback)) {
  worker_ = std::thread([this] { run(); });
}

OneShotTimer::~OneShotTimer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
    deadline_.reset();
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void OneShotTimer::Arm(std::chrono::milliseconds delay) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    deadline_ = Clock::now() + delay;
  }
  cv_.notify_all();
}

bool OneShotTimer::Stop() {
  bool cancelled = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled = deadline_.has_value();
    deadline_.reset();
  }
  cv_.notify_all();
  return cancelled;
}

bool OneShotTimer::Busy() {
  std::lock_guard<std::mutex> lock(mu_);
  return deadline_.has_value() || firing_;
}

void OneShotTimer::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (closing_) return;
    if (!deadline_) {
      cv_.wait(lock);
      continue;
    }
    const Clock::time_point due = *deadline_;
    if (Clock::now() < due) {
      cv_.wait_until(lock, due);
      continue;  // re-check: the deadline may have moved or been cancelled
    }
    deadline_.reset();
    firing_ = true;
    // Unlocked so the callback can call Arm, Stop or Busy, and they need not wait for it.
    lock.unlock();
    callback_();
    lock.lock();
    firing_ = false;
  }
}

}  // namespace kiv::platform
