// Running out of memory on demand, for tests: while an AllocationLimit lives,
// every single allocation of more than its number of bytes on the same
// thread throws std::bad_alloc, as the allocator does when memory runs out.
// A test binary gets this by linking the kiv_test_allocation_limit objects,
// which replace the global operator new and delete (over malloc and free).
#pragma once

#include <cstddef>

namespace kiv::test {

class AllocationLimit {
 public:
  explicit AllocationLimit(std::size_t bytes);
  ~AllocationLimit();
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;

 private:
  std::size_t previous_;
};

}  // namespace kiv::test
