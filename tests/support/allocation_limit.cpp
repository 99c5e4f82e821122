/*
 * Replaces the global operator new and delete with versions over malloc and free that check a
 * per-thread size limit. An AllocationLimit saves the current limit, sets its own, and puts the
 * saved one back when destroyed, so limits nested on one thread unwind in reverse order.
 */
#include "tests/support/allocation_limit.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// SIZE_MAX means no limit, so nothing is refused until an AllocationLimit is made on this thread.
thread_local std::size_t largestAllowed = SIZE_MAX;

void* allocate(std::size_t size) {
  if (size > largestAllowed) throw std::bad_alloc();
  // A zero-byte request asks malloc for one byte, so that a null result from malloc(0) is never
  // taken for running out of memory.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace kiv::test {

AllocationLimit::AllocationLimit(std::size_t bytes) : previous_(largestAllowed) { largestAllowed = bytes; }

AllocationLimit::~AllocationLimit() { largestAllowed = previous_; }

}  // namespace kiv::test

// Every form that frees what these allocate is replaced too, so a sanitizer
// sees malloc matched by free throughout.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow form turns the bad_alloc thrown for an over-limit size into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
