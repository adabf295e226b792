#include "bench/MemoryCounter.h"

#include <atomic>
#include <cstddef>

#include "host/gltf/AllocationCap.h"

// The program's operator new and delete are the importer's (host/gltf/AllocationCap.cpp), which
// tell an observer of every block: this counter.
namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void Observe(std::ptrdiff_t bytes) {
  if (bytes < 0) {
    live.fetch_sub(static_cast<std::size_t>(-bytes));
    return;
  }
  const std::size_t now = live.fetch_add(static_cast<std::size_t>(bytes)) + static_cast<std::size_t>(bytes);
  std::size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

const bool observing = [] {
  Tervane::Gltf::Detail::SetAllocationObserver(Observe);
  return true;
}();

}  // namespace

namespace Tervane::Bench::MemoryCounter {
std::size_t Live() { return live.load(); }
std::size_t Peak() { return peak.load(); }
void ResetPeak() { peak.store(live.load()); }
}  // namespace Tervane::Bench::MemoryCounter
