#pragma once
// KHR_texture_transform on a material's texture reference, kept with the reference for the
// renderer to apply to the coordinates it reads (every texture may carry its own).
//
//   ref.transform = ReadTextureTransform(root, info, ref.texCoord);
//
// Nothing is read unless the file declares the extension.

#include <cstdint>
#include <optional>

#include "host/gltf/JsonFields.h"
#include "platform/gltf.h"

namespace Tervane::Gltf::Detail {

// The transform of a textureInfo object, or none. A transform that picks another coordinate
// set (its "texCoord") changes `texCoord`. Throws ImportError naming the extension's field for
// a malformed offset, rotation or scale, or one beyond the range of a float.
std::optional<UvTransform> ReadTextureTransform(const JsonObject& root, const JsonObject& info,
                                                std::uint32_t& texCoord);

}  // namespace Tervane::Gltf::Detail
