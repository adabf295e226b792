// Mesh::SetPreparedData: the importer's way in, which takes the bounds it is given instead of
// walking the positions, but still refuses data whose counts do not agree.

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/render.h"

namespace {

using namespace Tervane::Engine;

TEST(MeshPreparedData, KeepsTheDataAndTheGivenBoundsAndRefusesMismatchedCounts) {
  Mesh mesh;
  const Bounds box = Bounds::FromMinMax({-1, -1, -2}, {3, 0.5f, 2});
  mesh.SetPreparedData({.positions = {{-1, 0, 2}, {3, 0.5f, -2}, {0, -1, 0}}, .indices = {0, 1, 2}}, box);
  EXPECT_EQ(mesh.Positions().size(), 3u);
  EXPECT_EQ(mesh.Indices(), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(mesh.LocalBounds(), box);
  const auto revision = mesh.Revision();
  mesh.SetPreparedData({}, box);
  EXPECT_EQ(mesh.LocalBounds(), Bounds{}) << "no positions, no box";
  EXPECT_GT(mesh.Revision(), revision);

  struct Bad {
    const char* what;
    MeshData data;
  } cases[] = {
      {"partial triangle", {.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .indices = {0, 1}}},
      {"normals short", {.positions = {{0, 0, 0}, {1, 0, 0}}, .normals = {{0, 0, -1}}}},
      {"uv long", {.positions = {{0, 0, 0}}, .uv = {{0, 0}, {1, 1}}}},
  };
  for (auto& c : cases) EXPECT_THROW(mesh.SetPreparedData(c.data, Bounds{}), std::logic_error) << c.what;
}

}  // namespace
