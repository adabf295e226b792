// Mesh/Standard against the glTF 2.0 metallic-roughness model: each material feature on a
// small quad seen head-on, its centre pixel against the appendix's BRDF worked out here, then
// tone mapped (PBR Neutral) and sRGB-encoded as the renderer outputs it; alpha modes, sides,
// blending order with sprites, and the environment's light (a white surface in a uniform
// environment shows the environment's colour, whatever its metalness).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "tests/host/GlRendererFixture.h"

using namespace Tervane;
using namespace Tervane::GlTest;

namespace {

constexpr float Pi = 3.14159265358979f;

// Decodes one sRGB channel in 0..1: a straight line near black and a power curve above it. A byte
// of 188 is 0.737 and decodes to about 0.50.
float ToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
// The inverse of ToLinear. It clamps first, since light can exceed 1 and the power curve is only
// meant for 0..1.
float ToDisplay(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Tone maps a linear colour in two steps, an offset taken from all channels and then a compression
// of bright peaks. A grey of 0.5 only loses the offset and comes out as 0.46, because its peak is
// below 0.76.
glm::vec3 Neutral(glm::vec3 c) {
  const float start = 0.8f - 0.04f, desaturation = 0.15f;
  const float x = std::min({c.r, c.g, c.b});
  // The offset is a constant 0.04 once the smallest channel reaches 0.08. Below that the smallest
  // channel becomes 6.25 * x * x, which runs down to 0 and meets the constant part at 0.08 without
  // a jump.
  c -= x < 0.08f ? x - 6.25f * x * x : 0.04f;
  const float peak = std::max({c.r, c.g, c.b});
  if (peak < start) return c;
  // Peaks above 0.76 are squeezed towards 1 without reaching it: a peak of 1 becomes 1 - 0.0576 /
  // 0.48 = 0.88. At 0.76 the formula gives 0.76 back, so the curve has no step.
  const float d = 1.0f - start, newPeak = 1.0f - d * d / (peak + d - start);
  c *= newPeak / peak;
  // The more a peak was squeezed, the more the colour is mixed towards grey of the same peak. For
  // a peak of 1 the share is only about 0.018.
  const float g = 1.0f - 1.0f / (desaturation * (peak - newPeak) + 1.0f);
  return glm::mix(c, glm::vec3(newPeak), g);
}

Color32 Output(glm::vec3 linear) {
  const glm::vec3 t = Neutral(linear);
  return Bytes(ToDisplay(t.r), ToDisplay(t.g), ToDisplay(t.b));
}

// The appendix's BRDF for one light of radiance such that a white Lambert surface facing it
// shows `light`, plus the ambient light on the diffuse part.
glm::vec3 Shade(glm::vec3 base, float metallic, float roughness, glm::vec3 n, glm::vec3 l, glm::vec3 v, float light,
                float ambient = 0, float occlusion = 1) {
  // A metal has no diffuse part and reflects in its base colour, while a dielectric reflects 4
  // percent without tint. Values of `metallic` between 0 and 1 mix the two.
  const glm::vec3 diffuse = base * (1 - metallic), f0 = glm::mix(glm::vec3(0.04f), base, metallic);
  const float a = roughness * roughness, a2 = a * a;
  const glm::vec3 h = glm::normalize(l + v);
  const float nl = std::max(glm::dot(n, l), 0.0f), nv = std::abs(glm::dot(n, v)), nh = std::max(glm::dot(n, h), 0.0f),
              vh = std::max(glm::dot(v, h), 0.0f);
  // With light, camera and normal in line, `vh` is 1 and this is just `f0`. The reflection rises
  // towards white only at grazing angles.
  const glm::vec3 f = f0 + (1.0f - f0) * std::pow(1 - vh, 5.0f);
  const float dd = nh * nh * (a2 - 1) + 1, distribution = a2 / (Pi * dd * dd);
  // This term already contains the division by 4 * nl * nv, so it must not be applied again below.
  // Head-on it is 0.25 whatever the roughness.
  const float visibility = 0.5f / (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
  const glm::vec3 brdf = (1.0f - f) * diffuse / Pi + f * distribution * visibility;
  // The factor Pi cancels the one in the diffuse term, so a light of 1 is full brightness on a
  // matt white surface. Head-on, with roughness 1, a dielectric base of 0.8 gives 0.96 * 0.8 +
  // 0.04 * 0.25 = 0.778. Occlusion touches only the ambient term.
  return brdf * light * Pi * nl + diffuse * ambient * occlusion;
}

// One texel, so the result does not depend on texture coordinates or filtering. The colour space
// is set before Apply(), which is the point where texture changes reach the renderer.
std::shared_ptr<Texture2D> Solid(Color32 c, Texture2D::ColorSpace space) {
  auto t = std::make_shared<Texture2D>(1, 1);
  t->SetPixel(0, 0, c);
  t->colorSpace = space;
  t->Apply();
  return t;
}

// The engine's quad (facing -z, +u along +x) with its tangent, a colour and a second uv set.
std::shared_ptr<Mesh> QuadMesh(glm::vec4 color = glm::vec4(1), glm::vec2 uv2 = glm::vec2(0)) {
  MeshData data;
  data.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}};
  data.normals.assign(4, {0, 0, -1});
  data.uv = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // All four corners share one value, so the second uv set reads the same texel everywhere on the
  // quad, unlike the first set, which spans the whole texture.
  data.uv2.assign(4, uv2);
  data.tangents.assign(4, {1, 0, 0, 1});  // the bitangent cross(n, t) = -y: the file's v runs down
  data.colors.assign(4, color);
  data.indices = {0, 1, 3, 0, 3, 2};
  return std::make_shared<Mesh>(std::move(data));
}

// The default mesh is built anew for each call that leaves it out, so quads do not share a mesh.
Ref<Object> StandardQuad(glm::vec3 position, const StandardSurface& surface, std::shared_ptr<Mesh> mesh = QuadMesh(),
                         glm::quat rotation = glm::quat(1, 0, 0, 0)) {
  auto object = Object::Create("Standard");
  object->GetTransform().SetPosition(position);
  object->GetTransform().SetRotation(rotation);
  object->AddComponent<MeshFilter>()->mesh = std::move(mesh);
  auto material = std::make_shared<Material>(Shader::Find(Shader::MeshStandard));
  material->standard = surface;
  object->AddComponent<MeshRenderer>()->sharedMaterial = material;
  return object;
}

class GlStandardMaterialTest : public GlRendererTest {
 protected:
  // Camera at (0, 0, -3) facing +z, a light coming from `toLight` (by default straight onto the
  // quad's front).
  void Scene(float intensity, Color ambient = {0, 0, 0, 1}, glm::vec3 toLight = {0, 0, -1}) {
    RenderSettings::SetAmbientMode(AmbientMode::Flat);
    RenderSettings::SetAmbientLight(ambient);
    // A red background makes a quad that was culled, discarded or never drawn stand out from the
    // expected colours.
    MakeCamera({0, 0, -3})->backgroundColor = {1, 0, 0, 1};
    // An intensity of 0 means no light object at all, leaving only the ambient light.
    if (intensity <= 0) return;
    auto light = Object::Create("Light");
    // `toLight` points from the surface to the light, whereas a directional light shines along its
    // forward axis, hence the minus sign.
    light->GetTransform().SetRotation(LookRotation(-toLight));
    light->AddComponent<DirectionalLight>()->intensity = intensity;
  }
};

const glm::vec3 Front(0, 0, -1);  // the quad's normal, the way to the camera and to the light

TEST_F(GlStandardMaterialTest, EachFeatureShadesAsTheMetallicRoughnessModel) {
  // `set` changes a default surface, so each row states only what it tests. An empty `mesh` means
  // the plain quad, and it is a function so that the mesh is made only when its case runs.
  // `expected` stays linear and goes through Output() at the comparison.
  struct Case {
    const char* name;
    std::function<void(StandardSurface&)> set;
    std::function<std::shared_ptr<Mesh>()> mesh;
    float ambient;
    glm::vec3 expected;  // linear, before the tone map
    glm::vec3 toLight = Front;
  };
  const glm::vec3 orange(0.8f, 0.4f, 0.2f);
  // An 8-bit channel cannot hold exactly one half: 128 / 255 is 0.502, which decodes as a normal
  // component of 0.004 and not 0. The expected normals carry this small tilt too.
  const float half = 128 / 255.0f;
  // The same decoding the shader has to do, from 0..1 to -1..1 and then to unit length: the bytes
  // 204, 128, 230 become about (0.6, 0, 0.8).
  const glm::vec3 tilted = glm::normalize(glm::vec3(204 / 255.0f * 2 - 1, half * 2 - 1, 230 / 255.0f * 2 - 1));
  // Tangent space to the quad's: +x along the tangent, +y along the bitangent (-y, the file's v).
  auto world = [&](glm::vec3 t) { return glm::normalize(t.x * glm::vec3(1, 0, 0) + t.y * glm::vec3(0, -1, 0) + t.z * Front); };
  const glm::vec3 tiltedWorld = world(tilted);
  const glm::vec3 up = glm::normalize(glm::vec3(half * 2 - 1, 204 / 255.0f * 2 - 1, 230 / 255.0f * 2 - 1));
  // The bitangent is -y, so a map leaning towards +v turns the surface downwards in the world, to
  // about (0, -0.6, -0.8).
  const glm::vec3 upWorld = world(up);
  const Case cases[] = {
      {"base colour factor, dielectric, rough", [&](StandardSurface& s) { s.baseColor = glm::vec4(orange, 1); s.metallic = 0; },
       nullptr, 0, Shade(orange, 0, 1, Front, Front, Front, 1)},
      {"metal", [&](StandardSurface& s) { s.baseColor = glm::vec4(orange, 1); s.metallic = 1; s.roughness = 0.5f; },
       nullptr, 0, Shade(orange, 1, 0.5f, Front, Front, Front, 1)},
      {"metallic-roughness texture read as data: roughness green, metalness blue",
       [&](StandardSurface& s) {
         s.baseColor = glm::vec4(orange, 1);
         // Roughness must arrive as 0.502. Decoded as sRGB it would be about 0.22 and the
         // highlight far brighter. The factors are left at their defaults, and the expected values
         // rely on those being 1.
         s.metallicRoughnessTexture.texture = Solid({0, 128, 255, 255}, Texture2D::ColorSpace::Linear);
       },
       nullptr, 0, Shade(orange, 1, half, Front, Front, Front, 1)},
      {"base colour texture decoded from sRGB",
       [&](StandardSurface& s) {
         s.metallic = 0;
         s.baseColorTexture.texture = Solid({188, 100, 50, 255}, Texture2D::ColorSpace::Srgb);
       },
       nullptr, 0,
       Shade({ToLinear(188 / 255.0f), ToLinear(100 / 255.0f), ToLinear(50 / 255.0f)}, 0, 1, Front, Front, Front, 1)},
      {"vertex colour multiplies the base colour", [&](StandardSurface& s) { s.baseColor = glm::vec4(orange, 1); s.metallic = 0; },
       [] { return QuadMesh({0.5f, 1, 1, 1}); }, 0, Shade(orange * glm::vec3(0.5f, 1, 1), 0, 1, Front, Front, Front, 1)},
      {"emissive factor and strength on black",
       [&](StandardSurface& s) { s.baseColor = {0, 0, 0, 1}; s.metallic = 0; s.emissive = glm::vec3(0.2f, 0.1f, 0) * 2.0f; },
       nullptr, 0, Shade({0, 0, 0}, 0, 1, Front, Front, Front, 1) + glm::vec3(0.4f, 0.2f, 0)},
      {"emissive texture decoded from sRGB",
       [&](StandardSurface& s) {
         // Black does not mean no light: a dielectric still reflects 0.04 * 0.25 = 0.01 here,
         // which is why the expected value adds Shade() of black to the emission.
         s.baseColor = {0, 0, 0, 1};
         s.metallic = 0;
         s.emissive = glm::vec3(1);
         s.emissiveTexture.texture = Solid({188, 0, 0, 255}, Texture2D::ColorSpace::Srgb);
       },
       nullptr, 0, Shade({0, 0, 0}, 0, 1, Front, Front, Front, 1) + glm::vec3(ToLinear(188 / 255.0f), 0, 0)},
      {"occlusion darkens the ambient light only",
       [&](StandardSurface& s) {
         s.baseColor = glm::vec4(orange, 1);
         s.metallic = 0;
         // Only the red channel is low, so reading occlusion from green or blue would leave the
         // surface undarkened. The ambient 0.5 is cut to about 0.25, while the direct light keeps
         // its full strength.
         s.occlusionTexture.texture = Solid({128, 255, 255, 255}, Texture2D::ColorSpace::Linear);
         s.occlusionStrength = 1;
       },
       nullptr, 0.5f, Shade(orange, 0, 1, Front, Front, Front, 1, 0.5f, half)},
      {"a flat normal map changes nothing",
       [&](StandardSurface& s) {
         s.baseColor = glm::vec4(orange, 1);
         s.metallic = 0;
         s.normalTexture.texture = Solid({128, 128, 255, 255}, Texture2D::ColorSpace::Linear);
       },
       nullptr, 0,
       Shade(orange, 0, 1, glm::normalize(glm::vec3(0, (half * 2 - 1) * -1, 0) + Front), Front, Front, 1)},
      // Lit from where the map turns the surface: the other way round would darken it.
      {"a normal map tilted along the tangent",
       [&](StandardSurface& s) {
         s.baseColor = glm::vec4(orange, 1);
         s.metallic = 0;
         s.normalTexture.texture = Solid({204, 128, 230, 255}, Texture2D::ColorSpace::Linear);
       },
       nullptr, 0, Shade(orange, 0, 1, tiltedWorld, tiltedWorld, Front, 1), tiltedWorld},
      {"a normal map tilted along the bitangent",
       [&](StandardSurface& s) {
         s.baseColor = glm::vec4(orange, 1);
         s.metallic = 0;
         s.normalTexture.texture = Solid({128, 204, 230, 255}, Texture2D::ColorSpace::Linear);
       },
       nullptr, 0, Shade(orange, 0, 1, upWorld, upWorld, Front, 1), upWorld},
      {"a normal map's scale", [&](StandardSurface& s) {
         s.baseColor = glm::vec4(orange, 1);
         s.metallic = 0;
         s.normalTexture.texture = Solid({204, 128, 230, 255}, Texture2D::ColorSpace::Linear);
         // Scale 0 flattens the map again. The light stays in the tilted direction, so the
         // expected value pairs the plain normal with slanting light, and a map still in force
         // would come out brighter.
         s.normalScale = 0;
       },
       nullptr, 0, Shade(orange, 0, 1, Front, tiltedWorld, Front, 1), tiltedWorld},
      {"unlit: the base colour alone",
       [&](StandardSurface& s) { s.baseColor = glm::vec4(orange, 1); s.unlit = true; }, nullptr, 0.5f, orange},
      {"a texture transform picks the quadrant it maps to",
       [&](StandardSurface& s) {
         s.metallic = 0;
         s.baseColorTexture.texture = Quadrants();  // green bottom-right
         // The matrix is given by columns, so the last one is the shift. The quad's centre (0.5,
         // 0.5) becomes (0.25 + 0.5, 0.25) = (0.75, 0.25), inside the green quadrant.
         s.baseColorTexture.uvTransform = glm::mat3(glm::vec3(0.5f, 0, 0), glm::vec3(0, 0.5f, 0), glm::vec3(0.5f, 0, 1));
       },
       nullptr, 0, Shade({0, 1, 0}, 0, 1, Front, Front, Front, 1)},
      {"a texture on the second uv set",
       [&](StandardSurface& s) {
         s.metallic = 0;
         s.baseColorTexture.texture = Quadrants();
         s.baseColorTexture.uvSet = 1;  // uv2 (0.25, 0.75): blue, top-left
       },
       [] { return QuadMesh(glm::vec4(1), {0.25f, 0.75f}); }, 0, Shade({0, 0, 1}, 0, 1, Front, Front, Front, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World caseWorld;
    caseWorld.SetScreen(SmallScreen());
    Scene(1, {c.ambient, c.ambient, c.ambient, 1}, c.toLight);
    StandardSurface surface;
    c.set(surface);
    StandardQuad({0, 0, 0}, surface, c.mesh ? c.mesh() : QuadMesh());
    auto frame = Frame();
    EXPECT_TRUE(Near(PixelAt(*frame, {32, 24}), Output(c.expected), 3));
  }
}

TEST_F(GlStandardMaterialTest, AlphaModesSidesAndBlendingOrder) {
  struct Case {
    const char* name;
    std::function<void()> build;
    Color32 expected;
  };
  const glm::vec3 red(1, 0, 0);  // the background
  // The surface's grey passes through the tone map and comes out at about 0.71. The background is
  // compared as plain red, because the camera's clear colour is not tone mapped.
  const Color32 grey = Output(glm::vec3(0.5f)), background = Bytes(1, 0, 0);
  auto unlitGrey = [](float alpha, AlphaMode mode) {
    StandardSurface s;
    s.baseColor = {0.5f, 0.5f, 0.5f, alpha};
    s.unlit = true;
    s.alphaMode = mode;
    return s;
  };
  // Blending works on output values: the grey is tone mapped and encoded first, and only then
  // mixed half and half with the red behind it, giving about (0.85, 0.35, 0.35). Mixing in linear
  // light would give another colour.
  const Color32 halfOver = [&] {
    const glm::vec3 t = Neutral(glm::vec3(0.5f));
    const glm::vec3 shown(ToDisplay(t.r), ToDisplay(t.g), ToDisplay(t.b));
    const glm::vec3 mixed = 0.5f * shown + 0.5f * red;
    return Bytes(mixed.r, mixed.g, mixed.b);
  }();
  // The two mask rows use 0.4 and 0.6, on either side of the default cutoff. Passing the cutoff
  // makes a pixel fully opaque, so the second row expects the plain grey and not a mixture.
  const Case cases[] = {
      {"opaque ignores alpha", [&] { StandardQuad({0, 0, 0}, unlitGrey(0.1f, AlphaMode::Opaque)); }, grey},
      {"mask below the cutoff vanishes", [&] { StandardQuad({0, 0, 0}, unlitGrey(0.4f, AlphaMode::Mask)); }, background},
      {"mask above the cutoff is drawn whole", [&] { StandardQuad({0, 0, 0}, unlitGrey(0.6f, AlphaMode::Mask)); }, grey},
      {"blend shows what is behind", [&] { StandardQuad({0, 0, 0}, unlitGrey(0.5f, AlphaMode::Blend)); }, halfOver},
      {"one-sided from behind is not drawn",
       [&] { StandardQuad({0, 0, 0}, unlitGrey(1, AlphaMode::Opaque), QuadMesh(), Euler(0, 180, 0)); }, background},
      {"double-sided from behind is drawn",
       [&] {
         StandardSurface s = unlitGrey(1, AlphaMode::Opaque);
         s.doubleSided = true;
         StandardQuad({0, 0, 0}, s, QuadMesh(), Euler(0, 180, 0));
       },
       grey},
      {"a blended surface behind a sprite is drawn first",
       [&] {
         // The nearer sprite is created first, so drawing in the order of creation would put the
         // grey on top. Sprites and blended standard surfaces have to be sorted together by
         // distance.
         MakeQuad({0, 0, -1}, MakeMaterial(Shader::SpriteDefault, {0, 0, 1, 0.5f}), glm::vec3(0.5f));
         StandardQuad({0, 0, 0}, unlitGrey(0.5f, AlphaMode::Blend));
       },
       [&] {
         const glm::vec3 t = Neutral(glm::vec3(0.5f));
         const glm::vec3 under = 0.5f * glm::vec3(ToDisplay(t.r), ToDisplay(t.g), ToDisplay(t.b)) + 0.5f * red;
         const glm::vec3 over = 0.5f * glm::vec3(0, 0, 1) + 0.5f * under;
         return Bytes(over.r, over.g, over.b);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World caseWorld;
    caseWorld.SetScreen(SmallScreen());
    // No light and black ambient are enough here, since the surfaces are unlit and the sprite
    // ignores light.
    Scene(0);
    c.build();
    auto frame = Frame();
    EXPECT_TRUE(Near(PixelAt(*frame, {32, 24}), c.expected, 3));
  }
}

// The furnace: a white surface that loses no energy, in a room of one colour all round, shows
// that colour, metal or not, rough or smooth, scaled by the ambient estimate.
TEST_F(GlStandardMaterialTest, AWhiteSurfaceInAUniformEnvironmentShowsTheEnvironment) {
  struct Case {
    const char* name;
    float metallic, roughness, ambient;
  };
  const Case cases[] = {
      {"rough dielectric", 0, 1, 1},
      {"rough metal", 1, 1, 1},
      {"smooth metal", 1, 0.05f, 1},
      {"half the ambient estimate", 0, 1, 0.5f},
  };
  const Color room{0.6f, 0.7f, 0.8f, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World caseWorld;
    caseWorld.SetScreen(SmallScreen());
    FlatRoom source;
    source.color = room;
    renderer_->SetCameraImageSource(&source);
    RenderSettings::SetAmbientMode(AmbientMode::Flat);
    RenderSettings::SetAmbientLight({c.ambient, c.ambient, c.ambient, 1});
    auto camera = MakeCamera({0, 0, -3});
    // The same colour as the room, so any direction the wall does not cover still adds nothing
    // different to the environment.
    camera->backgroundColor = room;
    camera->GameObject().AddComponent<Ar::ArCameraBackground>();
    // The base colour is left at its default, and the test relies on that being white.
    StandardSurface s;
    s.metallic = c.metallic;
    s.roughness = c.roughness;
    StandardQuad({0, 0, 0}, s);
    auto frame = Frame();
    // Makes sure an environment was really built from the source, so the colour below is not
    // merely a result of the flat ambient light.
    ASSERT_NE(renderer_->Environment(), nullptr);
    // The room's colour is a display value, so it is decoded before the ambient scale is applied.
    // Output() then tone maps it, so the surface does not repeat the room's bytes: a channel of
    // 0.6 is 0.32 in linear light and is shown at about 0.56.
    const glm::vec3 expected = glm::vec3(ToLinear(room.r), ToLinear(room.g), ToLinear(room.b)) * c.ambient;
    EXPECT_TRUE(Near(PixelAt(*frame, {32, 24}), Output(expected), 6));
    // The source ends with this pass of the loop, so the renderer has to let go of it first.
    renderer_->SetCameraImageSource(nullptr);
  }
}

}  // namespace
