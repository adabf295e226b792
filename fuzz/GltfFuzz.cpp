// The glTF importer: any bytes load or fail with a message, the same way whether read in the
// file's frame or straight into the engine's; a model that loads is instantiated under a root
// object (copied from the file's frame) and torn down again, then built as the model loader
// builds it (taken over from the engine's frame, bounds, collider, contact shadow), shown: its
// world matrices walked, a ray cast at it and one frame run, and destroyed, without a crash or
// a leak.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "fuzz/FuzzCheck.h"
#include "platform/engine.h"
#include "platform/gltf.h"
#include "platform/physics.h"
#include "platform/render.h"

using namespace Tervane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto loaded = Gltf::Load(bytes);
  auto forScene = Gltf::LoadForScene(bytes);
  Fuzz::Check(loaded.Ok() == forScene.Ok(), "Load and LoadForScene disagree on whether the file loads");
  if (!loaded) {
    Fuzz::Check(!loaded.Error().Text().empty(), "a failure without a message");
    Fuzz::Check(loaded.Error().Text() == forScene.Error().Text(), "Load and LoadForScene fail differently");
    return 0;
  }
  Engine::World world;
  {
    auto root = Engine::Object::Create("Import");
    auto built = Gltf::InstantiateMainScene(loaded.Value(), root->GetTransform());
    if (!built) Fuzz::Check(root->Children().empty(), "a failed instantiation left objects");
    Engine::Object::Destroy(root);
    world.RunFrame({});
  }
  forScene = Engine::Failure{"", ""};
  Engine::Ref<Engine::Object> model = AR::GlbRuntimeLoader::BuildModel(std::vector<std::uint8_t>(data, data + size), "");
  if (model) {
    Fuzz::Check(!model->ActiveSelf(), "the loader handed back an active model");
    model->SetActive(true);
    float sum = 0.0f;
    for (const auto& renderer : model->GetComponentsInChildren<Engine::MeshRenderer>()) {
      const glm::mat4 m = renderer->GetTransform().LocalToWorld();
      sum += m[3][0] + renderer->WorldBounds().extents.x;
    }
    (void)sum;
    Engine::Physics::Raycast(Engine::Ray{{0.0f, 10.0f, -10.0f}, glm::normalize(glm::vec3(0.0f, -1.0f, 1.0f))}, 100.0f);
    world.RunFrame({});
    Engine::Object::Destroy(model);
  }
  world.RunFrame({});
  return 0;
}
