#pragma once
// Builds a mesh from boxes, vertical cylinders (or truncated cones) and flat quads, one
// primitive per material. Shapes are given in the engine's frame (metres, y up, +z the front);
// the builder stores them in the file's frame (ModelFrame) with outward, counter-clockwise
// faces and flat normals on flat faces.
//
//   MeshBuilder chair;
//   chair.Box({-0.2f, 0.42f, -0.2f}, {0.2f, 0.46f, 0.2f}, seat);       // min and max corners
//   chair.Cylinder({0.0f, 0.0f, 0.0f}, 0.02f, 0.02f, 0.42f, leg);      // base centre, radii, height
//   glb.AddMesh("Chaise", chair.Primitives());
//   chair.Min(); chair.Max();                                          // bounds, engine frame
//
// A shape of no size (or negative size) throws std::logic_error with its values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "tools/modelgen/GlbWriter.h"

namespace Tervane::ModelGen {

class MeshBuilder {
 public:
  void Box(glm::vec3 min, glm::vec3 max, std::size_t material);
  // Closed at both ends; the side is smooth-shaded.
  void Cylinder(glm::vec3 baseCentre, float bottomRadius, float topRadius, float height, std::size_t material,
                int segments = 20);
  // A single upward-facing quad at height y, texture coordinates 0..1 across it.
  void FloorQuad(float minX, float minZ, float maxX, float maxZ, float y, std::size_t material);

  // In order of the materials' first use.
  const std::vector<GlbWriter::Primitive>& Primitives() const { return _parts; }
  bool Empty() const { return _parts.empty(); }
  // The bounds of everything added, in the engine's frame.
  glm::vec3 Min() const;
  glm::vec3 Max() const;

 private:
  GlbWriter::Primitive& Part(std::size_t material);
  // Position and normal in the file's frame.
  std::uint32_t Vertex(GlbWriter::Primitive& part, glm::vec3 position, glm::vec3 normal,
                       std::optional<glm::vec2> uv = std::nullopt);
  // Adds the triangle wound so that it faces `outward` (file frame).
  static void Triangle(GlbWriter::Primitive& part, std::uint32_t a, std::uint32_t b, std::uint32_t c, glm::vec3 outward);
  void Quad(GlbWriter::Primitive& part, const glm::vec3 (&corners)[4], glm::vec3 normal);
  void Grow(glm::vec3 file);

  std::vector<GlbWriter::Primitive> _parts;
  bool _any = false;
  glm::vec3 _fileMin{0.0f};
  glm::vec3 _fileMax{0.0f};
};

}  // namespace Tervane::ModelGen
