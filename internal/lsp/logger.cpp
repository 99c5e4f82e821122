#include "internal/lsp/logger.h"

#include <utility>

#include "internal/json/writer.h"
#include "internal/platform/clock.h"
#include "internal/text/text.h"

namespace kiv::lsp {

namespace {

void writeValue(json::Writer& w, const LogValue& v) {
  std::visit(
      [&w](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          w.string(x);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          w.integer(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          w.boolean(x);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          w.beginArray();
          for (const auto& s : x) w.string(s);
          w.endArray();
        } else {
          w.beginObject();
          for (const auto& [k, n] : x) w.member(k, n);
          w.endObject();
        }
      },
      v);
}

}  // namespace

platform::ErrorOr<std::string> encodeEvent(std::string_view timestamp, std::string_view event,
                                           const LogFields& fields) {
  // "ts" and "event" first go into the same ordered map as the members, so
  // every key comes out in ascending order; a member of the same name would
  // replace them.
  LogFields record;
  record.emplace("ts", std::string(timestamp));
  record.emplace("event", std::string(event));
  for (const auto& [k, v] : fields) record.insert_or_assign(k, v);
  json::Writer w;
  w.beginObject();
  for (const auto& [k, v] : record) {
    w.key(k);
    writeValue(w, v);
  }
  w.endObject();
  return w.take();
}

std::string eventEncodingFailureLine(std::string_view event, std::string_view error) {
  return "{\"event\":" + text::quote(event) + ",\"logError\":" + text::quote(error) + "}";
}

void Logger::Event(std::string_view event, const LogFields& fields) {
  if (out_ == nullptr) return;
  std::string line;
  try {
    const std::string ts = platform::nowRFC3339();
    auto encoded = encodeEvent(ts, event, fields);
    line = encoded.ok() ? std::move(encoded).value() : eventEncodingFailureLine(event, encoded.error().message);
    line.push_back('\n');
  } catch (const std::exception&) {
    return;  // a line that cannot be made (out of memory) is dropped
  }
  std::lock_guard<std::timed_mutex> lock(mu_);
  out_->write(line.data(), static_cast<std::streamsize>(line.size()));
  out_->flush();
  // A failed write is ignored; the stream's state is reset so the next line
  // is tried again.
  if (!*out_) out_->clear();
}

void Logger::Flush(std::chrono::milliseconds wait) {
  if (out_ == nullptr) return;
  std::unique_lock<std::timed_mutex> lock(mu_, std::defer_lock);
  if (!lock.try_lock_for(wait)) return;
  out_->flush();
}

LogFields healthFields(const Health& health) {
  return LogFields{
      {"running", health.Running},
      {"lifecycle", health.Lifecycle},
      {"workspaceCount", health.WorkspaceCount},
      {"openDocumentCount", health.OpenDocumentCount},
      {"diagnosticsCount", health.DiagnosticsCount},
      {"lastValidation", health.LastValidationTimestamp},
  };
}

}  // namespace kiv::lsp
