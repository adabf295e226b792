#pragma once
// Counts the heap bytes a piece of work holds at its peak, for the benchmarks' memory runs: the
// bytes allocated with operator new on the calling thread while a scope lives, less those freed,
// through the allocation cap the importer already installs (an unbounded cap here), so no
// allocator is replaced for the benchmarks and the timed runs pay nothing for it. Memory freed
// under the scope that was allocated before it does not count below zero.
//
//   Bench::MemoryCounter::Scope scope;
//   auto input = Prepare();              // counted: subtract it (scope.Live() now)
//   Run(std::move(input));
//   std::size_t extra = scope.Peak() - live;

#include <cstddef>

#include "host/gltf/AllocationCap.h"

namespace Tervane::Bench::MemoryCounter {

class Scope {
 public:
  Scope() : _cap(~0ull >> 1) {}
  std::size_t Live() const { return static_cast<std::size_t>(_cap.Live()); }
  std::size_t Peak() const { return static_cast<std::size_t>(_cap.Peak()); }

 private:
  Gltf::Detail::AllocationCap _cap;
};

}  // namespace Tervane::Bench::MemoryCounter
