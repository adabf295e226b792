#pragma once
// KHR_texture_transform on a material's base colour texture, applied where it is read: to the
// TEXCOORD_0 of every primitive drawn with that material, once the meshes are read.
//
//   ReadMeshes();
//   ApplyTextureTransforms(root, model);
//
// The base colour texture is the only one the engine draws, and a primitive has one material,
// so transforming its coordinates renders exactly what the transform asks for (rotation
// included, which the engine's material could not carry). A transform that picks another
// coordinate set (its "texCoord") changes the material's TextureRef::texCoord instead: only set
// 0 is read. Nothing happens unless the file declares the extension.

#include "host/gltf/JsonFields.h"
#include "platform/gltf.h"

namespace Tervane::Gltf::Detail {

// Throws ImportError naming the extension's field for a malformed offset, rotation or scale,
// or one that takes a coordinate beyond the range of a float.
void ApplyTextureTransforms(const JsonObject& root, Model& model);

}  // namespace Tervane::Gltf::Detail
