// Tasks that run beside the caller.
#pragma once

#include <functional>
#include <optional>

#include "internal/platform/error.h"

namespace kiv::platform {

// Starts `task` on a thread of its own, not waited for. When no thread can
// be started, the task is dropped and the error returned.
[[nodiscard]] std::optional<Error> startTask(std::function<void()> task);

}  // namespace kiv::platform
