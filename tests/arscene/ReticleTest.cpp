/*
 * Checks the pixels of the reticle's ring texture and the object that carries it. Expected alphas
 * come from a table that samples the dot, the gap, the ring and the corners. The second test
 * builds rings and checks scale, material and raycasts. Each test creates its own World before it
 * touches the reticle.
 */
#include <gtest/gtest.h>

#include "arscene/Reticle.h"
#include "platform/physics.h"
#include "platform/render.h"

using namespace Tervane;
using namespace Tervane::Engine;
using AR::Reticle;

namespace {

// Values are truncated, not rounded: 0.99563 * 255 = 253.89 is listed as 253.
struct RingPixel {
  int row, column;
  std::uint8_t alpha;
  const char* why;
};

// u = ((row + 0.5) / 128) * 2 - 1, v likewise from the column, r = sqrt(u^2 + v^2); alpha is
// max(ring, dot) * 255 truncated. Worked out by hand for each row below.
const RingPixel RingPixels[] = {
    {63, 63, 255, "r = 0.0110: inside the centre dot"},
    {64, 64, 255, "r = 0.0110: inside the centre dot"},
    {68, 64, 251, "r = 0.07075: dot = 1 - 0.00075 / 0.05 = 0.9851"},
    {67, 67, 217, "r = 0.07734: dot = 1 - 0.00734 / 0.05 = 0.8532"},
    {110, 63, 0, "r = 0.7266: between the dot and the ring"},
    {116, 63, 253, "r = 0.82035: ring = 1 - 0.00035 / 0.08 = 0.99563"},
    {63, 116, 253, "the same radius along the other axis"},
    {64, 11, 253, "the same radius on the other side"},
    {121, 63, 4, "r = 0.89847: ring = 1 - 0.07847 / 0.08 = 0.0191"},
    {1, 64, 0, "r = 0.9766: outside the ring"},
    {0, 0, 0, "corner, r = 1.403"},
    {127, 127, 0, "corner, r = 1.403"},
};

TEST(ReticleRing, TextureIsA128SquareOfWhiteWithTheRingAndDotInAlpha) {
  World world;
  auto texture = Reticle::RingTexture();
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->Width(), 128);
  EXPECT_EQ(texture->Height(), 128);
  EXPECT_FALSE(texture->Mipmaps());
  EXPECT_EQ(texture->wrapMode, TextureWrap::Clamp);
  EXPECT_EQ(texture->Revision(), 1u) << "applied once";
  // Colour must be white even where alpha is 0, so every pixel is checked here and not only those
  // in the table.
  for (const auto& p : texture->Pixels32()) {
    ASSERT_EQ(p.r, 255);
    ASSERT_EQ(p.g, 255);
    ASSERT_EQ(p.b, 255);
  }
  for (const auto& p : RingPixels) {
    SCOPED_TRACE(p.why);
    // Row i is the texture's y, column j its x.
    EXPECT_EQ(texture->GetPixel(p.column, p.row).a, p.alpha) << "row " << p.row << " column " << p.column;
  }
}

TEST(ReticleRing, CreateBuildsAFlatTexturedQuadThatRaysPassThrough) {
  World world;
  std::shared_ptr<Material> material;
  auto ring = Reticle::Create(material);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->Name(), "Reticle");
  EXPECT_TRUE(ring->ActiveSelf());
  EXPECT_TRUE(ring->GetComponent<BoxCollider>() == nullptr);
  EXPECT_EQ(ring->GetTransform().LocalScale(), glm::vec3(0.32f, 0.32f, 1.0f));

  auto renderer = ring->GetComponent<MeshRenderer>();
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(material);
  // Create hands the material back through its argument; it must be the very one the renderer
  // draws with.
  EXPECT_EQ(renderer->sharedMaterial, material);
  EXPECT_FALSE(renderer->castShadows);
  EXPECT_FALSE(renderer->receiveShadows);
  EXPECT_EQ(material->GetShader()->Name(), Shader::SpriteDefault);
  ASSERT_TRUE(material->mainTexture);
  EXPECT_EQ(material->mainTexture->Width(), 128);

  // Lays the quad level, across the path of a downward ray. Left upright it would be edge-on, and
  // a miss would prove nothing about colliders.
  ring->GetTransform().SetRotation(Euler(90, 0, 0));
  EXPECT_FALSE(Physics::Raycast(Ray({0, 1, 0}, {0, -1, 0}), 10.0f));

  std::shared_ptr<Material> second;
  Reticle::Create(second);
  EXPECT_NE(second, material) << "each ring has its own material";
}

}  // namespace
