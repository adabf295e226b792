/*
 * Answers bridge calls with ever-growing handle numbers and records stream writes. The constructor
 * installs the object as the current bridge, and the destructor sets the bridge to null rather
 * than back to an earlier one.
 */
#include "bench/BenchVm.h"

namespace Tervane::Bench {

BenchVm::BenchVm() { Java::SetCurrentVm(this); }
BenchVm::~BenchVm() { Java::SetCurrentVm(nullptr); }

Java::HandleId BenchVm::FindClass(std::string_view) { return _next++; }
Java::HandleId BenchVm::New(std::string_view, std::span<const Java::Arg>) { return _next++; }

Java::Returned BenchVm::Call(Java::HandleId, std::string_view method, std::span<const Java::Arg> args) {
  // Only a write whose first argument is a byte span is counted; the bytes themselves are not
  // copied.
  if (method == "write" && !args.empty()) {
    if (auto* bytes = std::get_if<std::span<const std::uint8_t>>(&args[0])) {
      _lastWrite = std::chrono::steady_clock::now();
      _written = bytes->size();
      _first = bytes->empty() ? 0 : (*bytes)[0];
      ++_writes;
    }
    return std::monostate{};
  }
  if (method == "delete") return std::int32_t{1};
  return Java::HandleId{_next++};
}

Java::HandleId BenchVm::GetStaticField(Java::HandleId, std::string_view) { return _next++; }
Java::HandleId BenchVm::NewRef(Java::HandleId) { return _next++; }
// Nothing to free: handles are plain numbers and are not reused.
void BenchVm::Release(Java::HandleId) noexcept {}

}  // namespace Tervane::Bench
