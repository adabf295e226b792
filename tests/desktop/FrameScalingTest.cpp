// The window's view of the engine: the renderer's frame read back scaled to the window, rows
// from the top, each pixel the average of the block it stands for.

#include <gtest/gtest.h>

#include <vector>

#include "host/gl/GlRenderer.h"
#include "tests/host/GlTestScene.h"

namespace Tervane::Host {
namespace {

using namespace Tervane::GlTest;

TEST(FrameScaling, ReadScaledGivesTopRowsFirstAndAveragesBlocks) {
  auto made = GlRenderer::Create();
  if (!made) GTEST_SKIP() << "no renderer here: " << made.Error().Text();
  GlRenderer& renderer = *made.Value();
  Engine::World world({.draw = [&] { ASSERT_TRUE(renderer.Draw()); }});
  world.SetScreen(SmallScreen(64, 128));
  auto canvas = MakeCanvas();
  const auto root = canvas->GameObject().Self();
  // Red over the top half, blue under it, and in the blue a band of one-pixel black and white
  // columns, which a 4 x 4 scale-down must show as grey (not as either colour).
  MakeRect(root, "Top", {0, 64, 64, 64})->GameObject().AddComponent<Image>()->color = Color{1, 0, 0, 1};
  MakeRect(root, "Bottom", {0, 0, 64, 64})->GameObject().AddComponent<Image>()->color = Color{0, 0, 1, 1};
  for (int x = 0; x < 64; ++x)
    MakeRect(root, "Column", {static_cast<float>(x), 8, 1, 16})->GameObject().AddComponent<Image>()->color =
        x % 2 ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1};
  world.RunFrame({});

  std::vector<std::uint8_t> rgba;
  auto read = renderer.ReadScaled(16, 32, rgba);  // two halvings
  ASSERT_TRUE(read) << read.Error().Text();
  ASSERT_EQ(rgba.size(), 16u * 32u * 4u);
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * 16 + x) * 4];
    return Color32{p[0], p[1], p[2], p[3]};
  };
  EXPECT_TRUE(Near(at(3, 0), {255, 0, 0, 255})) << "the first row is not the top of the screen";
  EXPECT_TRUE(Near(at(3, 15), {255, 0, 0, 255}));
  EXPECT_TRUE(Near(at(3, 16), {0, 0, 255, 255}));
  // Screen rows 8..23 from the bottom are rows 26..29 of 32 from the top.
  for (int x : {0, 7, 15}) EXPECT_TRUE(Near(at(x, 27), Bytes(0.5f, 0.5f, 0.5f), 3)) << "column " << x;

  // A size that is no halving of the screen, upside down and filtered all the same.
  ASSERT_TRUE(renderer.ReadScaled(23, 47, rgba));
  ASSERT_EQ(rgba.size(), 23u * 47u * 4u);
  EXPECT_EQ(rgba[0], 255);
  EXPECT_EQ(rgba[2], 0);
  EXPECT_EQ(rgba[(46 * 23) * 4 + 2], 255);
}

}  // namespace
}  // namespace Tervane::Host
