#pragma once
// Inside the importer a failure unwinds to Gltf::Load, which hands it back as a value; nothing
// thrown here leaves the importer.

#include <algorithm>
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

// One model's memory budget (Gltf::MemoryBudget()): every allocation the load and the scene
// made from it will make from the file's declared sizes (decoded vertex, index and pixel data,
// the decoders' own working memory, the engine's meshes, textures and objects, the renderer's
// uploads) is taken from it before it is made, so that a small file cannot make the app
// allocate without bound, by declaring huge counts or by referring to the same data many times.
// Memory given back (a decoder's, once its output is copied out) can be taken again.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t limit) : _left(limit), _limit(limit) {}
  void Take(std::uint64_t bytes, const std::string& where) {
    if (bytes > _left)
      Fail(where, "the model would need more memory than the limit of " + std::to_string(_limit) +
                      " bytes for one model (" + std::to_string(bytes) + " more requested, " +
                      std::to_string(_left) + " left)");
    _left -= bytes;
  }
  void Give(std::uint64_t bytes) { _left = std::min(_limit, _left + bytes); }
  std::uint64_t Left() const { return _left; }
  std::uint64_t Limit() const { return _limit; }

 private:
  std::uint64_t _left;
  std::uint64_t _limit;
};

}  // namespace Tervane::Gltf::Detail
