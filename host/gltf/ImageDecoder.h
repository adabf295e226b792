#pragma once
// PNG and JPEG into RGBA8, sized and budgeted before any pixel buffer is allocated.

#include <cstdint>
#include <span>
#include <string>

#include "host/gltf/ImportError.h"
#include "platform/gltf.h"

namespace Tervane::Gltf::Detail {

// Fills width, height and pixels of `image`. Data that is neither PNG nor JPEG (by its first
// bytes) leaves the image empty; a PNG or JPEG that fails to decode, or is larger than
// MaxImageSide on a side, throws ImportError at `where`.
void DecodeImage(std::span<const std::uint8_t> data, const std::string& where,
                 DecodeBudget& budget, Image& image);

}  // namespace Tervane::Gltf::Detail
