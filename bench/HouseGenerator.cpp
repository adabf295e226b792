/*
 * Builds a GLB in memory: one material shared by all pieces, then for each piece a mesh and a node
 * placing it, and last the root node and the scene. Nodes refer to meshes and children by the
 * index the writer returned, so each must be added before what uses it.
 */
#include "bench/HouseGenerator.h"

#include <cmath>
#include <string>

#include "tools/modelgen/GlbWriter.h"

namespace Tervane::Bench::HouseGenerator {

std::vector<std::uint8_t> Build(std::size_t pieces, std::size_t grid) {
  ModelGen::GlbWriter glb;
  std::size_t wood = glb.AddMaterial("Bois", {0.55f, 0.35f, 0.2f, 1.0f});
  std::vector<std::size_t> children;
  for (std::size_t k = 0; k < pieces; ++k) {
    ModelGen::GlbWriter::Primitive sheet;
    sheet.material = wood;
    // The phase shifts the wave by k radians, so the pieces differ in shape.
    const float size = 0.8f, phase = static_cast<float>(k);
    for (std::size_t r = 0; r < grid; ++r)
      for (std::size_t c = 0; c < grid; ++c) {
        // Runs from -0.4 to 0.4; `grid` must be at least 2, since grid - 1 divides.
        float x = size * (static_cast<float>(c) / static_cast<float>(grid - 1) - 0.5f);
        float z = size * (static_cast<float>(r) / static_cast<float>(grid - 1) - 0.5f);
        float y = 0.4f + 0.05f * std::sin(9.0f * x + phase) * std::cos(7.0f * z);
        // The slopes of y above, negated, with 1 upwards: 0.05 * 9 = 0.45 and 0.05 * 7 = 0.35.
        // Change them together with y.
        glm::vec3 normal = glm::normalize(glm::vec3(-0.45f * std::cos(9.0f * x + phase) * std::cos(7.0f * z), 1.0f,
                                                    0.35f * std::sin(9.0f * x + phase) * std::sin(7.0f * z)));
        sheet.positions.push_back({x, y, z});
        sheet.normals.push_back(normal);
        sheet.texcoords.push_back({static_cast<float>(c) / static_cast<float>(grid - 1),
                                   static_cast<float>(r) / static_cast<float>(grid - 1)});
      }
    for (std::size_t r = 0; r + 1 < grid; ++r)
      for (std::size_t c = 0; c + 1 < grid; ++c) {
        auto at = [&](std::size_t rr, std::size_t cc) { return static_cast<std::uint32_t>(rr * grid + cc); };
        // Wound so that both triangles face up, like the normals.
        sheet.indices.insert(sheet.indices.end(), {at(r, c), at(r + 1, c), at(r, c + 1)});
        sheet.indices.insert(sheet.indices.end(), {at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)});
      }
    std::string name = "piece:" + std::to_string(k);
    std::size_t mesh = glb.AddMesh(name, {std::move(sheet)});
    // Rows of 20: piece 21 lands at x = -4.25, z = -2.8. PiecesJson in bench_frame_cost.cpp
    // repeats this formula, so both must change together.
    float px = static_cast<float>(k % 20) * 0.5f - 4.75f, pz = static_cast<float>(k / 20) * 0.8f - 3.6f;
    children.push_back(glb.AddNode({.name = name, .translation = {px, 0.0f, pz}, .mesh = mesh}));
  }
  std::size_t root = glb.AddNode({.name = "Maison", .children = children});
  glb.SetScene("Scene", {root});
  return glb.Bytes();
}

const std::vector<std::uint8_t>& LargeHouse() {
  static const std::vector<std::uint8_t> glb = Build(200, 75);
  return glb;
}

}  // namespace Tervane::Bench::HouseGenerator
