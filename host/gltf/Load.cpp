#include <new>

#include <glm/gtc/matrix_transform.hpp>

#include "host/gltf/GlbContainer.h"
#include "host/gltf/Importer.h"
#include "platform/gltf.h"

namespace Tervane::Gltf {

glm::mat4 Node::LocalMatrix() const {
  return glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(rotation) *
         glm::scale(glm::mat4(1.0f), scale);
}

Engine::Result<Model> Load(std::span<const std::uint8_t> glb) {
  try {
    Detail::GlbChunks chunks = Detail::ReadGlbContainer(glb);
    Detail::Importer importer(chunks);
    return importer.Run();
  } catch (const Detail::ImportError& error) {
    return error.failure;
  } catch (const std::bad_alloc&) {
    return Engine::Failure{"model", "out of memory while loading"};
  }
}

}  // namespace Tervane::Gltf
