#pragma once
// Bounds what a decoder that knows nothing of the model's memory budget (libdraco) allocates
// with operator new on the calling thread: while a cap is in scope, an allocation that would
// bring the bytes it holds past the cap's limit throws std::bad_alloc before any memory is
// asked for. The program's operator new and delete are replaced for this (AllocationCap.cpp);
// with no cap in scope on a thread they are plain malloc and free.
//
//   std::uint64_t held = 0;
//   bool refused = false;
//   try {
//     AllocationCap cap(budget.Left());
//     geometry = decoder.Decode(...);        // throws std::bad_alloc past the limit
//     held = cap.Live();                     // what the result still holds
//   } catch (const std::bad_alloc&) { refused = true; }
//
// A cap belongs to the thread that made it and must end on it (RAII); caps nest, an inner one
// counting toward the outer ones too. Memory freed under a cap that was allocated before it
// counts as freed from it, so a cap is a bound for code that frees what it allocated.
//
// As the program has one set of these operators, a process-wide observer may also be told of
// every block (a benchmark's heap counter, bench/MemoryCounter.cpp): SetAllocationObserver.

#include <cstddef>
#include <cstdint>

namespace Tervane::Gltf::Detail {

// Called on every thread for every block the operators allocate (+ its usable size) or free
// (− it); it must not allocate. Set once, at start-up, before other threads run.
using AllocationObserver = void (*)(std::ptrdiff_t usableBytes);
void SetAllocationObserver(AllocationObserver observer);

class AllocationCap {
 public:
  explicit AllocationCap(std::uint64_t limit);
  ~AllocationCap();
  AllocationCap(const AllocationCap&) = delete;
  AllocationCap& operator=(const AllocationCap&) = delete;

  std::uint64_t Limit() const { return _limit; }
  std::uint64_t Live() const { return _live; }  // held now by what was allocated under the cap
  std::uint64_t Peak() const { return _peak; }

  // For the replaced operators: whether `bytes` more fit every cap of this thread; then the
  // usable size of the block they got, or of a block freed.
  static bool Fits(std::size_t bytes);
  static void Allocated(std::size_t usable);
  static void Freed(std::size_t usable);

 private:
  std::uint64_t _limit;
  std::uint64_t _live = 0;
  std::uint64_t _peak = 0;
  AllocationCap* _outer;
};

}  // namespace Tervane::Gltf::Detail
