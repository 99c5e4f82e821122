// Test support: syntax trees written out with plain strings, as tables spell
// them, turned into the compiler's program (texts in the program's arena,
// context names as segment chains, positions with file ids).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ast/ast.h"
#include "internal/compiler/checker.h"
#include "internal/compiler/compiler.h"
#include "internal/compiler/ir_builder.h"
#include "internal/compiler/symbols.h"
#include "internal/diagnostic/diagnostic.h"

namespace kiv::compiler::testing {

struct tMeta {
  std::string ContextName = "default";
  std::string Visibility;
};

struct tContext {
  std::string Name;
  std::string Parent;
  diagnostic::Span Span;
};

struct tDependency {
  std::string SourceContext;
  std::string TargetContext;
  diagnostic::Span Span;
};

struct tLanguage {
  std::string Name;
  std::string Version;
  diagnostic::Span Span;
};

// A shape, measure, actor, event, effect, policy or capability: its name,
// its kind word where it has one, its position and its context.
struct tDecl {
  std::string Name;
  std::string Kind;
  diagnostic::Span Span;
  tMeta Meta;
};

struct tProgram {
  std::vector<std::string> Files;  // files positions may name besides those of the declarations
  std::vector<tLanguage> Languages;
  std::vector<tContext> Contexts;
  std::vector<tDependency> Dependencies;
  std::vector<tDecl> Measures;
  std::vector<tDecl> Shapes;
  std::vector<tDecl> Actors;
  std::vector<tDecl> Events;
  std::vector<tDecl> Effects;
  std::vector<tDecl> Policies;
  std::vector<tDecl> Capabilities;
};

class programBuilder {
 public:
  programBuilder() : arena_(std::make_shared<ast::TextArena>()) { p_.Arenas.push_back(arena_); }

  ast::Text text(std::string_view s) { return arena_->add(std::string(s)); }

  // The chain of a dotted name; "default" (and the empty name as the
  // parser gives it) is the default context.
  ast::ContextRef context(std::string_view name) {
    if (name == "default") return ast::kDefaultContext;
    const auto known = refs_.find(std::string(name));
    if (known != refs_.end()) return known->second;
    ast::ContextRef parent = ast::kNoContext;
    size_t start = 0;
    for (;;) {
      const size_t dot = name.find('.', start);
      const std::string_view seg = name.substr(start, dot == std::string_view::npos ? name.size() - start : dot - start);
      parent = segment(parent, seg);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    refs_.emplace(std::string(name), parent);
    return parent;
  }

  diagnostic::Pos pos(const diagnostic::Span& s) {
    uint32_t file = 0;
    if (!s.File.empty()) {
      auto [it, fresh] = files_.try_emplace(s.File, static_cast<uint32_t>(p_.Files.size() + 1));
      if (fresh) p_.Files.push_back(s.File);
      file = it->second;
    }
    return diagnostic::Pos{file, static_cast<uint32_t>(s.Line), static_cast<uint32_t>(s.Column)};
  }

  ast::DeclMeta meta(const tMeta& m) {
    return ast::DeclMeta{context(m.ContextName), text(m.Visibility)};
  }

  template <class D>
  D decl(const tDecl& t) {
    D d;
    d.Name = text(t.Name);
    d.Span = pos(t.Span);
    d.Meta = meta(t.Meta);
    return d;
  }

  ast::Program build(const tProgram& t) {
    for (const auto& f : t.Files) pos(diagnostic::Span{f, 0, 0});
    for (const auto& l : t.Languages) p_.Languages.push_back({text(l.Name), text(l.Version), pos(l.Span)});
    for (const auto& c : t.Contexts) {
      ast::ContextDecl d;
      d.Name = c.Name.empty() ? segment(ast::kNoContext, "") : context(c.Name);
      d.Parent = c.Parent.empty() ? ast::kNoContext : context(c.Parent);
      d.Span = pos(c.Span);
      p_.Contexts.push_back(d);
    }
    for (const auto& dep : t.Dependencies) {
      ast::DependencyDecl d;
      d.SourceContext = dep.SourceContext.empty() ? segment(ast::kNoContext, "") : context(dep.SourceContext);
      d.TargetContext = text(dep.TargetContext);
      d.Span = pos(dep.Span);
      p_.Dependencies.push_back(d);
    }
    for (const auto& m : t.Measures) p_.Measures.push_back(decl<ast::MeasureDecl>(m));
    for (const auto& s : t.Shapes) {
      auto d = decl<ast::ShapeDecl>(s);
      d.Kind = text(s.Kind.empty() ? "record" : s.Kind);
      d.KindId = d.Kind == "enum" ? ast::ShapeKind::Enum : ast::ShapeKind::Record;
      p_.Shapes.push_back(std::move(d));
    }
    for (const auto& a : t.Actors) {
      auto d = decl<ast::ActorDecl>(a);
      d.Kind = text(a.Kind);
      d.KindId = ast::actorKindOf(d.Kind);
      p_.Actors.push_back(std::move(d));
    }
    for (const auto& e : t.Events) p_.Events.push_back(decl<ast::EventDecl>(e));
    for (const auto& e : t.Effects) {
      auto d = decl<ast::EffectDecl>(e);
      d.Kind = text(e.Kind);
      d.KindId = ast::effectKindOf(d.Kind);
      p_.Effects.push_back(std::move(d));
    }
    for (const auto& p : t.Policies) p_.Policies.push_back(decl<ast::PolicyDecl>(p));
    for (const auto& c : t.Capabilities) p_.Capabilities.push_back(decl<ast::CapabilityDecl>(c));
    return std::move(p_);
  }

 private:
  ast::ContextRef segment(ast::ContextRef parent, std::string_view seg) {
    p_.ContextNames.push_back(ast::ContextSegment{parent, text(seg)});
    return static_cast<ast::ContextRef>(p_.ContextNames.size() - 1);
  }

  ast::Program p_;
  std::shared_ptr<ast::TextArena> arena_;
  std::map<std::string, ast::ContextRef> refs_;
  std::map<std::string, uint32_t> files_;
};

inline ast::Program toProgram(const tProgram& t) { return programBuilder().build(t); }

// One line per diagnostic: severity, code, location, [node] and message.
inline std::string show(const diagnostic::List& list) {
  std::string out;
  for (const diagnostic::View d : list) {
    out += std::string(d.Severity) + " " + std::string(d.Code) + " " + std::string(d.Span.File) + ":" +
           std::to_string(d.Span.Line) + ":" + std::to_string(d.Span.Column) + " [" + std::string(d.Node) + "] " +
           std::string(d.Message) + "\n";
  }
  return out;
}

// The symbol table of a hand-made program, its checks and its IR builder,
// reporting into one bag.
struct state {
  diagnostic::Bag bag;
  std::unique_ptr<SymbolTable> table;
  std::unique_ptr<Checker> checker;
  std::unique_ptr<IRBuilder> builder;

  explicit state(const tProgram& program)
      : table(indexProgram(toProgram(program), bag)),
        checker(std::make_unique<Checker>(*table, bag)),
        builder(std::make_unique<IRBuilder>(*table, checker->uses())) {}
  const SymbolTable* operator->() const { return table.get(); }
  Checker& check() { return *checker; }
  IRBuilder& ir() { return *builder; }
  // The context of a name that occurs in the program.
  CtxId ctx(std::string_view name) const { return table->declContext(table->findContext(name)); }
  std::string validate() {
    checker->validateDependencies();
    return show(bag.Items());
  }
};

}  // namespace kiv::compiler::testing
