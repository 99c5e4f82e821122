// A hash map from 64-bit id keys (pairs of 32-bit ids) to values, for the
// compiler's tables: entries live in one vector in insertion order (so
// iteration is deterministic), and an open-addressing index of 32-bit slots
// finds them. No node is allocated per entry; entries are never erased.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace kiv::compiler {

// Invariants: the slot count is a power of two (16 at first, then doubled), and at most 3/4 of the
// slots are filled. Linear probing therefore always reaches an empty slot and stops.
template <class V>
class IdMap {
 public:
  using value_type = std::pair<uint64_t, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(size_t n) {
    entries_.reserve(n);
    // Sizes the index for n entries. For example, n = 100 from empty: slots grow 16→32→64→128→256,
    // because 400 > 384 at 128 slots but not at 256.
    if (n * 4 > slots_.size() * 3) rehash(n);
  }

  iterator find(uint64_t key) {
    const uint32_t i = locate(key);
    return i == kNone ? entries_.end() : entries_.begin() + i;
  }
  const_iterator find(uint64_t key) const {
    const uint32_t i = locate(key);
    return i == kNone ? entries_.end() : entries_.begin() + i;
  }
  size_t count(uint64_t key) const { return locate(key) == kNone ? 0 : 1; }
  bool contains(uint64_t key) const { return locate(key) != kNone; }

  V& at(uint64_t key) {
    const uint32_t i = locate(key);
    if (i == kNone) throw std::out_of_range("IdMap::at");
    return entries_[i].second;
  }
  const V& at(uint64_t key) const {
    const uint32_t i = locate(key);
    if (i == kNone) throw std::out_of_range("IdMap::at");
    return entries_[i].second;
  }

  template <class... Args>
  std::pair<iterator, bool> try_emplace(uint64_t key, Args&&... args) {
    // Grows before probing so the new entry lands in the final table. For example, with 12 entries
    // in 16 slots, a 13th gives 52 > 48 and the table rehashes to 32 slots.
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) rehash(entries_.size() + 1);
    const size_t mask = slots_.size() - 1;
    // Probes linearly from the hashed slot. The mask stands in for modulo because the slot count
    // is a power of two.
    for (size_t s = hash(key) & mask;; s = (s + 1) & mask) {
      const uint32_t slot = slots_[s];
      if (slot == 0) {
        // The slot is set to the current size + 1, which is the index the emplace_back below gives
        // the new entry, plus one.
        slots_[s] = static_cast<uint32_t>(entries_.size() + 1);
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        return {entries_.end() - 1, true};
      }
      // If the key already exists, its entry is returned with false and `args` are never used.
      if (entries_[slot - 1].first == key) return {entries_.begin() + (slot - 1), false};
    }
  }
  std::pair<iterator, bool> emplace(uint64_t key, V value) { return try_emplace(key, std::move(value)); }
  // On a miss, try_emplace with no arguments inserts a value-initialized V.
  V& operator[](uint64_t key) { return try_emplace(key).first->second; }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  static size_t hash(uint64_t k) {
    // Mixes the high bits of the key into the low bits, so that masking by the slot count spreads
    // keys that differ only in their upper 32-bit id.
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return static_cast<size_t>(k);
  }

  uint32_t locate(uint64_t key) const {
    // Before the first insert there are no slots, so every lookup misses.
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash(key) & mask;; s = (s + 1) & mask) {
      const uint32_t slot = slots_[s];
      if (slot == 0) return kNone;
      if (entries_[slot - 1].first == key) return slot - 1;
    }
  }

  void rehash(size_t need) {
    // Keeps the current size unless `need` requires growth, so the table never shrinks. Entries
    // are reinserted by index, which leaves their order unchanged.
    size_t size = slots_.empty() ? 16 : slots_.size();
    while (need * 4 > size * 3) size *= 2;
    slots_.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      size_t s = hash(entries_[i].first) & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = static_cast<uint32_t>(i + 1);
    }
  }

  std::vector<value_type> entries_;
  std::vector<uint32_t> slots_;  // entry index + 1; 0 is empty
};

}  // namespace kiv::compiler
