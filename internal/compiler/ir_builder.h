// The IR of one compilation. An `IRBuilder` reads the symbol table and what
// the checks recorded (`CheckedUses`), both as constants: it can neither
// report a finding nor record a use. Every record is built by one builder
// here; the document is a set of element sources in canonical order
// (`documentSources`), which `write` streams element by element and `build`
// drains into a held `ProgramIR`, so the two are the same document.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/derivations.h"
#include "internal/compiler/symbols.h"
#include "internal/ir/ir.h"

namespace kiv::json {
class Writer;
}

namespace kiv::compiler {

class IRBuilder {
 public:
  IRBuilder(const SymbolTable& table, const CheckedUses& uses) : t(table), uses_(uses) {}

  // The whole document, held; `diagnostics` is the compilation's list.
  ir::ProgramIR build(const diagnostic::List& diagnostics);
  // The same document written as it is built, never held whole.
  void write(json::Writer& w, const diagnostic::List& diagnostics);

  // --- declarations (declarations.cpp) -----------------------------------------------
  ir::MeasureIR measureIR(const ast::MeasureDecl& measure) const;
  ir::ShapeIR shapeIR(const ast::ShapeDecl& shape) const;
  ir::ActorIR actorIR(const ast::ActorDecl& actor) const;
  ir::EffectIR effectIR(const ast::EffectDecl& effect) const;
  ir::EventIR eventIR(const ast::EventDecl& event) const;
  ir::SymbolIR symbolIR(SymbolKind kind, std::string_view name, CtxId ctx, diagnostic::Pos span) const;

  // --- types (type_system.cpp) -----------------------------------------------------------
  ir::TypeIR typeIR(std::string_view type, CtxId ctx) const;
  std::vector<ir::FieldIR> fieldsIR(const std::vector<ast::Field>& fields, CtxId ctx) const;
  ir::PayloadIR payloadIR(const ast::Payload& payload, CtxId ctx) const;
  std::vector<ir::EnumAlternativeIR> enumAlternativesIR(const ast::ShapeDecl& shape) const;

  // --- contexts (contexts.cpp) -----------------------------------------------------------
  std::vector<ir::ContextIR> contextIR() const;
  std::vector<ir::DependencyIR> dependencyIR() const;

  // --- policies (policy_records.cpp) -----------------------------------------------------
  // A policy's record with its attachment points and per-target obligations.
  ir::PolicyIR policyIR(const ast::PolicyDecl& policy) const;

  // --- capabilities (capabilities.cpp, observations.cpp, lifecycle.cpp) -------------------
  ir::CapabilityIR capabilityIR(const ast::CapabilityDecl& capability);
  ir::ObservationIR observationIR(const ast::CapabilityDecl& capability, const capabilityTables& tables,
                                  const ast::ObservationDecl& observation) const;
  ir::LifecycleIR lifecycleIR(const ast::CapabilityDecl& capability);

  // --- effective policies (policy_effective.cpp) -------------------------------------------
  // The envelopes of one capability in the order of its targets (the
  // capability, its effect uses, outcomes, event targets, lifecycle).
  std::vector<ir::EffectivePolicyIR> envelopesInTargetOrder(const ast::CapabilityDecl& capability);

  const SymbolTable& t;

 private:
  const CheckedUses& uses_;
  derivationCache cache_;
};

// The document's parts, with the element sources of its lists in canonical
// order; the sources hold views of the builder, which must outlive them.
// Each source may be run once.
struct documentSources {
  ir::VersionIR Version;
  std::vector<ir::ModuleIR> Modules;
  std::vector<ir::ContextIR> Contexts;
  std::vector<ir::DependencyIR> Dependencies;
  std::vector<ir::ObservationIR> Observations;
  std::map<std::string, ir::PortabilityFacts> Analysis;
  ir::DocumentParts Parts;
};
std::unique_ptr<documentSources> documentOf(IRBuilder& builder, const diagnostic::List& diagnostics);

// The objective of a budget, latency, retention or throughput concern.
ir::ObjectiveIR objectiveIR(const ast::ConcernDecl& concern);

}  // namespace kiv::compiler
