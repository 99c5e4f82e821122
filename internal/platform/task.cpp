/*
 * Runs a function on a detached thread, turning a failed thread start into a returned error
 * instead of an exception.
 */
#include "internal/platform/task.h"

#include <system_error>
#include <thread>
#include <utility>

namespace kiv::platform {

std::optional<Error> startTask(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    return makeError(std::string("start task: ") + e.what());
  }
  return std::nullopt;
}

}  // namespace kiv::platform
