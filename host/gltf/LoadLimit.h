#pragma once
// Gltf::Load (or LoadForScene, given Frame::Engine) with another memory budget, so that tests
// can reach it cheaply.

#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "platform/gltf.h"

namespace Tervane::Gltf::Detail {

Engine::Result<Model> LoadWithLimit(std::span<const std::uint8_t> glb, std::uint64_t maxDecodedBytes,
                                    Frame frame = Frame::File);
Engine::Result<Model> LoadInPlaceWithLimit(std::vector<std::uint8_t>&& glb, std::uint64_t maxDecodedBytes,
                                           std::stop_token stop = {});

}  // namespace Tervane::Gltf::Detail
