/*
 * Turns simple solids into indexed triangles, grouped by material. Each shape checks its size,
 * mirrors its coordinates into the file's frame, fetches its material's primitive and appends
 * vertices, whose positions also widen the bounds. Triangle then picks the winding from an outward
 * direction, so shapes need not list their corners in a particular sense. The bounds stay in the
 * file's frame until Min and Max mirror them back.
 */
#include "tools/modelgen/MeshBuilder.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "tools/modelgen/ModelFrame.h"

namespace Tervane::ModelGen {

namespace {

std::string Text(glm::vec3 v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

}  // namespace

// The reference lasts only until another material is added, since push_back may move the
// primitives. Each shape therefore fetches its part once and finishes with it.
GlbWriter::Primitive& MeshBuilder::Part(std::size_t material) {
  for (auto& p : _parts)
    if (p.material == material) return p;
  _parts.push_back({});
  _parts.back().material = material;
  return _parts.back();
}

std::uint32_t MeshBuilder::Vertex(GlbWriter::Primitive& part, glm::vec3 position, glm::vec3 normal,
                                  std::optional<glm::vec2> uv) {
  // Texture coordinates are all or nothing in a primitive: shapes without any get (0, 0).
  if (uv) {
    // Runs before the position is pushed, so the size counts earlier vertices only. After an
    // untextured box of 24 vertices, the first textured one pads 24 entries and becomes the 25th.
    part.texcoords.resize(part.positions.size());
    part.texcoords.push_back(*uv);
  } else if (!part.texcoords.empty()) {
    part.texcoords.push_back({0.0f, 0.0f});
  }
  part.positions.push_back(position);
  // Callers may pass a direction of any length except zero, which has no normal.
  part.normals.push_back(glm::normalize(normal));
  Grow(position);
  return static_cast<std::uint32_t>(part.positions.size() - 1);
}

void MeshBuilder::Triangle(GlbWriter::Primitive& part, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                           glm::vec3 outward) {
  // All three vertices must already be in the part, as the winding is computed from their stored
  // positions. With a at the origin, b at +x, c at +z and outward up, the cross product points
  // down, so b and c are swapped.
  const auto& p = part.positions;
  // The file is right-handed: a counter-clockwise triangle's cross product points out of its front.
  bool facing = glm::dot(glm::cross(p[b] - p[a], p[c] - p[a]), outward) > 0.0f;
  part.indices.insert(part.indices.end(), {a, facing ? b : c, facing ? c : b});
}

// Corners must follow the outline, in either sense, because both triangles share the diagonal from
// corner 0 to corner 2. The four vertices are new for each face, which keeps edges between faces
// sharp.
void MeshBuilder::Quad(GlbWriter::Primitive& part, const glm::vec3 (&corners)[4], glm::vec3 normal) {
  std::uint32_t first = static_cast<std::uint32_t>(part.positions.size());
  for (const auto& c : corners) Vertex(part, c, normal);
  Triangle(part, first, first + 1, first + 2, normal);
  Triangle(part, first, first + 2, first + 3, normal);
}

void MeshBuilder::Grow(glm::vec3 file) {
  // The first point replaces the initial zeros; otherwise the origin would count as part of every
  // mesh.
  _fileMin = _any ? glm::min(_fileMin, file) : file;
  _fileMax = _any ? glm::max(_fileMax, file) : file;
  _any = true;
}

void MeshBuilder::Box(glm::vec3 min, glm::vec3 max, std::size_t material) {
  // Written as a negated "less than" so that NaN coordinates are refused too.
  if (!(min.x < max.x && min.y < max.y && min.z < max.z))
    throw std::logic_error("MeshBuilder: box from " + Text(min) + " to " + Text(max) + " has no volume");
  // Mirroring x swaps which corner is the smaller one.
  const glm::vec3 lo{-max.x, min.y, min.z}, hi{-min.x, max.y, max.z};
  auto& part = Part(material);
  for (int axis = 0; axis < 3; ++axis) {
    // The other two axes in cyclic order: for y (1), u is z (2) and v is x (0).
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (float side : {-1.0f, 1.0f}) {
      glm::vec3 normal(0.0f);
      normal[axis] = side;
      glm::vec3 corners[4];
      // Positions within the face's plane, not texture coordinates. Both sides use the same order,
      // and Triangle turns the winding on one of them.
      const float uv[4][2] = {{lo[u], lo[v]}, {hi[u], lo[v]}, {hi[u], hi[v]}, {lo[u], hi[v]}};
      for (int k = 0; k < 4; ++k) {
        corners[k][axis] = side < 0 ? lo[axis] : hi[axis];
        corners[k][u] = uv[k][0];
        corners[k][v] = uv[k][1];
      }
      Quad(part, corners, normal);
    }
  }
}

void MeshBuilder::Cylinder(glm::vec3 baseCentre, float bottomRadius, float topRadius, float height,
                           std::size_t material, int segments) {
  if (!(bottomRadius > 0.0f && topRadius > 0.0f && height > 0.0f && segments >= 3))
    throw std::logic_error("MeshBuilder: cylinder at " + Text(baseCentre) + " with radii " +
                           std::to_string(bottomRadius) + ", " + std::to_string(topRadius) + ", height " +
                           std::to_string(height) + " and " + std::to_string(segments) + " segments");
  const glm::vec3 base = ModelFrame::Point(baseCentre);
  const glm::vec3 up(0.0f, 1.0f, 0.0f);
  // Radii 0.3 and 0.1 over height 0.4 give 0.5: the normal (1 out, 0.5 up) is perpendicular to the
  // side, which runs 0.2 in and 0.4 up.
  const float slope = (bottomRadius - topRadius) / height;  // the side normal leans up this much
  auto& part = Part(material);
  auto ring = [&](int i) {
    double a = 2.0 * std::numbers::pi * i / segments;
    return glm::vec3(static_cast<float>(std::cos(a)), 0.0f, static_cast<float>(std::sin(a)));
  };

  const std::uint32_t side = static_cast<std::uint32_t>(part.positions.size());
  for (int i = 0; i <= segments; ++i) {  // the seam's vertices twice, so the ring closes
    // Reusing ring(0) makes the seam's positions identical, which the rounded sine of a full turn
    // would not.
    glm::vec3 r = i == segments ? ring(0) : ring(i);
    glm::vec3 normal = r + up * slope;
    Vertex(part, base + r * bottomRadius, normal);
    Vertex(part, base + r * topRadius + up * height, normal);
  }
  for (int i = 0; i < segments; ++i) {
    // Vertices alternate bottom, top, so each step is two further on: segment 2 uses side + 4 to
    // side + 7.
    std::uint32_t b0 = side + 2 * i, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
    // Points through the middle of the segment. Only its sign matters to Triangle, so neither
    // length nor slope is needed.
    glm::vec3 outward = ring(i) + ring(i + 1);
    Triangle(part, b0, b1, t1, outward);
    Triangle(part, b0, t1, t0, outward);
  }

  // The caps get vertices of their own because their normals differ from the side's along the
  // shared rims.
  for (float end : {0.0f, 1.0f}) {
    const glm::vec3 normal = end > 0 ? up : -up;
    const glm::vec3 centre = base + up * (height * end);
    const float radius = end > 0 ? topRadius : bottomRadius;
    std::uint32_t middle = Vertex(part, centre, normal);
    for (int i = 0; i < segments; ++i) Vertex(part, centre + ring(i) * radius, normal);
    // The modulo joins the last rim vertex to the first: with 20 segments, the final triangle uses
    // middle + 20 and middle + 1.
    for (int i = 0; i < segments; ++i)
      Triangle(part, middle, middle + 1 + i, middle + 1 + (i + 1) % segments, normal);
  }
}

void MeshBuilder::FloorQuad(float minX, float minZ, float maxX, float maxZ, float y, std::size_t material) {
  if (!(minX < maxX && minZ < maxZ))
    throw std::logic_error("MeshBuilder: floor quad from (" + std::to_string(minX) + ", " + std::to_string(minZ) +
                           ") to (" + std::to_string(maxX) + ", " + std::to_string(maxZ) + ") has no area");
  auto& part = Part(material);
  const glm::vec3 up(0.0f, 1.0f, 0.0f);
  // Texture coordinates as seen from above, with the front (+z) at the bottom of the image:
  // u runs along the engine's +x, v along -z.
  const glm::vec3 corners[4] = {ModelFrame::Point({minX, y, maxZ}), ModelFrame::Point({maxX, y, maxZ}),
                                ModelFrame::Point({maxX, y, minZ}), ModelFrame::Point({minX, y, minZ})};
  const glm::vec2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  std::uint32_t first = static_cast<std::uint32_t>(part.positions.size());
  for (int k = 0; k < 4; ++k) Vertex(part, corners[k], up, uv[k]);
  Triangle(part, first, first + 1, first + 2, up);
  Triangle(part, first, first + 2, first + 3, up);
}

// Negating x swaps the ends: file x from -3 to -1 is 1 to 3 in the engine, so the minimum comes
// from the file's maximum.
glm::vec3 MeshBuilder::Min() const { return {-_fileMax.x, _fileMin.y, _fileMin.z}; }
glm::vec3 MeshBuilder::Max() const { return {-_fileMin.x, _fileMax.y, _fileMax.z}; }

}  // namespace Tervane::ModelGen
