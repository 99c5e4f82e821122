// The method table of a server: one handler per method name (compared
// exactly), either over the raw parameters or over a record decoded from
// them, in which case a decoding failure is answered with "Invalid params"
// here, in one place, and the handler is not called.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/json/value.h"
#include "internal/jsonrpc/message.h"
#include "internal/platform/error.h"

namespace kiv::jsonrpc {

class MethodTable {
 public:
  // `params` is null when the message has no "params" member.
  using Handler = std::function<Reply(const json::Value* params)>;

  MethodTable() = default;
  // Typed handlers refer to their table.
  MethodTable(const MethodTable&) = delete;
  MethodTable& operator=(const MethodTable&) = delete;

  // A handler that reads the parameters itself, or not at all.
  void on(std::string method, Handler handler);

  // A handler of the record `P`, filled by `readParams(const json::Value&,
  // P&) -> std::optional<platform::Error>` declared beside `P` (null
  // parameters read as an empty record). Absent parameters, or parameters
  // that do not read, are answered "Invalid params" with the reading's
  // message, and `onInvalidParams` is told.
  template <class P, class F>
  void on(std::string method, F handler) {
    std::string name = method;
    on(std::move(method), [this, name = std::move(name), handler = std::move(handler)](const json::Value* params) {
      P record{};
      std::optional<platform::Error> error =
          params == nullptr ? platform::makeError(missingParams) : readParams(*params, record);
      if (error) return refuse(name, *error);
      return Reply(handler(record));
    });
  }

  // The method's handler, or -32601 "Method not found" (and
  // `onMethodNotFound` is told).
  Reply handle(std::string_view method, const json::Value* params) const;

  // The reading error of absent parameters (which count as empty text, and
  // that does not decode).
  std::string missingParams = "unexpected end of JSON input";
  std::function<void(std::string_view method, const platform::Error& error)> onInvalidParams;
  std::function<void(std::string_view method)> onMethodNotFound;

 private:
  Reply refuse(std::string_view method, const platform::Error& error) const;

  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace kiv::jsonrpc
