#pragma once
// Gltf::Load (or LoadForScene, given Frame::Engine) with another limit on decoded bytes, so that
// tests can reach the limit cheaply.

#include <cstdint>
#include <span>

#include "platform/gltf.h"

namespace Tervane::Gltf::Detail {

Engine::Result<Model> LoadWithLimit(std::span<const std::uint8_t> glb, std::uint64_t maxDecodedBytes,
                                    Frame frame = Frame::File);

}  // namespace Tervane::Gltf::Detail
