#pragma once
// Reads checked accessors into plain arrays, applying normalization and sparse substitution.
// Plain data (float vectors, unsigned indices, no sparse values) is read in one pass: blocks
// are appended to the output without zero-filling it first, and the checks, the conversion to
// the engine's frame, the box and the caller's `check` run on each block while it is still in
// the cache. `check` runs during the call, on the calling thread, and is not kept.
//
//   glm::vec3 min, max;
//   std::vector<glm::vec3> positions = reader.ReadPositions(accessor, min, max, Conversion::MirrorX);
//   auto indices = reader.ReadUints(other, [&](std::span<const std::uint32_t> block, std::size_t first) {
//     if (Bad(block)) Fail(where, "...");   // names element `first + k`
//   });

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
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
  // `conversion` turns the elements into the engine's frame (as EngineFrame.h does) in the same
  // pass over each block as the finiteness check.
  enum class Conversion {
    None,
    MirrorX,  // vec3: x = -x
    FlipV,    // vec2: y = 1 - y
    Tangent,  // vec4: x = -x, w = -w (ConvertInPlace only)
  };
  // `min` and `max`, given with N = 3, become the box of the converted elements, found in the
  // same pass.
  template <int N>
  std::vector<glm::vec<N, float>> ReadVectors(std::size_t accessor, Conversion conversion = Conversion::None,
                                              glm::vec3* min = nullptr, glm::vec3* max = nullptr) const;
  // ReadVectors<3> with the positions' box.
  std::vector<glm::vec3> ReadPositions(std::size_t accessor, glm::vec3& min, glm::vec3& max,
                                       Conversion conversion = Conversion::None) const;
  // An accessor of unsigned integer scalars. `check`, when given, sees the final values in order,
  // a block at a time with the index of the block's first element; it throws to refuse them.
  using UintCheck = std::function<void(std::span<const std::uint32_t> values, std::size_t first)>;
  std::vector<std::uint32_t> ReadUints(std::size_t accessor, const UintCheck& check = {}) const;
  // The same for an accessor of UNSIGNED_BYTE or UNSIGNED_SHORT scalars, kept in 16 bits.
  using Uint16Check = std::function<void(std::span<const std::uint16_t> values, std::size_t first)>;
  std::vector<std::uint16_t> ReadUint16s(std::size_t accessor, const Uint16Check& check = {}) const;
  // The sparse indices of an accessor that has them: strictly increasing and below its count.
  void CheckSparseIndices(std::size_t accessor) const;

  // In-place reads, for a caller that owns the file: `writable` is the same bytes as the
  // document's binary chunk, which the conversions below may change.
  void SetWritable(std::span<std::uint8_t> writable) { _writable = writable; }
  // The elements of a tightly packed FLOAT accessor lying in the writable bytes, converted,
  // checked (and bounded) where they lie exactly as ReadVectors converts and checks a copy,
  // with the same failures. `conversion` may also be Tangent (N = 4: x and w negated). Each
  // byte range may be converted once: the caller sees that no other read touches it.
  template <int N>
  std::span<const glm::vec<N, float>> ConvertInPlace(std::size_t accessor, Conversion conversion,
                                                     glm::vec3* min = nullptr, glm::vec3* max = nullptr) const;
  // The first `count` values of a tightly packed UNSIGNED_SHORT or UNSIGNED_INT accessor as they
  // lie; each block of all its values is given to `check` as ReadUints and ReadUint16s give theirs.
  template <class Index>
  std::span<const Index> IndicesInPlace(std::size_t accessor, std::uint64_t count,
                                        const std::function<void(std::span<const Index>, std::size_t)>& check) const;
  // Whether ConvertInPlace or IndicesInPlace can read the accessor as `Element`s: plain, tightly
  // packed, aligned data in the writable bytes.
  template <class Element>
  bool CanReadInPlace(std::size_t accessor) const;
  // The bytes an accessor's elements span in the writable bytes, as offsets into them; nullopt
  // when they lie elsewhere (another buffer, a data: URI, decoded data) or it has no view.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> WritableRange(std::size_t accessor) const;
  // The same for a whole buffer view.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> WritableViewRange(std::size_t view) const;

 private:
  std::vector<std::uint32_t> SparseIndices(const AccessorData& a) const;
  template <class Out, class Store>
  std::vector<Out> Read(const AccessorData& a, Store store) const;

  const Document& _document;
  DecodeBudget& _budget;
  std::span<std::uint8_t> _writable;
};

}  // namespace Tervane::Gltf::Detail
