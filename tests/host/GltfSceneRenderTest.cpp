// A model read straight into the engine's frame (16-bit indices, x mirrored and v flipped by the
// import) draws exactly as the same model read in the file's frame and converted by the scene
// step (32-bit indices): a slip in the mirroring, the node transforms or the 16-bit index upload
// shows as a pixel that differs.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/gl/GlRenderer.h"
#include "platform/gltf.h"
#include "tests/host/GlTestScene.h"
#include "tools/modelgen/GlbWriter.h"

using namespace Tervane;
using namespace Tervane::GlTest;
using Host::GlRenderer;

namespace {

// A closed box in the file's frame, each face counter-clockwise seen from outside
// (right-handed: (b - a) x (c - a) points out).
ModelGen::GlbWriter::Primitive FileBox(glm::vec3 size, std::size_t material) {
  ModelGen::GlbWriter::Primitive box;
  box.material = material;
  const glm::vec3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (const glm::vec3& n : normals) {
    const glm::vec3 u = std::abs(n.y) > 0 ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    const glm::vec3 v = glm::cross(n, u);
    const auto base = static_cast<std::uint32_t>(box.positions.size());
    const glm::vec3 corners[4] = {n * 0.5f - u * 0.5f - v * 0.5f, n * 0.5f + u * 0.5f - v * 0.5f,
                                  n * 0.5f + u * 0.5f + v * 0.5f, n * 0.5f - u * 0.5f + v * 0.5f};
    for (int k = 0; k < 4; ++k) {
      box.positions.push_back(corners[k] * size);
      box.normals.push_back(n);
      box.texcoords.push_back({k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f});
    }
    const bool outward = glm::dot(glm::cross(corners[1] - corners[0], corners[2] - corners[0]), n) > 0;
    if (outward)
      box.indices.insert(box.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    else
      box.indices.insert(box.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  }
  return box;
}

// Two boxes of different colours and shapes off to either side, one of them turned, under a
// moved root: what is left and what is right, and how each is turned, all show on the screen.
std::vector<std::uint8_t> TwoBoxes() {
  ModelGen::GlbWriter glb;
  const std::size_t red = glb.AddMaterial("Rouge", {0.8f, 0.1f, 0.1f, 1.0f});
  const std::size_t blue = glb.AddMaterial("Bleu", {0.1f, 0.2f, 0.9f, 1.0f});
  const std::size_t tall = glb.AddMesh("Haut", {FileBox({0.5f, 1.2f, 0.5f}, red)});
  const std::size_t flat = glb.AddMesh("Plat", {FileBox({0.9f, 0.4f, 0.6f}, blue)});
  const std::size_t a = glb.AddNode({.name = "a", .translation = {0.7f, 0.1f, 0.0f}, .mesh = tall});
  const std::size_t b = glb.AddNode({.name = "b",
                                     .translation = {-0.6f, -0.3f, 0.2f},
                                     .rotation = glm::angleAxis(0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))),
                                     .mesh = flat});
  const std::size_t root = glb.AddNode({.name = "root", .translation = {0.1f, 0.0f, 0.3f}, .children = {a, b}});
  glb.SetScene("Scene", {root});
  return glb.Bytes();
}

class GltfSceneRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = GlRenderer::Create();
    if (made) renderer_ = made.Value().release();
    else failure_ = made.Error().Text();
  }
  static void TearDownTestSuite() {
    delete renderer_;
    renderer_ = nullptr;
  }
  void SetUp() override {
    if (!renderer_) GTEST_SKIP() << "no off-screen OpenGL ES 3 here: " << failure_;
    RenderSettings::Reset();
  }

  // The frame of a world that holds `build`'s objects, a light and a camera looking at them.
  template <class Build>
  static std::vector<std::uint8_t> Draw(Build build) {
    World world;
    world.SetScreen(SmallScreen());
    RenderSettings::SetAmbientMode(AmbientMode::Flat);
    RenderSettings::SetAmbientLight({0.3f, 0.3f, 0.3f, 1});
    auto light = Object::Create("Light");
    light->GetTransform().SetRotation(Euler(40, -30, 0));
    light->AddComponent<DirectionalLight>();
    MakeCamera({0, 0.4f, -3.5f}, Euler(6, 0, 0));
    build();
    auto drawn = renderer_->Draw();
    EXPECT_TRUE(drawn) << drawn.Error().Text();
    auto captured = renderer_->Capture();
    EXPECT_TRUE(captured) << captured.Error().Text();
    if (!captured) return {};
    auto bytes = captured.Value()->RgbaBytes();
    return {bytes.begin(), bytes.end()};
  }

  static inline GlRenderer* renderer_ = nullptr;
  static inline std::string failure_;
};

TEST_F(GltfSceneRender, AModelReadForTheSceneDrawsAsTheModelConvertedByTheSceneStep) {
  const std::vector<std::uint8_t> glb = TwoBoxes();
  bool sixteenBit = false;
  const auto converted = Draw([&] {
    auto loaded = Gltf::Load(glb);
    ASSERT_TRUE(loaded) << loaded.Error().Text();
    ASSERT_TRUE(Gltf::InstantiateMainScene(loaded.Value(), Object::Create("Model")->GetTransform()));
  });
  const auto readForScene = Draw([&] {
    auto loaded = Gltf::LoadForScene(glb);
    ASSERT_TRUE(loaded) << loaded.Error().Text();
    auto root = Object::Create("Model");
    ASSERT_TRUE(Gltf::InstantiateMainScene(std::move(loaded.Value()), root->GetTransform()));
    for (const auto& filter : root->GetComponentsInChildren<MeshFilter>(true))
      sixteenBit = sixteenBit || !filter->mesh->Indices16().empty();
  });
  EXPECT_TRUE(sixteenBit) << "the boxes' indices fit in 16 bits and should stay so";
  ASSERT_EQ(converted.size(), 64u * 48u * 4u);
  ASSERT_EQ(readForScene.size(), converted.size());
  const auto background = std::count(converted.begin(), converted.end(), std::uint8_t(0));
  EXPECT_LT(background, static_cast<long>(converted.size() * 3 / 4)) << "the boxes should fill part of the view";
  std::size_t differing = 0;
  for (std::size_t i = 0; i < converted.size(); ++i) differing += converted[i] != readForScene[i];
  EXPECT_EQ(differing, 0u);
}

TEST_F(GltfSceneRender, SixteenBitIndicesDrawAsThirtyTwoBitOnes) {
  const auto drawCube = [](bool sixteen) {
    return Draw([&] {
      auto cube = MakeCube({0.2f, 0.1f, 0.0f}, MakeMaterial(Shader::MeshLit, {0.2f, 0.9f, 0.3f, 1}));
      cube->GetTransform().SetRotation(Euler(25, 35, 0));
      if (sixteen) {
        auto& mesh = cube->GetComponent<MeshFilter>()->mesh;
        MeshData data{mesh->Positions(), mesh->Normals(), mesh->Uv(), {}, {}};
        data.indices16.assign(mesh->Indices().begin(), mesh->Indices().end());
        mesh->SetData(std::move(data));
      }
    });
  };
  const auto wide = drawCube(false), narrow = drawCube(true);
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(narrow, wide);
  EXPECT_LT(std::count(wide.begin(), wide.end(), std::uint8_t(0)), static_cast<long>(wide.size() * 3 / 4));
}

}  // namespace
