#include "internal/platform/memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kiv::platform {

void useBatchHeap(size_t reserve) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // Under a limit on the address space a large reservation would use up
  // what the run itself needs; the allocator's defaults serve better there.
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return;
  // Large blocks come from the heap too (up to the allocator's limit), the
  // top of the heap is never trimmed, and the heap grows by `reserve` at a
  // time.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(reserve > (1u << 30) ? (1u << 30) : reserve));
  mallopt(M_TOP_PAD, static_cast<int>(reserve > (1u << 30) ? (1u << 30) : reserve));
  // The break as the kernel knows it (the C library's sbrk(0) may answer a
  // value it cached before the allocator moved the break).
  const auto currentBreak = [] { return static_cast<uintptr_t>(syscall(SYS_brk, 0)); };
  const uintptr_t before = currentBreak();
  void* probe = std::malloc(1 << 20);  // makes the heap grow by the pad
  // Keeps the compiler from eliding the allocation.
  asm volatile("" : : "r"(probe) : "memory");
  const uintptr_t after = currentBreak();
  std::free(probe);
  if (after < before + reserve / 2) {
    // The heap could not grow by the pad: back to the allocator's defaults.
    mallopt(M_TOP_PAD, 128 << 10);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
    return;
  }
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t first = (before + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t last = after & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)reserve;
#endif
}

}  // namespace kiv::platform
