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

// --- closed sets of kind words ------------------------------------------------
// The parser decides each once where it reads the word and keeps the word's
// text beside it: findings and records write what the source says, unknown
// words included. `Other` stands for any other word and for none. `word`
// spells a known member (empty for `Other`).

// The kind word before a named thing (a policy use's or an observation's
// target, a when-branch's source, a wait's signal, a deadline's consequence,
// a transition's trigger), in the bytewise order of the words.
enum class RefKind : uint8_t { Other, Capability, Effect, Event, Intent, Lifecycle, Outcome, Policy, Rule, Transition };
// A when-branch's decision word ("failed" is read as unresolved), a policy
// state among them.
enum class DecisionWord : uint8_t {
  Other,
  Degraded,
  Denied,
  Denies,
  Exhausted,
  Fails,
  FallbackUsed,
  Open,
  TimesOut,
  Unresolved,
  Violated,
};
// A shape's kind: a record unless written as an enum.
enum class ShapeKind : uint8_t { Record, Enum };
// A lifecycle step's kind word.
enum class StepKind : uint8_t { Other, Active, Decision, Recovery, Terminal, Waiting };
// An actor's kind word.
enum class ActorKind : uint8_t { Other, Agent, Human, ScheduledProcess, System };
// An effect's kind word; invoke, notify and persist are the legacy words.
enum class EffectKind : uint8_t { Other, Invocation, Notification, Persistence, Tool, Invoke, Notify, Persist };
// A policy's kind word.
enum class PolicyKind : uint8_t { Other, Confidence };

RefKind refKindOf(Text word);
DecisionWord decisionWordOf(Text word);
StepKind stepKindOf(Text word);
ActorKind actorKindOf(Text word);
EffectKind effectKindOf(Text word);
PolicyKind policyKindOf(Text word);

std::string_view word(RefKind kind);
std::string_view word(DecisionWord decision);
std::string_view word(ShapeKind kind);
std::string_view word(StepKind kind);
std::string_view word(EffectKind kind);
std::string_view word(PolicyKind kind);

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
  ShapeKind KindId = ShapeKind::Record;
  std::vector<ast::Field> Fields;
  std::vector<EnumAlternative> Alternatives;
  ast::Span Span;
  DeclMeta Meta;
};

struct ActorDecl {
  Text Name;
  Text Kind;
  ActorKind KindId = ActorKind::Other;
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
  EffectKind KindId = EffectKind::Other;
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
  PolicyKind KindId = PolicyKind::Other;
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
  RefKind Target = RefKind::Other;
  Text TargetName;
  ast::Span Span;
};

struct ObservationDecl {
  Text TargetKind;
  RefKind Target = RefKind::Other;
  Text TargetName;
  Text ObservationType;
  Text MetricName;
  ast::Span Span;
};

struct WhenBranch {
  Text SourceKind;
  RefKind Source = RefKind::Other;
  Text SourceName;
  Text Decision;
  DecisionWord Verdict = DecisionWord::Other;
  Text Outcome;
  bool Otherwise = false;
  bool Always = false;
  ast::Span Span;
};

struct WaitTriggerDecl {
  Text SignalKind;
  RefKind Signal = RefKind::Other;
  Text SignalName;
  Text SourceCapability;
  ast::Span Span;
};

struct DeadlineDecl {
  std::vector<Text> Duration;
  Text ConsequenceKind;
  RefKind Consequence = RefKind::Other;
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
  StepKind KindId = StepKind::Other;
  Text DecisionProvider;
  std::vector<WaitTriggerDecl> Waits;
  std::vector<DeadlineDecl> Deadlines;
  std::vector<RecoveryDecl> RecoveryActions;
  bool IsTerminal = false;
  ast::Span Span;
};

struct TransitionDecl {
  Text From, To, TriggerKind, TriggerName;
  RefKind Trigger = RefKind::Other;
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
