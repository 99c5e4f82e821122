// The syntax tree: plain records the parser builds per file and the compiler
// merges per compilation. Lists the parser never filled are empty (absent).
//
// Texts are views: a word is a view of its token's bytes in the source text,
// and the few texts the parser assembles (type texts written with blanks,
// rule expressions) live in the program's text arena. The source texts must
// outlive the program. Positions are compact (file id, line, column); the
// file id counts from 1 into `Files`.
//
// Context names are held as a chain of segments (one per "."), each naming
// its parent, so nested contexts with long names cost the length of their
// own segment, not of the whole dotted name. `contextName` spells one out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diagnostic/diagnostic.h"

namespace kiv::ast {

using Span = diagnostic::Pos;
using Text = std::string_view;

// An index into `Program::ContextNames`.
using ContextRef = uint32_t;
inline constexpr ContextRef kNoContext = 0xFFFFFFFFu;
// The context of declarations outside every context: "default".
inline constexpr ContextRef kDefaultContext = 0;

// One segment of a context name: the name is the parent's name, ".", and the
// segment (the segment alone without a parent).
struct ContextSegment {
  ContextRef Parent = kNoContext;
  Text Segment;
};

struct DeclMeta {
  ContextRef ContextName = kDefaultContext;  // "default" outside any context, else the full dotted name
  Text Visibility;                           // "private" or "public"
};

struct LanguageDecl {
  Text Name;
  Text Version;
  ast::Span Span;
};

struct ContextDecl {
  ContextRef Name = kDefaultContext;    // the full (dotted) name
  ContextRef Parent = kNoContext;       // the name up to its last "."; none without
  ast::Span Span;
};

struct DependencyDecl {
  ContextRef SourceContext = kDefaultContext;
  Text TargetContext;
  ast::Span Span;
};

struct MeasureDecl {
  Text Name;
  ast::Span Span;
  DeclMeta Meta;
};

struct NumericConstraints {
  Text Min, Max, Default;
  ast::Span MinSpan, MaxSpan, DefaultSpan;
};

struct Field {
  Text Name;
  Text Type;
  bool Required = false;
  NumericConstraints Constraints;
  ast::Span Span;
};

struct EnumAlternative {
  Text Name;
  Text PayloadType;
  ast::Span Span;
};

struct Payload {
  Text NamedType;
  std::vector<ast::Field> Fields;
};

struct ShapeDecl {
  Text Name;
  Text Kind;  // "record" or "enum"
  std::vector<ast::Field> Fields;
  std::vector<EnumAlternative> Alternatives;
  ast::Span Span;
  DeclMeta Meta;
};

struct ActorDecl {
  Text Name;
  Text Kind;
  ast::Span Span;
  DeclMeta Meta;
};

struct EventDecl {
  Text Name;
  ast::Payload Payload;
  ast::Span Span;
  DeclMeta Meta;
};

struct EffectDecl {
  Text Name;
  Text Kind;
  ast::Span Span;
  DeclMeta Meta;
};

struct ConcernParameter {
  Text Name;
  std::vector<Text> Values;
  ast::Span Span;
};

struct ConcernDecl {
  Text Name;
  Text Family;
  std::vector<ConcernParameter> Parameters;
  ast::Span Span;
};

struct PolicyDecl {
  Text Name;
  Text Kind;
  Text Family;
  std::vector<Text> Families;
  Text Threshold;
  ast::Span ThresholdSpan;
  Text Concern;  // never filled
  std::vector<ConcernDecl> Concerns;
  ast::Span Span;
  DeclMeta Meta;
};

struct IntentDecl {
  Text Name;
  Text InputType;
  Text Actor;
  ast::Span Span;
};

struct ActorRole {
  Text Role;
  Text Actor;
  ast::Span Span;
};

struct OutcomeDecl {
  Text Name;
  ast::Payload Payload;
  ast::Span Span;
};

struct RuleDecl {
  Text Name;
  Text Expression;
  ast::Span Span;
};

struct EffectUse {
  Text Name;
  Text After;
  ast::Span Span;
};

struct EventEmissionDecl {
  Text Name;
  ast::Span Span;
};

struct PolicyUse {
  Text Name;
  Text TargetKind;
  Text TargetName;
  ast::Span Span;
};

struct ObservationDecl {
  Text TargetKind;
  Text TargetName;
  Text ObservationType;
  Text MetricName;
  ast::Span Span;
};

struct WhenBranch {
  Text SourceKind;
  Text SourceName;
  Text Decision;
  Text Outcome;
  bool Otherwise = false;
  bool Always = false;
  ast::Span Span;
};

struct WaitTriggerDecl {
  Text SignalKind;
  Text SignalName;
  Text SourceCapability;
  ast::Span Span;
};

struct DeadlineDecl {
  std::vector<Text> Duration;
  Text ConsequenceKind;
  Text ConsequenceSymbol;
  ast::Span Span;
};

struct RecoveryDecl {
  Text Target;
  ast::Span Span;
};

struct LifecycleStepDecl {
  Text Name;
  Text Kind;
  Text DecisionProvider;
  std::vector<WaitTriggerDecl> Waits;
  std::vector<DeadlineDecl> Deadlines;
  std::vector<RecoveryDecl> RecoveryActions;
  bool IsTerminal = false;
  ast::Span Span;
};

struct TransitionDecl {
  Text From, To, TriggerKind, TriggerName;
  Text SourceCapability;
  ast::Span Span;
};

struct ContributorDecl {
  Text Capability;
  ast::Span Span;
};

struct LifecycleDecl {
  Text Name;
  bool Supervised = false;
  Text Identity;
  std::vector<ContributorDecl> Contributors;
  Text Begin;
  std::vector<LifecycleStepDecl> Steps;
  std::vector<Text> Ends;
  std::vector<TransitionDecl> Transitions;
  ast::Span Span;
};

struct CapabilityDecl {
  Text Name;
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

// Storage of the texts the parser assembles; stable addresses.
struct TextArena {
  std::deque<std::string> texts;
  Text add(std::string s) {
    texts.push_back(std::move(s));
    return texts.back();
  }
};

struct Program {
  std::vector<std::string> Files;
  // [kDefaultContext] is "default".
  std::vector<ContextSegment> ContextNames{ContextSegment{kNoContext, "default"}};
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
  std::vector<std::shared_ptr<TextArena>> Arenas;

  // The full dotted text of a context name.
  std::string contextName(ContextRef ref) const;
  // Whether the name is exactly "default".
  bool isDefaultName(ContextRef ref) const;
  // The path of a file id (1-based; empty for 0 or an unknown id).
  std::string_view fileName(uint32_t file) const {
    return file >= 1 && file <= Files.size() ? std::string_view(Files[file - 1]) : std::string_view();
  }
  // A public span of a position.
  diagnostic::Span span(Span pos) const {
    return diagnostic::Span{std::string(fileName(pos.File)), pos.Line, pos.Column};
  }
};

}  // namespace kiv::ast
