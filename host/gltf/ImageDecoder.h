#pragma once
// PNG, JPEG and WebP into RGBA8, sized and budgeted before any pixel buffer is allocated.
//
//   DecodeImage(bytes, "image/webp", "images[2]", budget, model.images[2]);

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/gltf/ImportError.h"
#include "platform/gltf.h"

namespace Tervane::Gltf::Detail {

// Fills width, height and pixels of `image`; the format is told by the first bytes. Data that
// is neither PNG, JPEG nor WebP leaves the image empty, unless `mediaType` (the image's declared
// type, possibly empty) says it is WebP. A PNG, JPEG or WebP that fails to decode, an animated
// WebP, or an image larger than MaxImageSide on a side, throws ImportError at `where`.
void DecodeImage(std::span<const std::uint8_t> data, std::string_view mediaType, const std::string& where,
                 DecodeBudget& budget, Image& image);

}  // namespace Tervane::Gltf::Detail
