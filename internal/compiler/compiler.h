// The semantic compiler: turns source texts into one checked program and its
// IR. One `compiler` value holds all state of one compilation; nothing is
// shared between compilations, so they may run on several threads at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/diagnostic/diagnostic.h"
#include "internal/ir/ir.h"

namespace kiv::compiler {

struct SourceFile {
  std::string Path;
  std::string Text;
};

struct ProgramResult {
  ast::Program Program;
  diagnostic::List Diagnostics;
};

struct Result {
  ir::ProgramIR IR;
  diagnostic::List Diagnostics;
};

Result CompileSources(const std::vector<SourceFile>& sources);
ProgramResult ParseSources(const std::vector<SourceFile>& sources);
void mergeProgram(ast::Program& destination, ast::Program&& source);
bool HasErrors(const diagnostic::List& diagnostics);

// Canonical order of the IR's lists (keys compared bytewise; composite keys
// are their fields' texts concatenated without separator).
void sortProgramIR(ir::ProgramIR& program);
void sortCapabilityIR(ir::CapabilityIR& capability);
void sortEffectivePolicyIR(std::vector<ir::EffectivePolicyIR>& envelopes);
// The members in bytewise order; an empty (present) list for an empty set.
std::vector<std::string> sortedKeys(const std::set<std::string>& keys);

// A type text split at its first "<" when it ends with ">" (and the "<" is
// not its first character): List<List<Text>> gives List and List<Text>.
struct genericType {
  std::string Outer;
  std::string Inner;
  bool Generic = false;
};
genericType splitGenericType(std::string_view type);

// Whether a policy is a confidence policy (its kind, first family or one of
// its families is "confidence").
bool isConfidencePolicy(const ast::PolicyDecl& policy);
// The short obligation text derived for a concern name.
std::string obligationName(const std::string& concern);

struct contextInfo {
  std::string Name;
  std::string Parent;
  diagnostic::Span Span;
};

struct symbolInfo {
  std::string Kind;
  std::string Name;
  std::string Context;
  std::string Visibility;
  std::string FQN;
  diagnostic::Span Span;
};

std::string declContext(const std::string& context);
std::string symbolIdentity(const std::string& context, const std::string& name);

// The keys in bytewise order (an empty list for an empty map or set).
std::vector<std::string> sortedDependencyTargets(const std::map<std::string, diagnostic::Span>& targets);
std::vector<std::string> sortedBoolKeys(const std::set<std::string>& keys);

// Outcome of resolve: the symbol a reference means, when found.
struct resolveResult {
  symbolInfo* Symbol = nullptr;
  bool Found = false;
};

// Outcome of checkResolvedAccess: whether a symbol found by its qualified
// name may be used from a context, and through which dependency.
struct accessResult {
  symbolInfo* Symbol = nullptr;
  std::string Target;  // the dependency's target context; empty for a local symbol
  bool Allowed = false;
};

// State of one compilation, made by newCompiler.
struct compiler {
  ast::Program program;
  diagnostic::Bag* diags = nullptr;
  std::string languageVersion;
  std::map<std::string, std::unique_ptr<contextInfo>> contexts;
  std::map<std::string, std::map<std::string, diagnostic::Span>> dependencies;
  // context -> kind -> name -> symbol
  std::map<std::string, std::map<std::string, std::map<std::string, symbolInfo*>>> symbolsByContext;
  // kind -> qualified name -> symbol
  std::map<std::string, std::map<std::string, symbolInfo*>> symbolsByFQN;
  std::vector<std::unique_ptr<symbolInfo>> symbolStore;  // owns every symbolInfo above
  // The declarations below point into `program`, which is not changed after
  // newCompiler, so the tables hold no copies.
  std::map<std::string, const ast::CapabilityDecl*> capabilities;
  std::map<std::string, const ast::CapabilityDecl*> lifecycleOwners;
  std::map<std::string, const ast::PolicyDecl*> policies;
  std::map<std::string, std::vector<ir::PolicyAttachmentIR>> policyAttachments;
  std::optional<std::vector<ir::ObservationIR>> observations;
  std::map<std::string, std::map<std::string, std::set<std::string>>> referencedDeps;
  // The first shape declaration of each (context, name), for telling enum
  // shapes from record shapes; filled by newCompiler.
  std::map<std::pair<std::string, std::string>, const ast::ShapeDecl*> firstShapes;

  // Pipeline stages.
  ir::ProgramIR buildIR();
  void emitCapabilities(ir::ProgramIR& out);
  void finalizeProgram(ir::ProgramIR& out);
  void emitUnusedDependencyWarnings();

  // Top-level declarations (declarations.cpp).
  void emitTopLevelDeclarations(ir::ProgramIR& out);
  std::string normalizedEffectKind(const ast::EffectDecl& effect);
  ir::PolicyIR policyIR(const ast::PolicyDecl& policy) const;

  // Types (type_system.cpp).
  void validateTypeNamespace();
  void validateVersionedType(const std::string& type, const diagnostic::Span& span);
  void validateType(const std::string& type, const std::string& context, const diagnostic::Span& span);
  void validateFields(const std::vector<ast::Field>& fields, const std::string& context);
  void validatePayload(const ast::Payload& payload, const std::string& context);
  ir::TypeIR typeIR(const std::string& type, const std::string& context);
  std::vector<ir::FieldIR> fieldsIR(const std::vector<ast::Field>& fields, const std::string& context);
  ir::PayloadIR payloadIR(const ast::Payload& payload, const std::string& context);
  std::vector<ir::EnumAlternativeIR> enumAlternativesIR(const ast::ShapeDecl& shape);

  // Capabilities and lifecycles (capabilities.cpp).
  ir::CapabilityIR capabilityIR(const ast::CapabilityDecl& capability);
  ir::LifecycleIR lifecycleIR(const ast::CapabilityDecl& capability);

  // Policy attachments and effective policies (policy_effective.cpp).
  // The policy declaration a capability's policy use names, or null.
  const ast::PolicyDecl* resolvePolicyUse(const ast::CapabilityDecl& capability, const ast::PolicyUse& use);
  void recordPolicyAttachment(const ast::CapabilityDecl& capability, const ast::PolicyUse& use);
  void applyPolicyAttachments(ir::ProgramIR& out);
  std::vector<ir::EffectivePolicyIR> deriveCapabilityEffectivePolicies(const ast::CapabilityDecl& capability);

  // Contexts and dependencies.
  void indexContexts();
  void ensureContext(const std::string& name, const diagnostic::Span& span);
  void validateDependencies();
  void detectDependencyCycles();
  std::vector<ir::ContextIR> contextIR() const;
  std::vector<ir::DependencyIR> dependencyIR() const;

  // Symbols and name resolution.
  void indexSymbols();
  void registerSymbol(const std::string& kind, const std::string& name, const std::string& context,
                      const std::string& visibility, const diagnostic::Span& span,
                      std::map<std::string, std::string>& owners);
  // With report false nothing is reported and `diags` is never touched, so
  // it may be null (as for the editor's index).
  resolveResult resolve(const std::string& kind, const std::string& name, const std::string& context,
                        const diagnostic::Span& span, bool report);
  accessResult checkResolvedAccess(symbolInfo* symbol, const std::string& context, const diagnostic::Span& span,
                                   bool report);
  void requireInContext(const std::string& kind, const std::string& name, const std::string& context,
                        const diagnostic::Span& span);
  ir::SymbolIR symbolIR(const std::string& kind, const std::string& name, const std::string& context,
                        const diagnostic::Span& span) const;

  // Language contract.
  void selectLanguageContract();
  void requireFeature(const std::string& feature, const diagnostic::Span& span, const std::string& node);
};

std::unique_ptr<compiler> newCompiler(ast::Program program, diagnostic::Bag& bag);

}  // namespace kiv::compiler
