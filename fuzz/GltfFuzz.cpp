// The glTF importer: any bytes load or fail with a message, the same way whether read in the
// file's frame or straight into the engine's; a model that loads is instantiated under a root
// object (copied from the file's frame, taken over from the engine's) and torn down again, frame
// by frame, without a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "fuzz/FuzzCheck.h"
#include "platform/engine.h"
#include "platform/gltf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto loaded = Tervane::Gltf::Load(bytes);
  auto forScene = Tervane::Gltf::LoadForScene(bytes);
  Tervane::Fuzz::Check(loaded.Ok() == forScene.Ok(), "Load and LoadForScene disagree on whether the file loads");
  if (!loaded) {
    Tervane::Fuzz::Check(!loaded.Error().Text().empty(), "a failure without a message");
    Tervane::Fuzz::Check(loaded.Error().Text() == forScene.Error().Text(), "Load and LoadForScene fail differently");
    return 0;
  }
  Tervane::Engine::World world;
  for (int pass = 0; pass < 2; ++pass) {
    auto root = Tervane::Engine::Object::Create("Import");
    auto built = pass == 0 ? Tervane::Gltf::InstantiateMainScene(loaded.Value(), root->GetTransform())
                           : Tervane::Gltf::InstantiateMainScene(std::move(forScene.Value()), root->GetTransform());
    if (!built) Tervane::Fuzz::Check(root->Children().empty(), "a failed instantiation left objects");
    Tervane::Engine::Object::Destroy(root);
    world.RunFrame({});
  }
  return 0;
}
