#pragma once
// Reads checked accessors into plain arrays, applying normalization and sparse substitution.
// Plain data (float vectors, unsigned indices, no sparse values) is read in one pass: blocks
// are appended to the output without zero-filling it first, and the checks and the caller's
// `visit` or `check` run on each block while it is still in the cache. Those callbacks run
// during the call, on the calling thread, and are not kept.
//
//   glm::vec3 min, max;
//   std::vector<glm::vec3> positions = reader.ReadPositions(accessor, min, max);
//   auto indices = reader.ReadUints(other, [&](std::span<const std::uint32_t> block, std::size_t first) {
//     if (Bad(block)) Fail(where, "...");   // names element `first + k`
//   });

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "host/gltf/Document.h"
#include "host/gltf/ImportError.h"

namespace Tervane::Gltf::Detail {

class AccessorReader {
 public:
  AccessorReader(const Document& document, DecodeBudget& budget)
      : _document(document), _budget(budget) {}

  // One vector per element of an accessor of N components; integer components are converted,
  // normalized ones mapped to [0, 1] or [-1, 1]. Every value is finite. The caller has checked
  // the accessor's type and component type.
  // `visit`, when given, sees the elements in order, a block at a time, after they passed the
  // finiteness check; it may throw to refuse them.
  template <int N>
  std::vector<glm::vec<N, float>> ReadVectors(
      std::size_t accessor, const std::function<void(std::span<const glm::vec<N, float>>)>& visit = {}) const;
  // ReadVectors<3>, with the smallest and the largest of each component (the positions' box).
  std::vector<glm::vec3> ReadPositions(std::size_t accessor, glm::vec3& min, glm::vec3& max) const;
  // An accessor of unsigned integer scalars. `check`, when given, sees the final values in order,
  // a block at a time with the index of the block's first element; it throws to refuse them.
  using UintCheck = std::function<void(std::span<const std::uint32_t> values, std::size_t first)>;
  std::vector<std::uint32_t> ReadUints(std::size_t accessor, const UintCheck& check = {}) const;
  // The sparse indices of an accessor that has them: strictly increasing and below its count.
  void CheckSparseIndices(std::size_t accessor) const;

 private:
  std::vector<std::uint32_t> SparseIndices(const AccessorData& a) const;
  template <class Out, class Store>
  std::vector<Out> Read(const AccessorData& a, Store store) const;

  const Document& _document;
  DecodeBudget& _budget;
};

}  // namespace Tervane::Gltf::Detail
