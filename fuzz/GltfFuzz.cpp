// The glTF importer: any bytes load or fail with a message; a model that loads is instantiated
// under a root object and torn down again, frame by frame, without a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/FuzzCheck.h"
#include "platform/engine.h"
#include "platform/gltf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto loaded = Tervane::Gltf::Load(std::span<const std::uint8_t>(data, size));
  if (!loaded) {
    Tervane::Fuzz::Check(!loaded.Error().Text().empty(), "a failure without a message");
    return 0;
  }
  Tervane::Engine::World world;
  auto root = Tervane::Engine::Object::Create("Import");
  auto built = Tervane::Gltf::InstantiateMainScene(loaded.Value(), root->GetTransform());
  if (!built) Tervane::Fuzz::Check(root->Children().empty(), "a failed instantiation left objects");
  Tervane::Engine::Object::Destroy(root);
  world.RunFrame({});
  return 0;
}
