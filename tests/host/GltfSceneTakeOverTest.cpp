// Instantiating a loaded model by taking its data over (the loader's path) builds the same
// meshes as instantiating a copy: the taking path trusts the importer's bounds and index checks
// instead of walking the data again, so any slip there shows as a difference here.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/gltf.h"
#include "platform/render.h"

namespace {

using namespace Tervane;

std::vector<std::uint8_t> BytesOf(const std::string& name) {
  std::ifstream in(std::string(TERVANE_SOURCE_DIR) + "/examples/models/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::shared_ptr<Engine::Mesh>> MeshesUnder(const Engine::Object& root) {
  std::vector<std::shared_ptr<Engine::Mesh>> meshes;
  for (const auto& filter : root.GetComponentsInChildren<Engine::MeshFilter>(true)) meshes.push_back(filter->mesh);
  return meshes;
}

TEST(GltfSceneTakeOver, TakingTheDataBuildsTheMeshesACopyBuilds) {
  Engine::World world;
  for (const char* name : {"maison.glb", "canape.glb", "chaise.glb", "lampe.glb", "table.glb", "tapis.glb"}) {
    SCOPED_TRACE(name);
    auto loaded = Gltf::Load(BytesOf(name));
    ASSERT_TRUE(loaded) << loaded.Error().Text();
    auto copied = Engine::Object::Create("copied");
    auto taken = Engine::Object::Create("taken");
    ASSERT_TRUE(Gltf::InstantiateMainScene(loaded.Value(), copied->GetTransform()));
    ASSERT_TRUE(Gltf::InstantiateMainScene(std::move(loaded.Value()), taken->GetTransform()));

    const auto expected = MeshesUnder(*copied), actual = MeshesUnder(*taken);
    ASSERT_EQ(actual.size(), expected.size());
    ASSERT_FALSE(actual.empty());
    for (std::size_t m = 0; m < actual.size(); ++m) {
      SCOPED_TRACE(expected[m]->name);
      EXPECT_EQ(actual[m]->Positions(), expected[m]->Positions());
      EXPECT_EQ(actual[m]->Normals(), expected[m]->Normals());
      EXPECT_EQ(actual[m]->Uv(), expected[m]->Uv());
      EXPECT_EQ(actual[m]->Indices(), expected[m]->Indices());
      EXPECT_EQ(actual[m]->LocalBounds(), expected[m]->LocalBounds());
    }
    Engine::Object::Destroy(copied);
    Engine::Object::Destroy(taken);
  }
}

}  // namespace
