// Symbols: registration of every top-level declaration, qualified names,
// name resolution under the context, dependency and visibility rules, and
// the IR record of a declaration.
#include <fmt/format.h>

#include <algorithm>

#include "internal/compiler/compiler.h"

namespace kiv::compiler {
namespace {

constexpr char kDefaultContext[] = "default";

// The path as written with "/" as the separator.
std::string slashPath(const std::string& path) {
#ifdef _WIN32
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
#else
  return path;
#endif
}

std::string upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

// The code of an unresolved reference: per kind in the context "default",
// one code elsewhere.
std::string undefinedCode(const std::string& kind, const std::string& ctx) {
  if (ctx == kDefaultContext) return "KIV_SEM_UNKNOWN_" + upper(kind);
  return "KIV_SEM_UNDEFINED_SYMBOL";
}

// The symbol of a kind and name declared in a context, or null.
using symbolTable = std::map<std::string, std::map<std::string, std::map<std::string, symbolInfo*>>>;
symbolInfo* lookup(const symbolTable& byContext, const std::string& ctx, const std::string& kind,
                   const std::string& name) {
  const auto c = byContext.find(ctx);
  if (c == byContext.end()) return nullptr;
  const auto k = c->second.find(kind);
  if (k == c->second.end()) return nullptr;
  const auto n = k->second.find(name);
  if (n == k->second.end()) return nullptr;
  return n->second;
}

}  // namespace

std::string declContext(const std::string& context) { return context.empty() ? kDefaultContext : context; }

std::string symbolIdentity(const std::string& context, const std::string& name) {
  const std::string ctx = declContext(context);
  if (ctx == kDefaultContext) return name;
  return ctx + "." + name;
}

void compiler::indexSymbols() {
  std::map<std::string, std::string> owners;  // owner key (kind, name, position) -> first claiming context
  auto add = [&](const char* kind, const auto& decls) {
    for (const auto& d : decls) registerSymbol(kind, d.Name, d.Meta.ContextName, d.Meta.Visibility, d.Span, owners);
  };
  add("shape", program.Shapes);
  add("measure", program.Measures);
  add("actor", program.Actors);
  add("event", program.Events);
  add("effect", program.Effects);
  add("policy", program.Policies);
  add("capability", program.Capabilities);
}

void compiler::registerSymbol(const std::string& kind, const std::string& name, const std::string& context,
                              const std::string& visibility, const diagnostic::Span& span,
                              std::map<std::string, std::string>& owners) {
  const std::string ctx = declContext(context);
  const std::string key = fmt::format("{}:{}:{}:{}:{}", kind, name, span.File, span.Line, span.Column);
  const auto owner = owners.find(key);
  if (owner != owners.end() && owner->second != ctx) {
    diags->Error("KIV_SEM_DUPLICATE_CONTEXT_OWNERSHIP", "declaration belongs to multiple contexts", span, name);
    return;
  }
  owners[key] = ctx;
  ensureContext(ctx, span);

  symbolInfo*& slot = symbolsByContext[ctx][kind][name];
  if (slot != nullptr) {
    diags->Error("KIV_SEM_DUPLICATE_SYMBOL",
                 fmt::format("duplicate {} {}; first declared at {}:{}:{}", kind, name, slot->Span.File,
                             slot->Span.Line, slot->Span.Column),
                 span, name);
    return;
  }
  auto info = std::make_unique<symbolInfo>();
  info->Kind = kind;
  info->Name = name;
  info->Context = ctx;
  info->Visibility = visibility.empty() ? "public" : visibility;
  info->FQN = symbolIdentity(ctx, name);
  info->Span = span;
  slot = info.get();
  symbolsByFQN[kind][info->FQN] = info.get();
  symbolStore.push_back(std::move(info));
}

// Resolution order: a declaration of the name in the reference's own context
// wins; then the name as a qualified name (reachable only from its own
// context or through a direct dependency); then the bare name among the
// direct dependencies' public symbols.
resolveResult compiler::resolve(const std::string& kind, const std::string& name, const std::string& context,
                                const diagnostic::Span& span, bool report) {
  if (name.empty()) return {};
  const std::string ctx = declContext(context);

  if (symbolInfo* own = lookup(symbolsByContext, ctx, kind, name)) return {own, true};

  const auto byKind = symbolsByFQN.find(kind);
  if (byKind != symbolsByFQN.end()) {
    const auto hit = byKind->second.find(name);
    if (hit != byKind->second.end() && hit->second != nullptr) {
      accessResult access = checkResolvedAccess(hit->second, ctx, span, report);
      if (!access.Allowed) return {};
      if (!access.Target.empty() && access.Target != ctx && !access.Symbol->FQN.empty()) {
        referencedDeps[ctx][access.Target].insert(access.Symbol->FQN);
      }
      return {access.Symbol, true};
    }
  }

  symbolInfo* match = nullptr;
  int matches = 0;
  bool privateSeen = false;
  const auto deps = dependencies.find(ctx);
  if (deps != dependencies.end()) {
    for (const auto& [target, depSpan] : deps->second) {
      symbolInfo* candidate = lookup(symbolsByContext, target, kind, name);
      if (candidate == nullptr) continue;
      if (candidate->Visibility == "private") {
        privateSeen = true;
        continue;
      }
      match = candidate;
      ++matches;
    }
  }
  if (matches == 1) {
    if (match->Context != ctx && !match->FQN.empty()) referencedDeps[ctx][match->Context].insert(match->FQN);
    return {match, true};
  }
  if (!report) return {};
  if (matches > 1) {
    diags->Error("KIV_SEM_AMBIGUOUS_SYMBOL", "ambiguous symbol", span, name);
  } else if (privateSeen) {
    diags->Error("KIV_SEM_SYMBOL_IS_PRIVATE", "symbol is private", span, name);
  } else {
    diags->Error(undefinedCode(kind, ctx), "undefined " + kind, span, name);
  }
  return {};
}

accessResult compiler::checkResolvedAccess(symbolInfo* symbol, const std::string& context,
                                           const diagnostic::Span& span, bool report) {
  const std::string ctx = declContext(context);
  if (symbol->Context == ctx) return {symbol, {}, true};
  const auto deps = dependencies.find(ctx);
  if (deps != dependencies.end() && deps->second.count(symbol->Context) != 0) {
    if (symbol->Visibility != "private") return {symbol, symbol->Context, true};
    if (report) diags->Error("KIV_SEM_SYMBOL_IS_PRIVATE", "symbol is private", span, symbol->FQN);
    return {symbol, {}, false};
  }
  if (report) diags->Error(undefinedCode(symbol->Kind, ctx), "undefined " + symbol->Kind, span, symbol->FQN);
  return {symbol, {}, false};
}

void compiler::requireInContext(const std::string& kind, const std::string& name, const std::string& context,
                                const diagnostic::Span& span) {
  resolve(kind, name, context, span, true);
}

ir::SymbolIR compiler::symbolIR(const std::string& kind, const std::string& name, const std::string& context,
                                const diagnostic::Span& span) const {
  const std::string ctx = declContext(context);
  std::string fqn = symbolIdentity(ctx, name);
  std::string visibility = "public";
  if (const symbolInfo* first = lookup(symbolsByContext, ctx, kind, name)) {
    fqn = first->FQN;
    visibility = first->Visibility;
  }
  ir::SymbolIR out;
  out.ID = kind + ":" + fqn;
  out.Name = name;
  out.FullyQualifiedName = fqn;
  out.Kind = kind;
  out.Context = ctx;
  out.Visibility = visibility;
  out.Declared = fmt::format("{}:{}:{}", slashPath(span.File), span.Line, span.Column);
  return out;
}

}  // namespace kiv::compiler
