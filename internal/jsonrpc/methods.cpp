/*
 * Registers handlers by method name and dispatches each call to one, answering unknown methods and
 * refused parameters with JSON-RPC errors.
 */
#include "internal/jsonrpc/methods.h"

namespace kiv::jsonrpc {

// Registering a name again replaces its handler.
void MethodTable::on(std::string method, Handler handler) { handlers_.insert_or_assign(std::move(method), std::move(handler)); }

Reply MethodTable::handle(std::string_view method, const json::Value* params) const {
  // The transparent comparator looks up the view without building a string.
  auto it = handlers_.find(method);
  if (it == handlers_.end()) {
    if (onMethodNotFound) onMethodNotFound(method);
    return Reply{std::nullopt, rpcError{kMethodNotFound, "Method not found"}};
  }
  return it->second(params);
}

Reply MethodTable::refuse(std::string_view method, const platform::Error& error) const {
  if (onInvalidParams) onInvalidParams(method, error);
  return Reply{std::nullopt, invalidParams(error)};
}

}  // namespace kiv::jsonrpc
