#pragma once
// Primitives compressed with KHR_draco_mesh_compression: their Draco data is decoded, and the
// accessors it replaces are given the decoded values as a view of their own, in the component
// type they declare, so that they are then read and checked as any other accessor.
//
//   ReadAccessors();
//   DecodeDracoPrimitives(root, document, budget);
//   ReadMeshes();   // POSITION, NORMAL, TEXCOORD_0 and indices of such primitives are the decoded ones
//
// Nothing happens unless the file declares the extension.

#include "host/gltf/Document.h"
#include "host/gltf/ImportError.h"
#include "host/gltf/JsonFields.h"

namespace Tervane::Gltf::Detail {

// Throws ImportError naming the primitive's extension field when the Draco data does not
// decode, or decodes to another number of vertices, components or indices than the accessors
// it replaces declare.
void DecodeDracoPrimitives(const JsonObject& root, Document& document, DecodeBudget& budget);

}  // namespace Tervane::Gltf::Detail
