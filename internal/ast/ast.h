// The syntax tree: plain records the parser builds per file and the compiler
// merges per compilation. Lists the parser never filled are empty (absent).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/diagnostic/diagnostic.h"

namespace kiv::ast {

using diagnostic::Span;

struct DeclMeta {
  std::string ContextName;  // "default" outside any context, else the full dotted name
  std::string Visibility;   // "private" or "public"
};

struct LanguageDecl {
  std::string Name;
  std::string Version;
  ast::Span Span;
};

struct ContextDecl {
  std::string Name;
  std::string Parent;
  ast::Span Span;
};

struct DependencyDecl {
  std::string SourceContext;
  std::string TargetContext;
  ast::Span Span;
};

struct MeasureDecl {
  std::string Name;
  ast::Span Span;
  DeclMeta Meta;
};

struct NumericConstraints {
  std::string Min, Max, Default;
  ast::Span MinSpan, MaxSpan, DefaultSpan;
};

struct Field {
  std::string Name;
  std::string Type;
  bool Required = false;
  NumericConstraints Constraints;
  ast::Span Span;
};

struct EnumAlternative {
  std::string Name;
  std::string PayloadType;
  ast::Span Span;
};

struct Payload {
  std::string NamedType;
  std::vector<ast::Field> Fields;
};

struct ShapeDecl {
  std::string Name;
  std::string Kind;  // "record" or "enum"
  std::vector<ast::Field> Fields;
  std::vector<EnumAlternative> Alternatives;
  ast::Span Span;
  DeclMeta Meta;
};

struct ActorDecl {
  std::string Name;
  std::string Kind;
  ast::Span Span;
  DeclMeta Meta;
};

struct EventDecl {
  std::string Name;
  ast::Payload Payload;
  ast::Span Span;
  DeclMeta Meta;
};

struct EffectDecl {
  std::string Name;
  std::string Kind;
  ast::Span Span;
  DeclMeta Meta;
};

struct ConcernParameter {
  std::string Name;
  std::vector<std::string> Values;
  ast::Span Span;
};

struct ConcernDecl {
  std::string Name;
  std::string Family;
  std::vector<ConcernParameter> Parameters;
  ast::Span Span;
};

struct PolicyDecl {
  std::string Name;
  std::string Kind;
  std::string Family;
  std::vector<std::string> Families;
  std::string Threshold;
  ast::Span ThresholdSpan;
  std::string Concern;  // never filled
  std::vector<ConcernDecl> Concerns;
  ast::Span Span;
  DeclMeta Meta;
};

struct IntentDecl {
  std::string Name;
  std::string InputType;
  std::string Actor;
  ast::Span Span;
};

struct ActorRole {
  std::string Role;
  std::string Actor;
  ast::Span Span;
};

struct OutcomeDecl {
  std::string Name;
  ast::Payload Payload;
  ast::Span Span;
};

struct RuleDecl {
  std::string Name;
  std::string Expression;
  ast::Span Span;
};

struct EffectUse {
  std::string Name;
  std::string After;
  ast::Span Span;
};

struct EventEmissionDecl {
  std::string Name;
  ast::Span Span;
};

struct PolicyUse {
  std::string Name;
  std::string TargetKind;
  std::string TargetName;
  ast::Span Span;
};

struct ObservationDecl {
  std::string TargetKind;
  std::string TargetName;
  std::string ObservationType;
  std::string MetricName;
  ast::Span Span;
};

struct WhenBranch {
  std::string SourceKind;
  std::string SourceName;
  std::string Decision;
  std::string Outcome;
  bool Otherwise = false;
  bool Always = false;
  ast::Span Span;
};

struct WaitTriggerDecl {
  std::string SignalKind;
  std::string SignalName;
  std::string SourceCapability;
  ast::Span Span;
};

struct DeadlineDecl {
  std::vector<std::string> Duration;
  std::string ConsequenceKind;
  std::string ConsequenceSymbol;
  ast::Span Span;
};

struct RecoveryDecl {
  std::string Target;
  ast::Span Span;
};

struct LifecycleStepDecl {
  std::string Name;
  std::string Kind;
  std::string DecisionProvider;
  std::vector<WaitTriggerDecl> Waits;
  std::vector<DeadlineDecl> Deadlines;
  std::vector<RecoveryDecl> RecoveryActions;
  bool IsTerminal = false;
  ast::Span Span;
};

struct TransitionDecl {
  std::string From, To, TriggerKind, TriggerName;
  std::string SourceCapability;
  ast::Span Span;
};

struct ContributorDecl {
  std::string Capability;
  ast::Span Span;
};

struct LifecycleDecl {
  std::string Name;
  bool Supervised = false;
  std::string Identity;
  std::vector<ContributorDecl> Contributors;
  std::string Begin;
  std::vector<LifecycleStepDecl> Steps;
  std::vector<std::string> Ends;
  std::vector<TransitionDecl> Transitions;
  ast::Span Span;
};

struct CapabilityDecl {
  std::string Name;
  std::vector<IntentDecl> Intents;
  std::vector<ActorRole> Actors;
  std::vector<OutcomeDecl> Outcomes;
  std::vector<RuleDecl> Rules;
  std::vector<EffectUse> Effects;
  std::vector<EventEmissionDecl> Events;
  std::vector<PolicyUse> Policies;
  std::vector<ObservationDecl> Observe;
  std::vector<WhenBranch> When;
  std::optional<LifecycleDecl> Lifecycle;
  ast::Span Span;
  DeclMeta Meta;
};

struct Program {
  std::vector<std::string> Files;
  std::vector<LanguageDecl> Languages;
  std::vector<ContextDecl> Contexts;
  std::vector<DependencyDecl> Dependencies;
  std::vector<MeasureDecl> Measures;
  std::vector<ShapeDecl> Shapes;
  std::vector<ActorDecl> Actors;
  std::vector<EventDecl> Events;
  std::vector<EffectDecl> Effects;
  std::vector<PolicyDecl> Policies;
  std::vector<CapabilityDecl> Capabilities;
};

}  // namespace kiv::ast
