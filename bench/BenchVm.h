#pragma once
// A Java bridge whose calls cost next to nothing, so a benchmark through the app's real code
// measures the app's work and not an emulated device. It keeps the size and the first bytes of
// the last stream "write", which is what the app handed over.
//
//   Bench::BenchVm vm;              // installed as the process's bridge for its lifetime
//   ...run NativeBridge::Handle...
//   vm.WrittenBytes();              // bytes handed to the gallery stream
//
// Single-threaded use only (benchmarks call from their one thread).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/java.h"

namespace Tervane::Bench {

class BenchVm final : public Java::Vm {
 public:
  BenchVm();
  ~BenchVm() override;
  BenchVm(const BenchVm&) = delete;
  BenchVm& operator=(const BenchVm&) = delete;

  Java::HandleId FindClass(std::string_view className) override;
  Java::HandleId New(std::string_view className, std::span<const Java::Arg> args) override;
  Java::Returned Call(Java::HandleId target, std::string_view method, std::span<const Java::Arg> args) override;
  Java::HandleId GetStaticField(Java::HandleId classHandle, std::string_view field) override;
  Java::HandleId NewRef(Java::HandleId handle) override;
  void Release(Java::HandleId handle) noexcept override;

  std::size_t WrittenBytes() const { return _written; }
  std::uint8_t FirstWrittenByte() const { return _first; }
  std::size_t Writes() const { return _writes; }
  std::chrono::steady_clock::time_point LastWriteTime() const { return _lastWrite; }

 private:
  Java::HandleId _next = 1;
  std::size_t _written = 0;
  std::size_t _writes = 0;
  std::uint8_t _first = 0;
  std::chrono::steady_clock::time_point _lastWrite{};
};

}  // namespace Tervane::Bench
