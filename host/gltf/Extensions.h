#pragma once
// The extensions the importer reads beyond the core format, by name, and whether a file
// declares one. A file's data for an extension it does not declare is ignored.
//
//   if (DeclaresExtension(root, DracoExtension)) ...

#include <string_view>

#include "host/gltf/JsonFields.h"

namespace Tervane::Gltf::Detail {

inline constexpr std::string_view DracoExtension = "KHR_draco_mesh_compression";
inline constexpr std::string_view MeshoptExtension = "EXT_meshopt_compression";
inline constexpr std::string_view MeshoptKhrExtension = "KHR_meshopt_compression";
inline constexpr std::string_view TextureTransformExtension = "KHR_texture_transform";
inline constexpr std::string_view WebpExtension = "EXT_texture_webp";

// Whether `name` is in the top-level "extensionsUsed" or "extensionsRequired" of `root`; a
// malformed list fails at its path.
bool DeclaresExtension(const JsonObject& root, std::string_view name);

}  // namespace Tervane::Gltf::Detail
