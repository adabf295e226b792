// The glTF importer: any bytes load or fail with a message, the same way whether read in the
// file's frame or straight into the engine's, copied or converted where they lie (with the same
// arrays); a model that loads is instantiated under a root
// object (copied from the file's frame) and torn down again, then built as the model loader
// builds it (taken over from the engine's frame, bounds, collider, contact shadow), shown: its
// world matrices walked, a ray cast at it and one frame run, and destroyed, without a crash or
// a leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  {
    // Converted where it lies: the same failure, or the same arrays.
    auto inPlace = Gltf::LoadForSceneInPlace(std::vector<std::uint8_t>(data, data + size));
    Fuzz::Check(inPlace.Ok() == forScene.Ok(), "LoadForScene and the in-place load disagree on whether the file loads");
    if (!inPlace) {
      Fuzz::Check(inPlace.Error().Text() == forScene.Error().Text(), "LoadForScene and the in-place load fail differently");
    } else {
      const auto& a = forScene.Value().meshes;
      const auto& b = inPlace.Value().meshes;
      Fuzz::Check(a.size() == b.size(), "the in-place load has other meshes");
      for (std::size_t m = 0; m < a.size(); ++m) {
        Fuzz::Check(a[m].primitives.size() == b[m].primitives.size(), "the in-place load has other primitives");
        for (std::size_t k = 0; k < a[m].primitives.size(); ++k) {
          const Gltf::Primitive &c = a[m].primitives[k], &v = b[m].primitives[k];
          // Compared bit for bit: a NaN never loads, and -0 must stay -0.
          auto same = [](const auto& x, const auto& y) {
            return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
          };
          Fuzz::Check(same(c.positions, v.positions) && same(c.normals, v.normals) && same(c.texcoords0, v.texcoords0) &&
                          same(c.texcoords1, v.texcoords1) && same(c.tangents, v.tangents) &&
                          same(c.colors0, v.colors0) && same(c.indices, v.indices) && same(c.indices16, v.indices16) &&
                          c.min == v.min && c.max == v.max,
                      "the in-place load read other vertex data");
        }
      }
    }
  }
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
