// Contact shadows: the quad's place and size from the model's bounds, the shared material, and
// the shadow texture's pixels.

#include <gtest/gtest.h>

#include "arscene/BlobShadow.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace Tervane::ArSceneTests {
namespace {

using namespace Tervane::Engine;
using AR::BlobShadow;

// The tolerance of 1e-5 on each axis absorbs float rounding but still tells the 3 mm lift from
// zero. The messages name the axis and the quantity.
void ExpectNear(glm::vec3 actual, glm::vec3 expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f) << "x " << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-5f) << "y " << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-5f) << "z " << what;
}

TEST(BlobShadow, LiesFlat3MillimetresAboveTheBoundsBottomAndCoversAQuarterMoreThanTheFootprint) {
  World world;
  // Expected place: the bounds' centre in x and z, and centre.y - extents.y + 0.003 in y, so -0.2
  // - 0.3 + 0.003 = -0.497. Expected size: 2 * extents * 1.25, so an extent of 0.1 gives 0.25. The
  // depth lands in scale.y because the quad is turned to lie flat.
  struct Case {
    const char* what;
    Bounds bounds;
    glm::vec3 position, scale;
  } cases[] = {
      {"1 m wide, 0.5 m deep, standing on the origin", {{0, 0.4f, 0}, {0.5f, 0.4f, 0.25f}}, {0, 0.003f, 0}, {1.25f, 0.625f, 1}},
      {"off centre, below the origin", {{1, -0.2f, -2}, {0.1f, 0.3f, 2}}, {1, -0.497f, -2}, {0.25f, 5, 1}},
      {"the fallback cube", {{0, 0.25f, 0}, {0.25f, 0.25f, 0.25f}}, {0, 0.003f, 0}, {0.625f, 0.625f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = Object::Create("Model");
    // The offset and the 30 degree turn make world values differ from local ones, so a shadow
    // placed in world space would fail the checks below.
    model->GetTransform().SetPosition({5, 1, 5});
    model->GetTransform().SetRotation(Euler(0, 30, 0));
    BlobShadow::Add(model, c.bounds);

    auto shadow = model->FindChild("Shadow");
    ASSERT_TRUE(shadow);
    EXPECT_EQ(model->Children().size(), 1u);
    const Transform& t = shadow->GetTransform();
    ExpectNear(t.LocalPosition(), c.position, "position");
    ExpectNear(t.LocalScale(), c.scale, "scale");
    // The quad faces its local -z, so a flat shadow seen from above must carry that axis to +y.
    ExpectNear(t.LocalRotation() * glm::vec3(0, 0, -1), {0, 1, 0}, "the quad's face points up");
    EXPECT_FALSE(shadow->GetComponent<BoxCollider>()) << "rays pass through";
    // This ray falls straight through the model's origin, where the first and third cases have
    // their quad.
    EXPECT_FALSE(Physics::Raycast(Ray({5, 5, 5}, {0, -1, 0})));

    auto renderer = shadow->GetComponent<MeshRenderer>();
    EXPECT_FALSE(renderer->castShadows);
    EXPECT_FALSE(renderer->receiveShadows);
    // The child reference turns false once the parent is destroyed, so no shadow has to be removed
    // separately.
    Object::Destroy(model);
    EXPECT_FALSE(shadow) << "goes with its model";
  }
}

TEST(BlobShadow, EveryShadowSharesOneBlackTranslucentMaterial) {
  World world;
  auto a = Object::Create("A");
  auto b = Object::Create("B");
  BlobShadow::Add(a, {{0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}});
  BlobShadow::Add(b, {{0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}});
  auto material = a->FindChild("Shadow")->GetComponent<MeshRenderer>()->sharedMaterial;
  ASSERT_TRUE(material);
  // This compares identity, not equal values: a second material with the same colour would fail.
  EXPECT_EQ(b->FindChild("Shadow")->GetComponent<MeshRenderer>()->sharedMaterial, material);
  EXPECT_EQ(material->GetShader()->Name(), Shader::SpriteDefault);
  EXPECT_EQ(material->color, (Color{0, 0, 0, 0.55f}));

  // The shared material must not be tied to the world in which it was first made.
  World later;  // a later session (here a whole new world) reuses them
  auto c = Object::Create("C");
  BlobShadow::Add(c, {{0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}});
  EXPECT_EQ(c->FindChild("Shadow")->GetComponent<MeshRenderer>()->sharedMaterial, material);
}

TEST(BlobShadow, AddingUnderNothingIsAContractViolation) {
  World world;
  EXPECT_THROW(BlobShadow::Add(nullptr, {}), std::logic_error);
}

// A row and a column pick the pixel; GetPixel takes the column first.
struct ShadowPixel {
  int row, column;
  std::uint8_t alpha;
  const char* why;
};

// u = ((row + 0.5) / 64) * 2 - 1, v likewise from the column, r = min(sqrt(u^2 + v^2), 1),
// s = 3r^2 - 2r^3, alpha = 0.65 * (1 - s) * 255 truncated.
const ShadowPixel ShadowPixels[] = {
    {31, 31, 165, "r = 0.0221: centre"},
    {32, 32, 165, "r = 0.0221: centre"},
    {47, 31, 86, "r = 0.4846: s = 0.4769, alpha 0.3400"},
    {31, 47, 86, "the same radius along the other axis"},
    {40, 20, 96, "r = 0.4469: s = 0.4206, alpha 0.3766"},
    {10, 32, 41, "r = 0.6718: s = 0.7474, alpha 0.1639"},
    {0, 31, 0, "r = 0.9845: 0.118 truncated"},
    {0, 0, 0, "corner"},
    {63, 63, 0, "corner"},
    {0, 63, 0, "corner"},
};

// Worked for row 47, column 31: u = 0.4844, v = -0.0156, r = 0.4846, and 0.3400 * 255 = 86.7 is
// cut to 86. In the corners r would pass 1, so the cap makes them fully transparent.
TEST(BlobShadow, TheTextureFadesSmoothlyFromTheCentreToTheEdges) {
  World world;
  auto model = Object::Create("Model");
  BlobShadow::Add(model, {{0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}});
  auto texture = model->FindChild("Shadow")->GetComponent<MeshRenderer>()->sharedMaterial->mainTexture;
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->Width(), 64);
  EXPECT_EQ(texture->Height(), 64);
  EXPECT_FALSE(texture->Mipmaps());
  EXPECT_EQ(texture->wrapMode, TextureWrap::Clamp);
  EXPECT_GE(texture->Revision(), 1u) << "applied";
  // Alpha is zeroed before comparing, so this checks colour alone: white everywhere, which leaves
  // the black to the material's tint.
  for (const auto& p : texture->Pixels32()) ASSERT_EQ((Color32{p.r, p.g, p.b, 0}), (Color32{255, 255, 255, 0}));
  for (const auto& p : ShadowPixels)
    EXPECT_EQ(texture->GetPixel(p.column, p.row).a, p.alpha) << p.why << " (row " << p.row << ", column " << p.column << ")";
}

}  // namespace
}  // namespace Tervane::ArSceneTests
