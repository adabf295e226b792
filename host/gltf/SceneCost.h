#pragma once
// What instantiating a loaded model will allocate beyond the model's own data, taken from the
// model's memory budget while it loads, so that a model that would not fit fails as a load
// (naming what did not fit) and its scene is never half built:
// - an engine object per node of the main scene, and one per primitive with its mesh filter
//   and renderer;
// - per triangle primitive built: normals made from the faces when the file has none, tangents
//   made for a normal map, and the renderer's upload (an interleaved copy of the vertices and
//   the buffers it hands to the driver);
// - per texture drawn (per colour space it is read in): the engine's texture and the driver's
//   (with mipmaps).
// The model's vertex data itself is taken over by the scene as it lies (InstantiateMainScene of
// a moved model), so it is not counted twice.

#include "host/gltf/ImportError.h"
#include "platform/gltf.h"

namespace Tervane::Gltf::Detail {

void ChargeScene(const Model& model, DecodeBudget& budget);

// Whether the scene makes tangents for this primitive: its material has a normal map on the
// first or second coordinate set, which the primitive has, and the file gives no tangents.
bool MakesTangents(const Primitive& primitive, const Material* material);

}  // namespace Tervane::Gltf::Detail
