/*
 * Rounds the buffer's start up and its end down to 2 MiB boundaries, so the advice covers only
 * whole stretches inside it; the call's result is ignored.
 */
#include "host/http/HugePages.h"

#include <sys/mman.h>

namespace Tervane::Host {

void AdviseHugePages(std::uint8_t* data, std::size_t size) {
  constexpr std::uintptr_t Huge = std::uintptr_t{2} << 20;
  if (!data || size < 2 * Huge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + Huge - 1) & ~(Huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(Huge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace Tervane::Host
