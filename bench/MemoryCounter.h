#pragma once
// Counts the heap bytes a process holds, for benchmarks that state a peak memory figure: every
// block of the program's operator new and delete (the importer's, which tell this counter).
//
//   Bench::MemoryCounter::ResetPeak();
//   Run();
//   std::size_t extra = Bench::MemoryCounter::Peak() - before;
//
// Thread-safe (atomic counters).

#include <cstddef>

namespace Tervane::Bench::MemoryCounter {

std::size_t Live();
std::size_t Peak();
// Sets the peak to the bytes live now.
void ResetPeak();

}  // namespace Tervane::Bench::MemoryCounter
