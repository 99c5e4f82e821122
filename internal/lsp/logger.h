// The server's event log: one compact JSON object per line ("ts", "event"
// and the event's members, keys in ascending order), written to one stream
// under the logger's own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/lsp/workspace.h"
#include "internal/platform/error.h"

namespace kiv::lsp {

using LogValue = std::variant<std::string, int64_t, bool, std::vector<std::string>, std::map<std::string, int64_t>>;
using LogFields = std::map<std::string, LogValue>;

class Logger {
 public:
  // `out` may be null: then nothing is written.
  explicit Logger(std::ostream* out) : out_(out) {}
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void Event(std::string_view event, const LogFields& fields = {});

  // Flushes the stream, waiting at most `wait` for a line being written.
  void Flush(std::chrono::milliseconds wait);

 private:
  std::timed_mutex mu_;
  std::ostream* out_;
};

// The JSON line of one event (without the line feed), or the encoder's error.
platform::ErrorOr<std::string> encodeEvent(std::string_view timestamp, std::string_view event,
                                           const LogFields& fields);
// The line written instead when an event cannot be encoded:
// {"event":%q,"logError":%q}.
std::string eventEncodingFailureLine(std::string_view event, std::string_view error);

// The health members shared by several events.
LogFields healthFields(const Health& health);

}  // namespace kiv::lsp
