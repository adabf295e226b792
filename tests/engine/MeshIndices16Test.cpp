// A mesh given 16-bit indices keeps them as they are (the model importer's way for files whose
// index data is 16-bit) and is checked as one given 32-bit indices is.

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/render.h"

namespace {

using namespace Tervane::Engine;

TEST(MeshIndices16, KeepsThemAndChecksThemAsThirtyTwoBitOnes) {
  Mesh mesh({.positions = {{-1, 0, 2}, {3, 0.5f, -2}, {0, -1, 0}, {1, 1, 1}}, .indices16 = {0, 1, 2, 2, 1, 3}});
  EXPECT_TRUE(mesh.Indices().empty());
  EXPECT_EQ(mesh.Indices16(), (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(mesh.IndexCount(), 6u);
  EXPECT_EQ(mesh.Index(5), 3u);
  EXPECT_EQ(mesh.LocalBounds(), Bounds::FromMinMax({-1, -1, -2}, {3, 1, 2}));

  mesh.SetData({.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .indices = {2, 1, 0}});
  EXPECT_TRUE(mesh.Indices16().empty()) << "new data replaces the old, of either width";
  EXPECT_EQ(mesh.IndexCount(), 3u);
  EXPECT_EQ(mesh.Index(0), 2u);

  struct Bad {
    const char* what;
    MeshData data;
  } cases[] = {
      {"index out of range", {.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .indices16 = {0, 1, 3}}},
      {"partial triangle", {.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .indices16 = {0, 1}}},
      {"both widths", {.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .indices = {0, 1, 2}, .indices16 = {0, 1, 2}}},
  };
  for (auto& c : cases) EXPECT_THROW(mesh.SetData(c.data), std::logic_error) << c.what;
  EXPECT_THROW(mesh.SetPreparedData(cases[1].data, Bounds{}), std::logic_error) << "prepared data: partial triangle";
  EXPECT_THROW(mesh.SetPreparedData(cases[2].data, Bounds{}), std::logic_error) << "prepared data: both widths";
}

}  // namespace
