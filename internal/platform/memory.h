// Process memory for short batch runs: a heap that grows in large steps on
// transparent huge pages and is never handed back early. A command-line run
// allocates most of its memory once and exits; on a virtual machine each
// fresh 4 KiB page can cost tens of microseconds, so fewer, larger pages
// matter more than returning memory before the process ends.
#pragma once

#include <cstddef>

namespace kiv::platform {

// Grows the heap by `reserve` bytes at once (address space only; pages are
// touched as they are used), asks for huge pages on it and turns off
// trimming. A hint: where the system offers none of this, nothing changes.
void useBatchHeap(size_t reserve = size_t{1} << 30);

}  // namespace kiv::platform
