#pragma once
// Reads checked accessors into plain arrays, applying normalization and sparse substitution.

#include <cstdint>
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
  template <int N>
  std::vector<glm::vec<N, float>> ReadVectors(std::size_t accessor) const;
  // An accessor of unsigned integer scalars.
  std::vector<std::uint32_t> ReadUints(std::size_t accessor) const;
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
