/*
 * Reads the resident memory of the whole process, now and at its highest, from Linux's /proc;
 * calling ResetPeak before some work keeps earlier peaks out of Peak.
 */
#include "bench/MemoryCounter.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// A "Key:   123 kB" line of /proc/self/status, in bytes.
std::size_t StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // stoull skips the padding and stops at " kB": 123 gives 125952 bytes.
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  throw std::runtime_error("MemoryCounter: no " + key + " in /proc/self/status");
}

}  // namespace

namespace Tervane::Bench::MemoryCounter {

std::size_t Live() { return StatusBytes("VmRSS"); }
std::size_t Peak() { return StatusBytes("VmHWM"); }
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  // 5 lowers VmHWM to the current resident size, not to zero.
  clear << "5";
  if (!clear) throw std::runtime_error("MemoryCounter: cannot reset the peak through /proc/self/clear_refs");
}

}  // namespace Tervane::Bench::MemoryCounter
