// The MCP tool catalogue (names, titles, descriptions, input and output
// schemas) and the tool calls with their results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diagnostic/diagnostic.h"
#include "internal/json/value.h"
#include "internal/platform/error.h"

namespace kiv::json {
class Writer;
}

namespace kiv::mcp {

struct Tool {
  std::string Name;
  std::string Title;  // left out when empty
  std::string Description;
  std::string InputSchema;                  // compact JSON
  std::optional<std::string> OutputSchema;  // compact JSON, left out when absent
};

// The six tools in catalogue order, built afresh on every call.
std::vector<Tool> Tools();
// The JSON form of a tool: name, title (when set), description, schemas.
void writeTool(json::Writer& w, const Tool& t);
// The compact JSON of the answer to "tools/list": {"tools": the catalogue}.
std::string toolsList();

// A tool's result: its value as indented JSON text, which is the one text
// content, and whether it is marked as an error.
struct toolResult {
  std::string Value;
  bool IsError = false;
};
// The compact JSON of the answer to "tools/call": content (the value's text
// as one text item), structuredContent (the value) and isError (when true).
// Made from the value's text in linear passes, without a tree.
std::string callAnswer(toolResult r);

// Runs one tool. `arguments` is null when the call had no "arguments"
// member. The error is a protocol error: an unknown tool name or unreadable
// explain arguments. Every other failure is a tool result marked as error.
platform::ErrorOr<toolResult> CallTool(std::string_view name, const json::Value* arguments);

platform::ErrorOr<toolResult> callValidate(const json::Value* arguments);
platform::ErrorOr<toolResult> callCompile(const json::Value* arguments);
platform::ErrorOr<toolResult> callIR(const json::Value* arguments);
platform::ErrorOr<toolResult> callSummary(const json::Value* arguments);
platform::ErrorOr<toolResult> callExplainDiagnostics(const json::Value* arguments);
platform::ErrorOr<toolResult> callVersion();

// {"error": message}, marked as an error.
toolResult errorResult(const platform::Error& error);

int64_t countSeverity(const diagnostic::List& diagnostics, std::string_view severity);

}  // namespace kiv::mcp
