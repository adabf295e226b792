// Instantiating a loaded model by taking its data over (the loader's path) builds the same
// meshes as instantiating a copy: the taking path trusts the importer's bounds and index checks
// instead of walking the data again, so any slip there shows as a difference here.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "platform/engine.h"
#include "platform/gltf.h"
#include "platform/render.h"

namespace {

using namespace Tervane;

// Reads sample models from the source tree, instantiates each along different paths and compares
// the object trees that result. MeshesUnder, PosesUnder and IndicesOf flatten a tree or a mesh
// into vectors, so two builds are compared position by position and the order of objects is part
// of what is checked. Where one loaded model is instantiated twice, the call that copies comes
// first and the call that moves comes last, because the model can't be relied on once it has been
// moved from.
std::vector<std::uint8_t> BytesOf(const std::string& name) {
  // Binary mode keeps line-ending translation away from the model's bytes. A file that cannot be
  // opened gives an empty vector and no error here, so the load in the calling test is the first
  // to notice.
  std::ifstream in(std::string(TERVANE_SOURCE_DIR) + "/examples/models/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One entry per MeshFilter, in the order the search returns them. A mesh used by two filters is
// listed twice, and two lists pair up only if both trees were built in the same order.
std::vector<std::shared_ptr<Engine::Mesh>> MeshesUnder(const Engine::Object& root) {
  std::vector<std::shared_ptr<Engine::Mesh>> meshes;
  for (const auto& filter : root.GetComponentsInChildren<Engine::MeshFilter>(true)) meshes.push_back(filter->mesh);
  return meshes;
}

using Pose = std::tuple<std::string, glm::vec3, glm::quat, glm::vec3>;

// The name and local transform of every object under `root`, depth first.
void PosesUnder(const Engine::Object& root, std::vector<Pose>& poses) {
  for (const auto& child : root.Children()) {
    const Engine::Transform& t = child->GetTransform();
    poses.emplace_back(child->Name(), t.LocalPosition(), t.LocalRotation(), t.LocalScale());
    // The child is recorded before its descendants: A with a child A1, followed by B, gives A, A1,
    // B. The depth itself is not recorded.
    PosesUnder(*child, poses);
  }
}

// Starts the recursion with an empty list. The root's own name and pose stay out, which is what
// lets trees under differently named roots compare equal.
std::vector<Pose> PosesUnder(const Engine::Object& root) {
  std::vector<Pose> poses;
  PosesUnder(root, poses);
  return poses;
}

// Reads through Index one element at a time, so a mesh that stores 16-bit indices and one that
// stores 32-bit indices give comparable lists.
std::vector<std::uint32_t> IndicesOf(const Engine::Mesh& mesh) {
  std::vector<std::uint32_t> indices(mesh.IndexCount());
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = mesh.Index(i);
  return indices;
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

    // The lists are read with the same index, so their sizes must match before the loop starts.
    // The check for an empty list keeps a model without meshes from passing with nothing compared.
    const auto expected = MeshesUnder(*copied), actual = MeshesUnder(*taken);
    ASSERT_EQ(actual.size(), expected.size());
    ASSERT_FALSE(actual.empty());
    for (std::size_t m = 0; m < actual.size(); ++m) {
      SCOPED_TRACE(expected[m]->name);
      EXPECT_EQ(actual[m]->Positions(), expected[m]->Positions());
      EXPECT_EQ(actual[m]->Normals(), expected[m]->Normals());
      EXPECT_EQ(actual[m]->Uv(), expected[m]->Uv());
      // Both meshes come from one Load result, so the stored indices are compared directly. The
      // next test mixes two loaders and has to go through IndicesOf.
      EXPECT_EQ(actual[m]->Indices(), expected[m]->Indices());
      EXPECT_EQ(actual[m]->LocalBounds(), expected[m]->LocalBounds());
    }
    Engine::Object::Destroy(copied);
    Engine::Object::Destroy(taken);
  }
}

// The loader's way: the model read in the engine's frame, its 16-bit index data kept 16-bit,
// then taken as it lies. The same objects, poses and meshes as converting a model read in the
// file's frame.
TEST(GltfSceneTakeOver, AModelReadForTheSceneBuildsWhatTheSceneStepConverts) {
  Engine::World world;
  // Becomes true once a mesh built from a LoadForScene model holds 16-bit indices. IndicesOf hides
  // the width, so without this flag the test would still pass if the data had been widened on the
  // way.
  bool sixteenBit = false;
  for (const char* name : {"maison.glb", "canape.glb", "chaise.glb", "lampe.glb", "table.glb", "tapis.glb"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = BytesOf(name);
    auto inFileFrame = Gltf::Load(bytes);
    auto forScene = Gltf::LoadForScene(bytes);
    ASSERT_TRUE(inFileFrame) << inFileFrame.Error().Text();
    ASSERT_TRUE(forScene) << forScene.Error().Text();
    EXPECT_EQ(forScene.Value().frame, Gltf::Frame::Engine);
    auto converted = Engine::Object::Create("converted");
    auto copied = Engine::Object::Create("copied");
    auto taken = Engine::Object::Create("taken");
    // The file-frame model is used once and can be moved straight away; the other one is copied
    // first and moved last.
    ASSERT_TRUE(Gltf::InstantiateMainScene(std::move(inFileFrame.Value()), converted->GetTransform()));
    ASSERT_TRUE(Gltf::InstantiateMainScene(forScene.Value(), copied->GetTransform()));
    ASSERT_TRUE(Gltf::InstantiateMainScene(std::move(forScene.Value()), taken->GetTransform()));

    const auto poses = PosesUnder(*converted);
    for (const auto& built : {copied, taken}) {
      auto other = PosesUnder(*built);
      ASSERT_EQ(other.size(), poses.size());
      // Poses compare with ==, without a tolerance, so a rounding difference between the two
      // routes counts as a failure.
      for (std::size_t k = 0; k < poses.size(); ++k) EXPECT_EQ(other[k], poses[k]) << std::get<0>(poses[k]);
    }
    const auto expected = MeshesUnder(*converted);
    for (const auto& built : {copied, taken}) {
      const auto actual = MeshesUnder(*built);
      ASSERT_EQ(actual.size(), expected.size());
      ASSERT_FALSE(actual.empty());
      for (std::size_t m = 0; m < actual.size(); ++m) {
        SCOPED_TRACE(expected[m]->name);
        EXPECT_EQ(actual[m]->Positions(), expected[m]->Positions());
        EXPECT_EQ(actual[m]->Normals(), expected[m]->Normals());
        EXPECT_EQ(actual[m]->Uv(), expected[m]->Uv());
        EXPECT_EQ(IndicesOf(*actual[m]), IndicesOf(*expected[m]));
        EXPECT_EQ(actual[m]->LocalBounds(), expected[m]->LocalBounds());
        sixteenBit = sixteenBit || !actual[m]->Indices16().empty();
      }
    }
    for (const auto& root : {converted, copied, taken}) Engine::Object::Destroy(root);
  }
  EXPECT_TRUE(sixteenBit) << "some of the models have 16-bit index data";
}

// Made a few objects at a time (every step's deadline already past), the scene is the one made
// at once, in the same order; a parent destroyed between steps ends the build, leaving nothing.
TEST(GltfSceneSteps, StepByStepMakesTheSceneMadeAtOnceAndStopsWithItsParent) {
  Engine::World world;
  const std::vector<std::uint8_t> bytes = BytesOf("maison.glb");
  auto whole = Engine::Object::Create("Whole");
  ASSERT_TRUE(Gltf::InstantiateMainScene(std::move(Gltf::LoadForScene(bytes).Value()), whole->GetTransform()));

  auto prepared = Gltf::PrepareMainScene(std::move(Gltf::LoadForScene(bytes).Value()));
  ASSERT_TRUE(prepared) << prepared.Error().Text();
  EXPECT_EQ(prepared.Value().ObjectCount(), PosesUnder(*whole).size());
  auto stepped = Engine::Object::Create("Stepped");
  // A default time_point is the clock's epoch, which lies before the present.
  const auto past = std::chrono::steady_clock::time_point{};
  Gltf::SceneInstantiation build(std::move(prepared.Value()), stepped->GetTransform());
  // Starts at 1 because the Step that returns true leaves the loop before the increment: false,
  // false, true ends with 3. A result above 2 shows that the work really was divided.
  int steps = 1;
  while (!build.Step(past)) ++steps;
  EXPECT_GT(steps, 2);
  EXPECT_EQ(PosesUnder(*stepped), PosesUnder(*whole));
  const auto a = MeshesUnder(*whole), b = MeshesUnder(*stepped);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i]->Positions(), b[i]->Positions()) << i;
    EXPECT_EQ(IndicesOf(*a[i]), IndicesOf(*b[i])) << i;
  }

  auto cut = Gltf::PrepareMainScene(std::move(Gltf::LoadForScene(bytes).Value()));
  ASSERT_TRUE(cut);
  auto gone = Engine::Object::Create("Gone");
  Gltf::SceneInstantiation halfway(std::move(cut.Value()), gone->GetTransform());
  // False means objects remain to be made, so the parent is destroyed in the middle of the build.
  EXPECT_FALSE(halfway.Step(past));
  Engine::Object::Destroy(gone);
  // True is also what ends a loop that calls Step until it is done, so a lost parent cannot keep
  // such a loop running.
  EXPECT_TRUE(halfway.Step(past)) << "nothing is left to make under a destroyed parent";
  world.RunFrame(Engine::FrameInput{});
  // The list would betray objects of the halted build that had ended up as roots of their own.
  std::vector<std::string> roots;
  for (const auto& root : world.Roots()) roots.push_back(root->Name());
  EXPECT_EQ(roots, (std::vector<std::string>{"Whole", "Stepped"}));
}

}  // namespace
