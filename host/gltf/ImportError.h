#pragma once
// Inside the importer a failure unwinds to Gltf::Load, which hands it back as a value; nothing
// thrown here leaves the importer.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/engine.h"

namespace Tervane::Gltf::Detail {

struct ImportError : std::exception {
  explicit ImportError(Engine::Failure f) : failure(std::move(f)) {}
  const char* what() const noexcept override { return failure.message.c_str(); }
  Engine::Failure failure;
};

[[noreturn]] inline void Fail(std::string where, std::string message) {
  throw ImportError(Engine::Failure{std::move(where), std::move(message)});
}

inline std::optional<std::uint64_t> CheckedAdd(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

inline std::optional<std::uint64_t> CheckedMul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Counts the bytes of decoded output (vertex, index and pixel data) against one limit, so that
// a small file cannot make the importer allocate without bound by referring to the same data
// many times.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t limit) : _left(limit), _limit(limit) {}
  void Take(std::uint64_t bytes, const std::string& where) {
    if (bytes > _left)
      Fail(where, "decoded data would exceed the limit of " + std::to_string(_limit) +
                      " bytes for one model (" + std::to_string(bytes) + " more requested)");
    _left -= bytes;
  }

 private:
  std::uint64_t _left;
  std::uint64_t _limit;
};

}  // namespace Tervane::Gltf::Detail
