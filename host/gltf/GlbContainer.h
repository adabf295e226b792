#pragma once
// The GLB container: a 12-byte header, a JSON chunk, an optional binary chunk right after it,
// and chunks of other types, which are skipped.

#include <cstdint>
#include <optional>
#include <span>

namespace Tervane::Gltf::Detail {

struct GlbChunks {
  std::span<const std::uint8_t> json;
  std::optional<std::span<const std::uint8_t>> bin;  // views into the caller's bytes
};

// Throws ImportError naming the header field or the chunk at fault.
GlbChunks ReadGlbContainer(std::span<const std::uint8_t> glb);

}  // namespace Tervane::Gltf::Detail
