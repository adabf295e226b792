#include <new>

#include <glm/gtc/matrix_transform.hpp>

#include "host/gltf/GlbContainer.h"
#include "host/gltf/Importer.h"
#include "host/gltf/LoadLimit.h"
#include "platform/gltf.h"

namespace Tervane::Gltf {

glm::mat4 Node::LocalMatrix() const {
  return glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(rotation) *
         glm::scale(glm::mat4(1.0f), scale);
}

Engine::Result<Model> Load(std::span<const std::uint8_t> glb) {
  return Detail::LoadWithLimit(glb, MaxDecodedBytes);
}

Engine::Result<Model> LoadForScene(std::span<const std::uint8_t> glb) {
  return Detail::LoadWithLimit(glb, MaxDecodedBytes, Frame::Engine);
}

}  // namespace Tervane::Gltf

namespace Tervane::Gltf::Detail {

Engine::Result<Model> LoadWithLimit(std::span<const std::uint8_t> glb, std::uint64_t maxDecodedBytes, Frame frame) {
  try {
    GlbChunks chunks = ReadGlbContainer(glb);
    Importer importer(chunks, maxDecodedBytes, frame);
    return importer.Run();
  } catch (const ImportError& error) {
    return error.failure;
  } catch (const std::bad_alloc&) {
    return Engine::Failure{"model", "out of memory while loading"};
  }
}

}  // namespace Tervane::Gltf::Detail
