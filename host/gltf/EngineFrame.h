#pragma once
// The conversions from the file's frame to the engine's, in place over whole arrays of vertex
// data: for the scene builder taking a model in the file's frame, and for the importer where it
// cannot convert as it reads (sparse or integer data, coordinates still to be transformed).
// The importer's plain reads convert with the same results in their own pass (AccessorReader).
//
//   MirrorXInPlace(positions);   // the file is right-handed, the engine left-handed
//   FlipVInPlace(texcoords);     // the file's v runs down, the engine's up
//
// Both give exactly what the plain per-element loops give (-x, 1 - v), for every value.

#include <span>

#include <glm/glm.hpp>

namespace Tervane::Gltf::Detail {

void MirrorXInPlace(std::span<glm::vec3> vectors);
void FlipVInPlace(std::span<glm::vec2> uv);

}  // namespace Tervane::Gltf::Detail
