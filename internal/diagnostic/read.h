// Diagnostics read back from their JSON form (as writeDiagnostic writes
// it): the same keys fill the same members, matched exactly first, then
// ignoring case; unknown keys are ignored.
#pragma once

#include "internal/diagnostic/diagnostic.h"
#include "internal/platform/error.h"

namespace kiv::json {
class ObjectReader;
class Value;
}

namespace kiv::diagnostic {

// Fills `out` from the span object `v`; a type error is recorded on the
// reader of the enclosing record.
void readSpan(const json::Value& v, Span& out, json::ObjectReader& parent);
platform::ErrorOr<Diagnostic> readDiagnostic(const json::Value& v);

}  // namespace kiv::diagnostic
