/*
 * Carries a load from the public entry points to the importer and turns import errors and
 * exhausted memory into a failed Result. The variants differ in the frame they ask for and in who
 * owns the bytes: Load and LoadForScene read the caller's span, while LoadForSceneInPlace takes
 * the vector over. The public ones share one memory budget, and all end in the same Run.
 */
#include <cstdio>
#include <cstdlib>
#include <new>

#include <glm/gtc/matrix_transform.hpp>

#include "host/gltf/GlbContainer.h"
#include "host/gltf/Importer.h"
#include "host/gltf/LoadLimit.h"
#include "platform/gltf.h"

namespace Tervane::Gltf {

glm::mat4 Node::LocalMatrix() const {
  // Applied right to left: scale, rotation, translation. With scale 2, no rotation and translation
  // (1, 0, 0), the point (1, 0, 0) goes to (3, 0, 0).
  return glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(rotation) *
         glm::scale(glm::mat4(1.0f), scale);
}

std::uint64_t MemoryBudget() {
  // Worked out on the first call and kept, so later changes to the variable have no effect.
  static const std::uint64_t budget = [] {
    const char* text = std::getenv("TERVANE_MODEL_MEMORY_MIB");
    if (!text || !*text) return DefaultMemoryBudget;
    char* end = nullptr;
    unsigned long long mib = std::strtoull(text, &end, 10);
    // Trailing text, as in "512MB", leaves end short of the terminator. Overflow comes back as the
    // largest value and fails the upper bound, which also keeps the shift below within 64 bits:
    // 2^20 MiB is 2^40 bytes.
    if (*end != '\0' || mib == 0 || mib > (1ull << 20)) {
      std::fprintf(stderr, "TERVANE_MODEL_MEMORY_MIB=%s is not a number of MiB from 1 to 1048576; using %llu\n", text,
                   static_cast<unsigned long long>(DefaultMemoryBudget >> 20));
      return DefaultMemoryBudget;
    }
    return std::uint64_t(mib) << 20;
  }();
  return budget;
}

Engine::Result<Model> Load(std::span<const std::uint8_t> glb) {
  return Detail::LoadWithLimit(glb, MemoryBudget());
}

Engine::Result<Model> LoadForScene(std::span<const std::uint8_t> glb) {
  return Detail::LoadWithLimit(glb, MemoryBudget(), Frame::Engine);
}

Engine::Result<Model> LoadForSceneInPlace(std::vector<std::uint8_t>&& glb, std::stop_token stop) {
  return Detail::LoadInPlaceWithLimit(std::move(glb), MemoryBudget(), std::move(stop));
}

}  // namespace Tervane::Gltf

namespace Tervane::Gltf::Detail {

namespace {

Engine::Result<Model> Run(std::span<const std::uint8_t> glb, std::uint64_t maxDecodedBytes, Frame frame,
                          std::shared_ptr<std::vector<std::uint8_t>> file, std::stop_token stop = {}) {
  try {
    GlbChunks chunks = ReadGlbContainer(glb);
    // `file` holds the bytes `glb` views until the load ends, whether or not the importer keeps them.
    Importer importer(chunks, maxDecodedBytes, frame, file, std::move(stop));
    return importer.Run();
  } catch (const ImportError& error) {
    return error.failure;
  } catch (const std::bad_alloc&) {
    return Engine::Failure{"model", "out of memory while loading"};
  }
}

}  // namespace

Engine::Result<Model> LoadWithLimit(std::span<const std::uint8_t> glb, std::uint64_t maxDecodedBytes, Frame frame) {
  return Run(glb, maxDecodedBytes, frame, {});
}

Engine::Result<Model> LoadInPlaceWithLimit(std::vector<std::uint8_t>&& glb, std::uint64_t maxDecodedBytes,
                                           std::stop_token stop) {
  // Moved into shared ownership: the vector's block (and the chunks' views into it) stays where it is.
  auto file = std::make_shared<std::vector<std::uint8_t>>(std::move(glb));
  // Taken before the call: arguments are evaluated in no fixed order, so *file among them could
  // meet a pointer already moved from.
  const std::span<const std::uint8_t> bytes(*file);
  return Run(bytes, maxDecodedBytes, Frame::Engine, std::move(file), std::move(stop));
}

}  // namespace Tervane::Gltf::Detail
