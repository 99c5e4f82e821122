// Canonical order of the IR, in one place: the order of the document's lists
// and of every list inside a record. Keys are texts compared bytewise
// (std::string compares as unsigned bytes); a composite key is its fields'
// texts joined without separator, except a capability's outcome causes,
// which go by precedence. Sorts are stable, so equal keys keep the order in
// which the builders produced the elements.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/ir/ir.h"

namespace kiv::compiler {

// The stable order of `n` elements by a key built once per element
// (`keyOf(i)` gives element i's key).
template <class Key, class KeyOf>
std::vector<uint32_t> orderByKey(size_t n, KeyOf keyOf) {
  std::vector<Key> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) keys.push_back(keyOf(i));
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  return order;
}

// The order of declarations by name.
template <class Decl>
std::vector<uint32_t> declarationOrder(const std::vector<Decl>& decls) {
  return orderByKey<std::string_view>(decls.size(), [&](size_t i) { return std::string_view(decls[i].Name); });
}

// Whether the concatenation of `a`'s texts sorts before that of `b`'s, bytewise.
bool joinedLess(std::span<const std::string_view> a, std::span<const std::string_view> b);

// Puts the elements of a short list into the order given, in place:
// position k receives the element that stood at order[k].
template <class T, class Index>
void permute(std::vector<T>& list, std::span<const Index> order) {
  // Each cycle of the permutation is moved once, from its first position.
  for (size_t i = 0; i < list.size(); ++i) {
    size_t j = order[i];
    while (j > i) j = order[j];
    if (j < i || order[i] == i) continue;
    T held = std::move(list[i]);
    j = i;
    while (order[j] != i) {
      list[j] = std::move(list[order[j]]);
      j = order[j];
    }
    list[j] = std::move(held);
  }
}

// Sorts stably by a key of text parts made once per element; the key
// compares as the concatenation of its parts. Short lists (the usual case)
// sort on the stack.
template <size_t N, class T, class Key>
void sortByJoinedKey(std::vector<T>& list, Key key) {
  using joined = std::array<std::string_view, N>;
  const size_t n = list.size();
  if (n < 2) return;
  constexpr size_t kShort = 16;
  if (n <= kShort) {
    std::array<joined, kShort> keys;
    std::array<uint32_t, kShort> order{};
    const size_t m = std::min(n, kShort);
    for (size_t i = 0; i < m; ++i) keys[i] = key(list[i]);
    std::iota(order.begin(), order.end(), uint32_t{0});
    bool moved = false;
    for (size_t i = 1; i < m; ++i) {
      for (size_t j = i; j > 0 && joinedLess(keys[order[j]], keys[order[j - 1]]); --j) {
        std::swap(order[j], order[j - 1]);
        moved = true;
      }
    }
    if (moved) permute(list, std::span<const uint32_t>(order.data(), m));
    return;
  }
  std::vector<std::pair<joined, size_t>> keys;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) keys.emplace_back(key(list[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return joinedLess(a.first, b.first); });
  std::vector<T> sorted;
  sorted.reserve(n);
  for (const auto& k : keys) sorted.push_back(std::move(list[k.second]));
  list = std::move(sorted);
}

// --- the document's lists ----------------------------------------------------------
void sortContexts(std::vector<ir::ContextIR>& contexts);
void sortDependencies(std::vector<ir::DependencyIR>& dependencies);
void sortObservations(std::vector<ir::ObservationIR>& observations);
// Symbols by identifier; effective policies by identifier.
std::vector<uint32_t> identifierOrder(const std::vector<std::string>& ids);

// --- inside records ------------------------------------------------------------------
// A context's declarations and public symbols.
void sortContextMembers(ir::ContextIR& context);
// A dependency's referenced symbols, each once.
void sortReferencedSymbols(ir::DependencyIR& dependency);
void sortFields(std::vector<ir::FieldIR>& fields);
// A policy's attachment points, by capability, target kind and target name.
void sortAttachmentPoints(std::vector<ir::PolicyAttachmentIR>& points);
void sortCapability(ir::CapabilityIR& capability);
// Every list of a lifecycle: its policy uses, states, terminal states,
// participants and contributors (each once), the step lists of each
// contributor (each once), steps, their recovery results, transitions.
void sortLifecycle(ir::LifecycleIR& lifecycle);
// An envelope's lists (its source locations keep their order).
void sortEnvelope(ir::EffectivePolicyIR& envelope);

}  // namespace kiv::compiler
