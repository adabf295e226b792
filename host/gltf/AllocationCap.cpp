/*
 * Replaces the program's operator new and delete with malloc-based ones that enforce and count
 * against the caps of the calling thread. The caps form a linked list, innermost first, threaded
 * through a thread-local pointer. An allocation is first tested against the whole list, then made,
 * then charged to each cap with its usable size, which is also reported to the observer. A release
 * takes the same usable size off again before the block goes back to free.
 */
#include "host/gltf/AllocationCap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace Tervane::Gltf::Detail {

namespace {
// Head of this thread's chain of caps, null when none is in scope. Being thread-local, it lets the
// counters in each cap go without locks.
thread_local AllocationCap* innermost = nullptr;
std::atomic<AllocationObserver> observer{nullptr};
}  // namespace

void SetAllocationObserver(AllocationObserver o) { observer.store(o); }

// The old head is saved before the body makes this cap the new one. The destructor puts it back,
// so caps must end in the reverse order of their construction.
AllocationCap::AllocationCap(std::uint64_t limit) : _limit(limit), _outer(innermost) { innermost = this; }

AllocationCap::~AllocationCap() { innermost = _outer; }

// Testing `bytes` against the limit first keeps the subtraction from wrapping below zero. With a
// limit of 100 and 90 live, 10 bytes fit (90 > 90 is false) and 11 do not (90 > 89). No counter
// changes here, so a refused request leaves nothing to undo.
bool AllocationCap::Fits(std::size_t bytes) {
  for (const AllocationCap* c = innermost; c; c = c->_outer)
    if (bytes > c->_limit || c->_live > c->_limit - bytes) return false;
  return true;
}

// The usable size can exceed the size that was tested, so `_live` may end slightly past `_limit`;
// Fits then refuses further requests until enough is freed.
void AllocationCap::Allocated(std::size_t usable) {
  for (AllocationCap* c = innermost; c; c = c->_outer) {
    c->_live += usable;
    if (c->_live > c->_peak) c->_peak = c->_live;
  }
}

void AllocationCap::Freed(std::size_t usable) {
  // Clamped at zero, because a block allocated before the cap began may be larger than what the
  // cap has counted, and the unsigned counter would wrap.
  for (AllocationCap* c = innermost; c; c = c->_outer) c->_live -= usable < c->_live ? usable : c->_live;
}

namespace {

bool Capped() { return innermost != nullptr; }

void* Allocate(std::size_t size, std::size_t alignment) {
  // Operator new must return a distinct non-null pointer even for zero bytes, while malloc(0) may
  // return null.
  if (size == 0) size = 1;
  if (Capped() && !AllocationCap::Fits(size)) return nullptr;
  void* p = nullptr;
  // malloc already guarantees this alignment; posix_memalign serves the larger ones, and its
  // blocks are also released with free.
  if (alignment <= alignof(std::max_align_t))
    p = std::malloc(size);
  else if (posix_memalign(&p, alignment, size) != 0)
    p = nullptr;
  if (p) {
    const AllocationObserver watching = std::atomic_load_explicit(&observer, std::memory_order_relaxed);
    if (Capped() || watching) {
      const std::size_t usable = malloc_usable_size(p);
      if (Capped()) AllocationCap::Allocated(usable);
      if (watching) watching(static_cast<std::ptrdiff_t>(usable));
    }
  }
  return p;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  // Retries for as long as a new handler is installed, since the handler may have released memory.
  // It can also end the loop by throwing or by removing itself.
  for (;;) {
    if (void* p = Allocate(size, alignment)) return p;
    // Past a cap the request is refused as it stands; only a real shortage asks the handler.
    if (Capped() && !AllocationCap::Fits(size == 0 ? 1 : size)) throw std::bad_alloc();
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void Release(void* p) {
  if (!p) return;
  const AllocationObserver watching = std::atomic_load_explicit(&observer, std::memory_order_relaxed);
  if (Capped() || watching) {
    // Must be read before free, and is the same measure Allocate charged, so a block allocated and
    // freed under one cap cancels out.
    const std::size_t usable = malloc_usable_size(p);
    if (Capped()) AllocationCap::Freed(usable);
    if (watching) watching(-static_cast<std::ptrdiff_t>(usable));
  }
  std::free(p);
}

constexpr std::size_t Plain = alignof(std::max_align_t);

}  // namespace

}  // namespace Tervane::Gltf::Detail

// The program's allocation operators, so that a cap sees every operator new made on its thread,
// in libraries too.
using Tervane::Gltf::Detail::AllocateOrThrow;
using Tervane::Gltf::Detail::Plain;

void* operator new(std::size_t n) { return AllocateOrThrow(n, Plain); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, Plain); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, std::size_t(a)); }
// The nothrow forms go through the throwing path too, so the new handler still gets its chance,
// and turn any exception, a cap's refusal included, into null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrThrow(n, Plain);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrThrow(n, std::size_t(a));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new(n, a, t); }

// All forms of delete can share Release, as free needs neither the size nor the alignment of the
// block.
void operator delete(void* p) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete[](void* p) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete(void* p, std::size_t) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Tervane::Gltf::Detail::Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Tervane::Gltf::Detail::Release(p); }
