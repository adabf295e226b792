#pragma once
// The large house of the import benchmark: a root "Maison" holding `pieces` nodes named
// "piece:<n>", each with its own mesh, a wavy sheet of `grid` x `grid` vertices with normals
// with texture coordinates (200 pieces of 75 x 75 give 1.1 million vertices and a 49 MB GLB).
//
//   std::vector<std::uint8_t> glb = Bench::HouseGenerator::Build(200, 75);
//
// Deterministic: the same arguments give the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tervane::Bench::HouseGenerator {

std::vector<std::uint8_t> Build(std::size_t pieces, std::size_t grid);
// Build(200, 75), made once on first use (any thread; the bytes are never changed).
const std::vector<std::uint8_t>& LargeHouse();

}  // namespace Tervane::Bench::HouseGenerator
