// Protocol diagnostics: conversion of compiler diagnostics, grouping by
// document URI, and the publisher of "textDocument/publishDiagnostics" and
// "kiv/validationStatus".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diagnostic/diagnostic.h"
#include "internal/lsp/protocol.h"
#include "internal/lsp/workspace.h"
#include "internal/platform/error.h"

namespace kiv::lsp {

struct LSPDiagnostic {
  lsp::Range Range;
  int64_t Severity = 0;  // left out when 0
  std::string Code;      // left out when empty
  std::string Source;    // left out when empty
  std::string Message;
};

int64_t diagnosticSeverity(std::string_view severity);
Range RangeFromSpan(const diagnostic::Span& span);
LSPDiagnostic ToLSPDiagnostic(const diagnostic::View& d);

// Diagnostics of a compilation by the URI of their file; a diagnostic whose
// file has no URI is dropped. Each list is sorted stably by start line,
// start character, then code.
std::map<std::string, std::vector<LSPDiagnostic>> DiagnosticsByURI(
    const diagnostic::List& diagnostics, const std::map<std::string, std::string>& pathToURI);

void writeLSPDiagnostic(json::Writer& w, const LSPDiagnostic& d);
// {"uri":..., "diagnostics":[...]} ([] when empty).
std::string encodePublishDiagnosticsParams(const std::string& uri, const std::vector<LSPDiagnostic>& list);
// {"diagnosticsCount":n[, "lastValidationTimestamp":"..."]}.
std::string encodeValidationStatusParams(const ValidationResult& result);

class DiagnosticPublisher {
 public:
  // Sends one notification: method and the encoded parameters (JSON text).
  using SendFunction = std::function<std::optional<platform::Error>(std::string_view method, std::string paramsJSON)>;

  explicit DiagnosticPublisher(SendFunction send) : send_(std::move(send)) {}

  [[nodiscard]] std::optional<platform::Error> Publish(const std::string& uri,
                                                       const std::vector<LSPDiagnostic>& list) const;
  [[nodiscard]] std::optional<platform::Error> PublishValidationStatus(const ValidationResult& result) const;

 private:
  SendFunction send_;
};

}  // namespace kiv::lsp
