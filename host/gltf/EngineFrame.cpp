#include "host/gltf/EngineFrame.h"

#include <cstdint>
#include <cstring>

namespace Tervane::Gltf::Detail {

namespace {
// Four lanes of 32 bits, which GCC and Clang turn into one vector register.
using Words = std::uint32_t __attribute__((vector_size(16)));
using Floats = float __attribute__((vector_size(16)));
}  // namespace

// The sign bit of every third float flips (-x is exactly that flip, for every value), four
// vectors - three words of lanes - at a time.
void MirrorXInPlace(std::span<glm::vec3> vectors) {
  static_assert(sizeof(glm::vec3) == 3 * sizeof(float));
  constexpr std::uint32_t S = 0x80000000u;
  // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3
  const Words flipA = {S, 0, 0, S}, flipB = {0, 0, S, 0}, flipC = {0, S, 0, 0};
  auto* bytes = reinterpret_cast<std::uint8_t*>(vectors.data());
  const std::size_t n = vectors.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint8_t* at = bytes + i * sizeof(glm::vec3);
    Words a, b, c;
    std::memcpy(&a, at, 16);
    std::memcpy(&b, at + 16, 16);
    std::memcpy(&c, at + 32, 16);
    a ^= flipA;
    b ^= flipB;
    c ^= flipC;
    std::memcpy(at, &a, 16);
    std::memcpy(at + 16, &b, 16);
    std::memcpy(at + 32, &c, 16);
  }
  for (; i < n; ++i) vectors[i].x = -vectors[i].x;
}

// Two coordinates per word of lanes: u * 1 + -0 is u for every u (-0 included) and v * -1 + 1
// is 1 - v, so the results are the plain loop's.
void FlipVInPlace(std::span<glm::vec2> uv) {
  static_assert(sizeof(glm::vec2) == 2 * sizeof(float));
  const Floats scale = {1.0f, -1.0f, 1.0f, -1.0f}, add = {-0.0f, 1.0f, -0.0f, 1.0f};
  auto* bytes = reinterpret_cast<std::uint8_t*>(uv.data());
  const std::size_t n = uv.size();
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    std::uint8_t* at = bytes + i * sizeof(glm::vec2);
    Floats v;
    std::memcpy(&v, at, 16);
    v = v * scale + add;
    std::memcpy(at, &v, 16);
  }
  for (; i < n; ++i) uv[i].y = 1.0f - uv[i].y;
}

}  // namespace Tervane::Gltf::Detail
