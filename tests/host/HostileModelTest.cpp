// Model files built to crash or swamp the importer: each is refused with a failure that names
// what is wrong, and the memory the load allocated (the allocator's own figures, every
// operator new of the thread, libraries' included) stays within the model's budget.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/gltf/AllocationCap.h"
#include "host/gltf/LoadLimit.h"
#include "platform/gltf.h"
#include "tests/HostileModels.h"

namespace Tervane::Gltf {
namespace {

using namespace HostileModels;

struct Bomb {
  const char* name;
  std::function<Bytes()> make;
  std::uint64_t budget;
  const char* where;    // the failure's `where` starts with this
  const char* message;  // and its message holds this
};

constexpr std::uint64_t MiB = 1 << 20;
// What a load allocates without charging it: small records, names, the failure's text.
constexpr std::uint64_t Margin = 8 * MiB;
const char* const DracoWhere = "meshes[0].primitives[0].extensions.KHR_draco_mesh_compression";

TEST(HostileModel, EachBombIsRefusedNamingItsFaultWithinTheBudget) {
  const Bomb bombs[] = {
      {"chain_50000_deep", [] { return NodeChain(50'000); }, DefaultMemoryBudget, "nodes[512]", "levels deep"},
      {"million_flat_nodes", [] { return FlatNodes(1'000'000); }, DefaultMemoryBudget, "nodes",
       "1000000 nodes exceed the limit of 50000"},
      {"accessor_of_80_million_implied_zeros", [] { return ImpliedZeroPositions(80'000'000); }, DefaultMemoryBudget,
       "accessors[0].count", "exceed the memory limit"},
      {"accessor_of_implied_zeros_over_a_small_budget", [] { return ImpliedZeroPositions(5'000'000); }, 64 * MiB,
       "meshes[0].primitives[0]", "more memory than the limit"},
      {"draco_point_cloud_of_2_31_points",
       [] { return DracoGlb(DracoPointCloudDeclaring(0x7FFFFFFF), 4, false, 0); }, 64 * MiB, DracoWhere,
       "decoding the Draco data would take more than"},
      {"draco_mesh_of_44_bytes", [] { return DracoGlb(DracoMeshDeclaring(100'000'000), 4, true, 3); }, 64 * MiB,
       DracoWhere, "decoding the Draco data would take more than"},
  };
  for (const Bomb& bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    const Bytes glb = bomb.make();
    Engine::Result<Model> result = Engine::Failure{"", ""};
    std::uint64_t peak = 0;
    {
      Detail::AllocationCap measure(UINT64_MAX);
      result = Detail::LoadWithLimit(glb, bomb.budget, Frame::Engine);
      peak = measure.Peak();
    }
    ASSERT_FALSE(result.Ok());
    const Engine::Failure& f = result.Error();
    EXPECT_EQ(f.where.rfind(bomb.where, 0), 0u) << f.Text();
    EXPECT_NE(f.message.find(bomb.message), std::string::npos) << f.Text();
    EXPECT_LE(peak, bomb.budget + Margin) << f.Text();
  }
}

TEST(HostileModel, ModelsJustWithinTheLimitsLoad) {
  EXPECT_TRUE(LoadForScene(NodeChain(MaxNodeDepth)).Ok());
  EXPECT_TRUE(LoadForScene(FlatNodes(MaxNodes)).Ok());
  EXPECT_TRUE(LoadForScene(ImpliedZeroPositions(1000)).Ok());
  auto points = LoadForScene(DracoGlb(DracoPoints(), 4, false, 0));
  EXPECT_TRUE(points.Ok()) << points.Error().Text();
}

// What the scene will make of a model counts too: a 2048 × 2048 texture decodes to 16 MiB, and
// the scene's copy, the engine's texture and the driver's with mipmaps take about 53 more.
TEST(HostileModel, WhatTheSceneWillAllocateIsChargedWhileTheModelLoads) {
  const Bytes glb = TexturedTriangle(EncodePng(2048, 2048, Bytes(std::size_t(2048) * 2048 * 4, 200)));
  auto tight = Detail::LoadWithLimit(glb, 40 * MiB, Frame::Engine);
  ASSERT_FALSE(tight.Ok());
  EXPECT_EQ(tight.Error().where, "textures[0]") << tight.Error().Text();
  auto roomy = Detail::LoadWithLimit(glb, 96 * MiB, Frame::Engine);
  EXPECT_TRUE(roomy.Ok()) << roomy.Error().Text();
}

// A boolean attribute keeps one byte a value, and the decoder hands back whatever byte the data
// holds: it is read as that byte, never as a `bool` (which any byte but 0 and 1 makes undefined).
TEST(HostileModel, ADracoBooleanAttributeIsReadAsItsBytes) {
  const Bytes payload = DracoPoints({0, 1, 7, 255});
  ASSERT_FALSE(payload.empty());
  auto loaded = Load(DracoGlb(payload, 4, false, 0, true));
  ASSERT_TRUE(loaded.Ok()) << loaded.Error().Text();
  ASSERT_EQ(loaded.Value().meshes.size(), 1u);
  EXPECT_EQ(loaded.Value().meshes[0].primitives[0].positions.size(), 4u);
}

TEST(AllocationCap, RefusesPastItsLimitAndCountsWhatIsFreed) {
  Detail::AllocationCap cap(1 * MiB);
  {
    std::vector<std::uint8_t> half(MiB / 2);
    EXPECT_THROW(std::vector<std::uint8_t>(MiB / 2 + 4096), std::bad_alloc);
    EXPECT_GE(cap.Live(), MiB / 2);
  }
  EXPECT_EQ(cap.Live(), 0u);
  std::vector<std::uint8_t> again(MiB / 2 + 4096);  // fits once the first half went
  EXPECT_GE(cap.Peak(), MiB / 2 + 4096);
}

}  // namespace
}  // namespace Tervane::Gltf
