// The MCP tool catalogue (names, titles, descriptions, input and output
// schemas) and the tool calls with their results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/diagnostic/diagnostic.h"
#include "internal/json/json.h"
#include "internal/platform/error.h"

namespace kiv::mcp {

struct Tool {
  std::string Name;
  std::string Title;  // left out when empty
  std::string Description;
  json::Value InputSchema;
  std::optional<json::Value> OutputSchema;  // left out when absent
};

// The six tools in catalogue order, built afresh on every call.
std::vector<Tool> Tools();
// The JSON form of a tool: name, title (when set), description, schemas.
json::Value toolValue(const Tool& t);

json::Value sourceInputSchema(std::string_view description);
json::Value validationOutputSchema(std::string_view statusMember);
json::Value irOutputSchema();

struct textContent {
  std::string Type = "text";
  std::string Text;
};

struct toolResult {
  std::vector<textContent> Content;             // always one element
  std::optional<json::Value> StructuredContent;  // left out when absent
  bool IsError = false;                          // left out when false
};
// The JSON form of a result: content, structuredContent, isError (when true).
json::Value toolResultValue(const toolResult& r);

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

// The indented JSON of the value as the one text content, the value itself
// as the structured content.
toolResult structuredResult(json::Value value);
// structuredResult of {"error": message}, marked as an error.
toolResult errorResult(const platform::Error& error);

// A JSON object whose members are in ascending bytewise order of their keys.
json::Value sortedObject(std::vector<std::pair<std::string, json::Value>> members);

int64_t countSeverity(const diagnostic::List& diagnostics, std::string_view severity);

}  // namespace kiv::mcp
