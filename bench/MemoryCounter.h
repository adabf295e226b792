#pragma once
// The process's resident memory, for benchmarks that state a peak memory figure: read from the
// kernel (/proc/self/status VmRSS and VmHWM; the peak is reset through /proc/self/clear_refs), so
// no allocator is replaced and the timed runs pay nothing for it.
//
//   Bench::MemoryCounter::ResetPeak();
//   std::size_t before = Bench::MemoryCounter::Live();
//   Run();
//   std::size_t extra = Bench::MemoryCounter::Peak() - before;
//
// Figures in bytes, to the page; whole-process, so take them with nothing else running.

#include <cstddef>

namespace Tervane::Bench::MemoryCounter {

std::size_t Live();
std::size_t Peak();
// Sets the peak to the bytes resident now.
void ResetPeak();

}  // namespace Tervane::Bench::MemoryCounter
