#pragma once
// Gltf::Load with another limit on decoded bytes, so that tests can reach the limit cheaply.

#include <cstdint>
#include <span>

#include "platform/gltf.h"

namespace Tervane::Gltf::Detail {

Engine::Result<Model> LoadWithLimit(std::span<const std::uint8_t> glb, std::uint64_t maxDecodedBytes);

}  // namespace Tervane::Gltf::Detail
