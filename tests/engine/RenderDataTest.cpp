/*
 * Checks the data the renderer is given: the quad's geometry and collider, mesh bounds and
 * validation, texture pixel order and shader lookup. Meshes and textures carry a revision number
 * that must grow when their contents change or are applied. The last test covers the hooks a host
 * supplies, where a missing or failing host gives an error value, while wrong arguments throw
 * std::logic_error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/render.h"

using namespace Tervane::Engine;

namespace {

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
  EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
  EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

// The side a triangle is seen counter-clockwise from (x right, y up, z away from the viewer).
glm::vec3 FrontOf(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
  // With z pointing away from the viewer, the cross product of a counter-clockwise triangle points
  // away too: edges (1,0,0) and (0,1,0) give (0,0,1). The minus turns it towards the viewer. The
  // triangle must have an area, or there is no length to normalise by.
  return -glm::normalize(glm::cross(b - a, c - a));
}

TEST(Quad, IsAUnitSquareFacingMinusZThatEulerNinetyLaysFlatFacingUp) {
  World world;
  auto quad = Primitives::CreateQuad();
  auto mesh = quad->GetComponent<MeshFilter>()->mesh;
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->LocalBounds(), (Bounds{{0, 0, 0}, {0.5f, 0.5f, 0}}));
  ASSERT_EQ(mesh->Indices().size(), 6u);
  for (auto& n : mesh->Normals()) ExpectNear(n, {0, 0, -1});

  // Pitching by 90 degrees turns the front from -z to +y, so the quad lies flat and is seen from
  // above.
  quad->GetTransform().SetRotation(Euler(90, 0, 0));
  quad->GetTransform().SetLocalScale({0.32f, 0.32f, 1});
  const Transform& t = quad->GetTransform();
  auto& p = mesh->Positions();
  auto& i = mesh->Indices();
  // Three indices make a triangle. The winding is checked for each one apart from the stored
  // normals, since either could be wrong while the other is right.
  for (std::size_t k = 0; k < i.size(); k += 3) {
    SCOPED_TRACE(testing::Message() << "triangle " << k / 3);
    ExpectNear(FrontOf(t.TransformPoint(p[i[k]]), t.TransformPoint(p[i[k + 1]]), t.TransformPoint(p[i[k + 2]])),
               {0, 1, 0});
  }
  ExpectNear(t.TransformDirection(mesh->Normals()[0]), {0, 1, 0});
  // Lying flat, 0.32 m across.
  Bounds flat = quad->GetComponent<MeshRenderer>()->WorldBounds();
  // Extents are half sizes: 0.32 / 2 = 0.16, with none along y because the quad has no thickness.
  ExpectNear(flat.extents, {0.16f, 0, 0.16f});
}

TEST(Quad, CarriesAColliderThatCallersMayDestroy) {
  World world;
  auto quad = Primitives::CreateQuad();
  quad->GetTransform().SetPosition({0, 0, 2});
  auto collider = quad->GetComponent<BoxCollider>();
  ASSERT_TRUE(collider);
  EXPECT_EQ(collider->size, glm::vec3(1, 1, 0));
  // Off the centre but within the half size of 0.5 on both axes, so the ray meets the quad at z =
  // 2.
  Ray ray({0.2f, -0.3f, 0}, {0, 0, 1});
  auto hit = Physics::Raycast(ray);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 2.0f, 1e-5f);

  // Only the component is destroyed: the object and its renderer stay, and the next raycast no
  // longer finds it.
  Object::Destroy(collider);
  EXPECT_TRUE(quad->GetComponent<BoxCollider>() == nullptr);
  EXPECT_FALSE(Physics::Raycast(ray));
  EXPECT_TRUE(quad->GetComponent<MeshRenderer>());
}

TEST(MeshData, BoundsFollowThePositionsAndBadGeometryFailsLoudly) {
  Mesh mesh({.positions = {{-1, 0, 2}, {3, 0.5f, -2}, {0, -1, 0}}, .indices = {0, 1, 2}});
  EXPECT_EQ(mesh.LocalBounds(), Bounds::FromMinMax({-1, -1, -2}, {3, 0.5f, 2}));
  // Kept to compare after Clear, since emptying the mesh is a change that must raise the number as
  // well.
  auto revision = mesh.Revision();
  mesh.Clear();
  EXPECT_EQ(mesh.LocalBounds(), Bounds{});
  EXPECT_GT(mesh.Revision(), revision);

  struct Bad {
    const char* what;
    MeshData data;
  } cases[] = {
      {"index out of range", {.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .indices = {0, 1, 3}}},
      {"partial triangle", {.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .indices = {0, 1}}},
      {"normals short", {.positions = {{0, 0, 0}, {1, 0, 0}}, .normals = {{0, 0, -1}}}},
      {"uv long", {.positions = {{0, 0, 0}}, .uv = {{0, 0}, {1, 1}}}},
  };
  // Indices must come in threes and stay below the number of positions, so with three positions 3
  // is the first bad one. Normals and uv, when given, must match the positions in number.
  for (auto& c : cases) EXPECT_THROW(mesh.SetData(c.data), std::logic_error) << c.what;
}

TEST(Texture, PixelsAreRowsBottomToTopAndChangesReachTheRendererAtApply) {
  Texture2D texture(3, 2);
  EXPECT_EQ(texture.GetPixel(2, 1), (Color32{0, 0, 0, 0}));  // starts transparent
  std::vector<Color32> pixels(6);
  // The red channel holds the pixel's own index, so each read below shows which element it came
  // from. With a width of 3, pixel (x, y) is element y * 3 + x, and (0, 1) reads 3.
  for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = {static_cast<std::uint8_t>(k), 255, 255, 128};
  texture.SetPixels32(pixels);
  EXPECT_EQ(texture.GetPixel(0, 0).r, 0);  // bottom-left first
  EXPECT_EQ(texture.GetPixel(2, 0).r, 2);
  EXPECT_EQ(texture.GetPixel(0, 1).r, 3);
  auto bytes = texture.RgbaBytes();
  // 3 * 2 pixels of four bytes each. Element 5 starts at byte 20 with its red and ends at byte 23
  // with its alpha.
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes[4 * 5 + 0], 5);
  EXPECT_EQ(bytes[4 * 5 + 3], 128);

  // Taken after SetPixels32, so the rise checked next is due to Apply alone.
  auto revision = texture.Revision();
  texture.Apply();
  EXPECT_GT(texture.Revision(), revision);

  // Five pixels for a texture of six are refused, and x = 3 is the first column outside a width of
  // 3. A side must be from 1 to MaxSide.
  EXPECT_THROW(texture.SetPixels32(std::vector<Color32>(5)), std::logic_error);
  EXPECT_THROW(texture.SetPixel(3, 0, {}), std::logic_error);
  EXPECT_THROW(Texture2D(0, 4), std::logic_error);
  EXPECT_THROW(Texture2D(Texture2D::MaxSide + 1, 1), std::logic_error);
}

TEST(Shaders, BuiltInNamesAreFoundAndAnUnknownNameIsNull) {
  for (const char* name : {Shader::SpriteDefault, Shader::UiDefault, Shader::MeshUnlit, Shader::MeshLit}) {
    auto shader = Shader::Find(name);
    ASSERT_TRUE(shader) << name;
    EXPECT_EQ(shader->Name(), name);
  }
  EXPECT_TRUE(Shader::Find("Sprites/Default")->Blended());
  EXPECT_TRUE(Shader::Find(Shader::MeshLit)->Lit());
  // An unknown name is reported by a null result; the error is raised only when a Material is
  // built from it.
  EXPECT_EQ(Shader::Find("Sprites/Missing"), nullptr);
  EXPECT_THROW(Material(Shader::Find("Sprites/Missing")), std::logic_error);
}

class FixedCapture : public ScreenCapture {
 public:
  // Gives a 4 x 2 texture, or a failure once fail is set, so one object plays both kinds of host.
  Result<std::shared_ptr<Texture2D>> Capture() override {
    if (fail) return Failure{"gl", "no frame drawn yet"};
    return std::make_shared<Texture2D>(4, 2);
  }
  bool fail = false;
};

TEST(HostHooks, CaptureAndJpegFailAsValuesWithoutAHostAndPassTheHostsResultOn) {
  // These first calls rely on no capture being registered, so they come before SetScreenCapture.
  auto missing = Screenshot::CaptureAsTexture();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.Error().where, "Screenshot");
  Texture2D texture(2, 2);
  auto notEncoded = ImageConversion::EncodeToJpeg(texture, 92);
  ASSERT_FALSE(notEncoded);
  EXPECT_EQ(notEncoded.Error().where, "ImageConversion.EncodeToJpeg");
  // A quality of 0 is the caller's mistake and throws, even with no encoder present, whereas the
  // missing encoder above came back as a value. The cast discards the result explicitly.
  EXPECT_THROW((void)ImageConversion::EncodeToJpeg(texture, 0), std::logic_error);

  FixedCapture capture;
  SetScreenCapture(&capture);
  auto shot = Screenshot::CaptureAsTexture();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot.Value()->Width(), 4);
  capture.fail = true;
  auto failed = Screenshot::CaptureAsTexture();
  ASSERT_FALSE(failed);
  // The caller's name is put in front of the host's own place and message, so the text shows both.
  EXPECT_EQ(failed.Error().Text(), "Screenshot: gl: no frame drawn yet");
  // The hook is given the address of a local object, so it is cleared while that object still
  // exists; later tests then start without a host.
  SetScreenCapture(nullptr);
}

}  // namespace
