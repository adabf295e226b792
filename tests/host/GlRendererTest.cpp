// The off-screen renderer against scenes whose pixels are certain: background and camera image,
// lighting, blending and draw order, culling, texture sampling, canvases and text, and capture.

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <optional>
#include <vector>

#include "host/gl/GlRenderer.h"
#include "host/gl/ScopedCaptureHooks.h"
#include "host/gl/TurboJpegEncoder.h"
#include "platform/ar.h"
#include "tests/host/GlRendererFixture.h"
#include "tests/host/GlTestScene.h"

using namespace Tervane;
using namespace Tervane::GlTest;
using Host::GlRenderer;

namespace {

// ---- background and camera image ---------------------------------------------------------------

TEST_F(GlRendererTest, BackgroundIsTheCameraImageOnlyForACameraThatDrawsIt) {
  // The four flags after `camera` build the scene, while `expected` is the colour of the whole
  // frame and `calls` counts how often the source was asked for an image. Checking the count as
  // well as the colour tells a source that was never asked from one that was asked and had nothing
  // to give.
  struct Case {
    const char* name;
    bool camera, background, backgroundEnabled, source, hasImage;
    Color32 expected;
    int calls;
  };
  // `cameraBg` repeats the numbers given to the camera's background below, and `room` repeats
  // FlatRoom's default colour, so a change to either has to be made in both places. `clear` is
  // what the renderer shows when there is no main camera.
  const Color32 cameraBg = Bytes(0.1f, 0.2f, 0.3f), clear = Bytes(0.5f, 0.5f, 0.5f), room = Bytes(0.9f, 0.1f, 0.1f);
  const Case cases[] = {
      {"no main camera: the neutral colour", false, false, false, true, true, clear, 0},
      {"camera without a camera background", true, false, false, true, true, cameraBg, 0},
      {"camera background, no source", true, true, true, false, true, cameraBg, 0},
      // The environment asks for its first face, then the frame for its picture.
      {"camera background, source without an image", true, true, true, true, false, cameraBg, 2},
      {"camera background disabled", true, true, false, true, true, cameraBg, 0},
      // Six faces of the environment, once, then the frame's picture.
      {"camera background with an image", true, true, true, true, true, room, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World caseWorld;
    caseWorld.SetScreen(SmallScreen());
    FlatRoom source;
    source.hasImage = c.hasImage;
    // The renderer gets a plain pointer to a source that lives for one pass of the loop. The next
    // case replaces it before drawing, and TearDown clears the last one.
    renderer_->SetCameraImageSource(c.source ? &source : nullptr);
    if (c.camera) {
      auto camera = MakeCamera({0, 0, 0});
      camera->backgroundColor = Color{0.1f, 0.2f, 0.3f, 1};
      if (c.background) camera->GameObject().AddComponent<Ar::ArCameraBackground>()->SetEnabled(c.backgroundEnabled);
    }
    auto frame = Frame();
    EXPECT_EQ(source.calls, c.calls);
    // Being asked is not enough: the source without an image is called twice, yet the frame must
    // report that no camera image was drawn.
    EXPECT_EQ(renderer_->LastFrame().cameraImage, c.calls > 0 && c.hasImage);
    // The two opposite corners and the centre of a 64 by 48 frame, so an image that covers only
    // part of the screen is noticed.
    for (glm::vec2 p : {glm::vec2(0, 0), glm::vec2(63, 47), glm::vec2(32, 24)}) EXPECT_TRUE(Near(PixelAt(*frame, p), c.expected));
  }
}

TEST_F(GlRendererTest, CameraImageIsDrawnThroughTheViewItIsGivenAndStaysBehindTheScene) {
  FlatRoom source;
  renderer_->SetCameraImageSource(&source);
  // The field of view is passed explicitly so that the view handed to the source can be checked
  // against it further down.
  auto camera = MakeCamera({0, 0, 0}, glm::quat(1, 0, 0, 0), 50);
  camera->backgroundColor = Color{0, 0, 0, 1};
  camera->GameObject().AddComponent<Ar::ArCameraBackground>();
  // The wall is nearer than the cube, yet the cube is seen: the image is a picture behind it.
  source.wallZ = 1;
  MakeCube({0, 0, 4}, MakeMaterial(Shader::MeshUnlit, {0, 0.5f, 1, 1}));

  auto frame = Frame();
  // `lastView` is overwritten by each call, so these lines look at the last request of the frame,
  // the one for its own picture. The environment's faces are asked for earlier.
  EXPECT_EQ(source.lastView.width, 64);
  EXPECT_EQ(source.lastView.height, 48);
  EXPECT_FLOAT_EQ(source.lastView.aspect, 64.0f / 48.0f);
  EXPECT_FLOAT_EQ(source.lastView.fieldOfViewY, 50);
  EXPECT_TRUE(Near(PixelAt(*frame, {32, 24}), Bytes(0, 0.5f, 1)));
  EXPECT_TRUE(Near(PixelAt(*frame, {2, 2}), Bytes(0.9f, 0.1f, 0.1f)));

  // A source may draw through its own matrix: here clip space, the left half of the screen.
  source.ownClipSpace = true;
  frame = Frame();
  // In this mode FlatRoom spans x from -1 to 0 in clip space, which is columns 0 to 31 of 64.
  // Column 2 shows the wall and column 60 the camera's black background. Row 40 keeps both points
  // away from the cube in the middle.
  EXPECT_TRUE(Near(PixelAt(*frame, {2, 40}), Bytes(0.9f, 0.1f, 0.1f)));
  EXPECT_TRUE(Near(PixelAt(*frame, {60, 40}), Bytes(0, 0, 0)));
}

// ---- view, lighting, culling ---------------------------------------------------------------------

TEST_F(GlRendererTest, ObjectsAppearWhereTheCameraPutsThemOnTheScreen) {
  // Rays and drawing must agree: a small quad put on the ray through a pixel, for a camera turned
  // and tilted, covers that pixel, and nothing is at the pixel mirrored about the centre.
  struct Case {
    // Pixel centres, hence the halves: the ray goes through the middle of the pixel, and PixelAt
    // then cuts 12.5 down to column 12, the same pixel.
    glm::vec2 pixel;
    float distance;
  };
  for (const Case& c : {Case{{12.5f, 9.5f}, 2}, Case{{50.5f, 38.5f}, 3}, Case{{20.5f, 40.5f}, 1.5f}}) {
    SCOPED_TRACE(testing::Message() << "pixel " << c.pixel.x << ", " << c.pixel.y);
    World caseWorld;
    caseWorld.SetScreen(SmallScreen());
    auto camera = MakeCamera({0.5f, 1.2f, -0.5f}, Euler(10, 30, 0));
    // The way from pixel to world goes through the camera's own ray, and the way back through the
    // renderer's drawing, so the two projections check each other.
    const glm::vec3 p = camera->ScreenPointToRay(c.pixel).GetPoint(c.distance);
    // Facing the camera so that it is not culled.
    MakeQuad(p, MakeMaterial(Shader::MeshUnlit, {1, 1, 0, 1}), glm::vec3(0.1f), camera->GetTransform().Rotation());
    auto frame = Frame();
    EXPECT_TRUE(Near(PixelAt(*frame, c.pixel), Bytes(1, 1, 0)));
    // Pixel (12.5, 9.5) mirrors to (51.5, 38.5). A picture turned upside down and left to right
    // would put the quad there.
    EXPECT_TRUE(Near(PixelAt(*frame, {64 - c.pixel.x, 48 - c.pixel.y}), Bytes(0, 0, 0)));
  }
}

TEST_F(GlRendererTest, LitCubeTakesTheLightAndTheAmbientColour) {
  struct Case {
    const char* name;
    glm::quat lightRotation;
    float intensity;
    Color lightColor;
    AmbientMode mode;
    const char* shader;
    Color32 expected;
  };
  const glm::vec3 base(0.8f, 0.4f, 0.2f);
  // Multiplies base colour and total light channel by channel, straight in output values with no
  // tone map or sRGB step. For a light of 1.2 the base (0.8, 0.4, 0.2) gives (0.96, 0.48, 0.24),
  // so no channel reaches 1 and clamping cannot hide an error.
  auto lit = [&](glm::vec3 light) { return Bytes(base.x * light.x, base.y * light.y, base.z * light.z); };
  // The expected light is the direct part plus 0.2 of ambient. Head-on this is 1 + 0.2 = 1.2, at
  // 60 degrees cos 60 + 0.2 = 0.7, and from behind 0.2 alone. The red light at half intensity adds
  // 0.5 to the red channel only, giving (0.7, 0.2, 0.2).
  const Case cases[] = {
      {"light straight onto the face", Euler(0, 0, 0), 1, {1, 1, 1, 1}, AmbientMode::Flat, Shader::MeshLit,
       lit(glm::vec3(1.2f))},
      {"light from behind: ambient only", Euler(0, 180, 0), 1, {1, 1, 1, 1}, AmbientMode::Flat, Shader::MeshLit,
       lit(glm::vec3(0.2f))},
      {"light at 60 degrees", Euler(60, 0, 0), 1, {1, 1, 1, 1}, AmbientMode::Flat, Shader::MeshLit,
       lit(glm::vec3(0.7f))},
      {"red light at half intensity", Euler(0, 0, 0), 0.5f, {1, 0, 0, 1}, AmbientMode::Flat, Shader::MeshLit,
       lit({0.7f, 0.2f, 0.2f})},
      {"environment ambient ignores the flat colour", Euler(0, 180, 0), 1, {1, 1, 1, 1}, AmbientMode::Environment,
       Shader::MeshLit, lit(glm::vec3(0.2f))},
      {"unlit ignores the light", Euler(0, 0, 0), 1, {1, 1, 1, 1}, AmbientMode::Flat, Shader::MeshUnlit,
       lit(glm::vec3(1.0f))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World caseWorld;
    caseWorld.SetScreen(SmallScreen());
    RenderSettings::SetAmbientMode(c.mode);
    // In the environment case the flat colour is set to white on purpose. If the renderer used it
    // anyway, the cube would show its full base colour and not the expected fifth of it.
    RenderSettings::SetAmbientLight(c.mode == AmbientMode::Flat ? Color{0.2f, 0.2f, 0.2f, 1} : Color{1, 1, 1, 1});
    MakeCamera({0, 0, -3});
    auto lightObject = Object::Create("Light");
    // The light shines along its object's forward axis, so with no rotation it travels towards +z
    // and meets the face that the camera at z = -3 sees.
    lightObject->GetTransform().SetRotation(c.lightRotation);
    auto light = lightObject->AddComponent<DirectionalLight>();
    light->intensity = c.intensity;
    light->color = c.lightColor;
    MakeCube({0, 0, 0}, MakeMaterial(c.shader, {base.x, base.y, base.z, 1}));
    auto frame = Frame();
    EXPECT_TRUE(Near(PixelAt(*frame, {32, 24}), c.expected));
    // Only this case's cube may be counted. Cubes from earlier cases went away with their own
    // World.
    EXPECT_EQ(renderer_->LastFrame().sceneDraws, 1);
  }
}

TEST_F(GlRendererTest, OneSidedShadersHideBackFacesAndMirroringKeepsFronts) {
  struct Case {
    const char* name;
    const char* shader;
    glm::quat rotation;
    glm::vec3 scale;
    bool seen;
  };
  // A scale of -1 on one axis reverses the winding of the triangles on screen. Without allowing
  // for that, the renderer would take the mirrored quad's front for its back and cull it.
  const Case cases[] = {
      {"lit quad from the front", Shader::MeshLit, Euler(0, 0, 0), glm::vec3(1), true},
      {"lit quad from behind", Shader::MeshLit, Euler(0, 180, 0), glm::vec3(1), false},
      {"unlit quad from behind", Shader::MeshUnlit, Euler(0, 180, 0), glm::vec3(1), false},
      {"sprite from behind (two-sided)", Shader::SpriteDefault, Euler(0, 180, 0), glm::vec3(1), true},
      {"mirrored lit quad from the front", Shader::MeshLit, Euler(0, 0, 0), glm::vec3(-1, 1, 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World caseWorld;
    caseWorld.SetScreen(SmallScreen());
    RenderSettings::SetAmbientMode(AmbientMode::Flat);
    // White ambient light and no directional light make a lit surface show exactly its own colour,
    // so the lit and unlit rows can share one expected value.
    RenderSettings::SetAmbientLight({1, 1, 1, 1});
    MakeCamera({0, 0, -2});
    MakeQuad({0, 0, 0}, MakeMaterial(c.shader, {0, 1, 0, 1}), c.scale, c.rotation);
    auto frame = Frame();
    EXPECT_TRUE(Near(PixelAt(*frame, {32, 24}), c.seen ? Bytes(0, 1, 0) : Bytes(0, 0, 0)));
  }
}

// ---- blending --------------------------------------------------------------------------------------

TEST_F(GlRendererTest, SpritesBlendOverTheSceneFarthestFirst) {
  RenderSettings::SetAmbientMode(AmbientMode::Flat);
  RenderSettings::SetAmbientLight({1, 1, 1, 1});
  MakeCamera({0, 0, -3});
  const glm::vec3 cube(0.8f, 0.4f, 0.2f);
  MakeCube({0, 0, 0}, MakeMaterial(Shader::MeshLit, {cube.x, cube.y, cube.z, 1}));
  // Created nearest first, so scene order alone would blend them the wrong way round.
  MakeQuad({0, 0, -2}, MakeMaterial(Shader::SpriteDefault, {1, 0, 0, 0.5f}), glm::vec3(0.2f));
  MakeQuad({0, 0, -1}, MakeMaterial(Shader::UiDefault, {0, 1, 0, 0.5f}), glm::vec3(0.6f));
  // Behind the cube: hidden by its depth.
  MakeQuad({0, 0, 2}, MakeMaterial(Shader::SpriteDefault, {0, 0, 1, 1}), glm::vec3(20));

  auto frame = Frame();
  // Worked through: green over the cube is (0.4, 0.7, 0.1), and red over that is (0.7, 0.35,
  // 0.05). Blending in the order of creation would give (0.45, 0.6, 0.05), far enough away for the
  // comparison to tell them apart.
  const glm::vec3 overCube = 0.5f * glm::vec3(0, 1, 0) + 0.5f * cube;
  const glm::vec3 both = 0.5f * glm::vec3(1, 0, 0) + 0.5f * overCube;
  EXPECT_TRUE(Near(PixelAt(*frame, {32, 24}), Bytes(both.x, both.y, both.z)));
  // Off the small red sprite, on the green one over the cube.
  const glm::vec3 ahead = Camera::Main()->WorldToScreenPoint({0.2f, 0.2f, -1});
  EXPECT_TRUE(Near(PixelAt(*frame, {ahead.x, ahead.y}), Bytes(overCube.x, overCube.y, overCube.z)));
  // Outside the cube the blue quad behind it shows, and the frame stays opaque.
  EXPECT_TRUE(Near(PixelAt(*frame, {1, 1}), Bytes(0, 0, 1)));
  // If alpha were blended with the same factors as colour, it would fall from 1 to 0.75 under the
  // green sprite and to 0.625 under the red one.
  EXPECT_EQ(PixelAt(*frame, {32, 24}).a, 255);
}

// ---- textures ----------------------------------------------------------------------------------------

TEST_F(GlRendererTest, TexturesAreSampledWithTheMaterialsScaleAndOffset) {
  struct Case {
    const char* name;
    glm::vec2 scale, offset;
    glm::vec2 local;  // point on the quad, x and y in -0.5..0.5
    Color32 expected;
    // Placed last with a default of white, so that rows which do not test the tint can leave it
    // out.
    Color tint{1, 1, 1, 1};
  };
  const Color32 red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  // The texture coordinate is (local + 0.5) * scale + offset, wrapped to one tile. For "scale 2,
  // second tile", 0.125 becomes 0.625, then 1.25, which wraps to 0.25: the red texel. For the
  // offset row, x becomes 0.125 + 0.5 = 0.625, in the right half, and y stays at 0.125, so green.
  const Case cases[] = {
      {"bottom-left texel", {1, 1}, {0, 0}, {-0.25f, -0.25f}, red},
      {"bottom-right texel", {1, 1}, {0, 0}, {0.25f, -0.25f}, green},
      {"top-left texel", {1, 1}, {0, 0}, {-0.25f, 0.25f}, blue},
      {"top-right texel", {1, 1}, {0, 0}, {0.25f, 0.25f}, white},
      {"scale 2 repeats the tile", {2, 2}, {0, 0}, {-0.125f, -0.375f}, green},
      {"scale 2, second tile", {2, 2}, {0, 0}, {0.125f, 0.125f}, red},
      {"offset half a tile", {1, 1}, {0.5f, 0}, {-0.375f, -0.375f}, green},
      {"colour multiplies the texel", {1, 1}, {0, 0}, {0.25f, 0.25f}, Bytes(0.5f, 0.25f, 1), {0.5f, 0.25f, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World caseWorld;
    caseWorld.SetScreen(SmallScreen());
    auto camera = MakeCamera({0, 0, -1});
    auto material = MakeMaterial(Shader::MeshUnlit, c.tint, Quadrants());
    material->mainTextureScale = c.scale;
    material->mainTextureOffset = c.offset;
    MakeQuad({0, 0, 0}, material);
    auto frame = Frame();
    // The quad sits unscaled and unrotated at the origin, so a point local to it is also a world
    // point and can be projected directly.
    const glm::vec3 p = camera->WorldToScreenPoint({c.local.x, c.local.y, 0});
    EXPECT_TRUE(Near(PixelAt(*frame, {p.x, p.y}), c.expected));
  }
}

TEST_F(GlRendererTest, TextureChangesShowAtApplyAndNotBefore) {
  auto camera = MakeCamera({0, 0, -1});
  auto texture = Quadrants();
  MakeQuad({0, 0, 0}, MakeMaterial(Shader::MeshUnlit, {1, 1, 1, 1}, texture));
  const glm::vec3 p = camera->WorldToScreenPoint({-0.25f, -0.25f, 0});
  // This first draw matters: it makes the renderer take up the texture before the change, so the
  // next check really looks at an old copy.
  EXPECT_TRUE(Near(PixelAt(*Frame(), {p.x, p.y}), {255, 0, 0, 255}));
  texture->SetPixel(0, 0, {255, 255, 0, 255});
  // The changed texel must stay invisible until Apply(). A renderer that read the pixels afresh
  // for each frame would show yellow here, and one that never looked again would fail the check
  // after Apply().
  EXPECT_TRUE(Near(PixelAt(*Frame(), {p.x, p.y}), {255, 0, 0, 255}));
  texture->Apply();
  EXPECT_TRUE(Near(PixelAt(*Frame(), {p.x, p.y}), {255, 255, 0, 255}));
}

// ---- canvases and text ---------------------------------------------------------------------------------

TEST_F(GlRendererTest, ImagesFillTheirScreenRectangleFromTheBottomLeft) {
  auto canvas = MakeCanvas();
  // The rectangle is x, y, width, height, so it covers columns 10 to 29 and rows 5 to 19. The
  // checks below take its first and last pixels and then one pixel beyond each of its four sides.
  auto plain = MakeRect(canvas->GameObject().Self(), "Plain", {10, 5, 20, 15});
  plain->GameObject().AddComponent<Image>()->color = Color{0, 1, 0, 1};
  auto textured = MakeRect(canvas->GameObject().Self(), "Textured", {40, 20, 20, 20});
  textured->GameObject().AddComponent<Image>()->texture = Quadrants();
  auto glass = MakeRect(canvas->GameObject().Self(), "Glass", {0, 40, 8, 8});
  glass->GameObject().AddComponent<Image>()->color = Color{1, 0, 0, 0.5f};

  auto frame = Frame();
  // This test makes no camera, so whatever the images leave free keeps the neutral grey.
  const Color32 green{0, 255, 0, 255}, grey = Bytes(0.5f, 0.5f, 0.5f);
  EXPECT_TRUE(Near(frame->GetPixel(10, 5), green));
  EXPECT_TRUE(Near(frame->GetPixel(29, 19), green));
  for (auto [x, y] : {std::pair{9, 5}, {30, 19}, {10, 4}, {29, 20}}) EXPECT_TRUE(Near(frame->GetPixel(x, y), grey)) << x << ", " << y;
  EXPECT_TRUE(Near(frame->GetPixel(45, 25), {255, 0, 0, 255}));
  EXPECT_TRUE(Near(frame->GetPixel(55, 25), {0, 255, 0, 255}));
  EXPECT_TRUE(Near(frame->GetPixel(45, 35), {0, 0, 255, 255}));
  EXPECT_TRUE(Near(frame->GetPixel(55, 35), {255, 255, 255, 255}));
  // Half red over the grey: 0.5 * 1 + 0.5 * 0.5 = 0.75 in red, and 0.5 * 0.5 = 0.25 in green and
  // blue.
  EXPECT_TRUE(Near(frame->GetPixel(4, 44), Bytes(0.75f, 0.25f, 0.25f)));
}

// The result of InkOf, which scans a whole frame of dark text on white paper. `right` stays -1
// when no dark pixel is found, so a check for a least width fails on a blank label.
struct Ink {
  int dark = 0;         // pixels darker than half
  int outside = 0;      // pixels off white outside the box
  int right = -1;       // rightmost dark column
};

Ink InkOf(const Texture2D& frame, Rect box) {
  Ink ink;
  for (int y = 0; y < frame.Height(); ++y)
    for (int x = 0; x < frame.Width(); ++x) {
      const Color32 c = frame.GetPixel(x, y);
      // Tests the middle of the pixel, so a box with whole-number edges never has a pixel lying on
      // its border.
      const bool inside = box.Contains({x + 0.5f, y + 0.5f});
      if (!inside && (c.r != 255 || c.g != 255 || c.b != 255)) ++ink.outside;
      // Red alone is enough to judge darkness because the text is black on white. Outside the box
      // the test is stricter, and the faintest smoothed edge counts as a stray pixel.
      if (inside && c.r < 128) {
        ++ink.dark;
        ink.right = std::max(ink.right, x);
      }
    }
  return ink;
}

TEST_F(GlRendererTest, LabelsDrawDarkGlyphsInsideTheirRectangleAsWideAsLaidOut) {
  // The width check at the end compares layout with drawing, which means something only if the UI
  // measures text with this very renderer's measure.
  ASSERT_EQ(&Ui::CurrentTextMeasure(), renderer_->TextMeasure().get());
  auto canvas = MakeCanvas();
  MakeRect(canvas->GameObject().Self(), "Paper", {0, 0, 64, 48})->GameObject().AddComponent<Image>();
  const Rect box{4, 6, 58, 36};
  auto label = MakeRect(canvas->GameObject().Self(), "Label", box)->GameObject().AddComponent<Label>();
  label->text = "MMMM";
  label->fontSize = 16;
  label->color = Color{0, 0, 0, 1};

  auto frame = Frame();
  const Ink ink = InkOf(*frame, box);
  EXPECT_GT(ink.dark, 40);
  EXPECT_EQ(ink.outside, 0);
  // The layout's width is the drawn width: the last M ends at its advance less a small bearing.
  const float width = Ui::MeasureWidth(Font::BuiltIn(), "MMMM", 16);
  EXPECT_GE(ink.right, static_cast<int>(box.x + width) - 4);
  EXPECT_LE(ink.right, static_cast<int>(box.x + width) + 1);
}

TEST_F(GlRendererTest, AFullGlyphAtlasStartsOverWithoutChangingThePicture) {
  Host::GlRendererOptions tiny;
  tiny.glyphAtlasSide = 24;  // two or three glyphs at a time
  // The second renderer must not replace the text measure that the shared one installed. With one
  // measure for both, the label is laid out the same way in both pictures.
  tiny.installTextMeasure = false;
  auto small = GlRenderer::Create(tiny);
  ASSERT_TRUE(small) << small.Error().Text();

  auto canvas = MakeCanvas();
  MakeRect(canvas->GameObject().Self(), "Paper", {0, 0, 64, 48})->GameObject().AddComponent<Image>();
  auto label = MakeRect(canvas->GameObject().Self(), "Label", {2, 2, 60, 44})->GameObject().AddComponent<Label>();
  // Twelve different visible characters, several times what the tiny atlas holds, so it has to
  // start over in the middle of this one label.
  label->text = "Poser ici\nà 2,5 m";
  label->fontSize = 13;
  label->color = Color{0.1f, 0.1f, 0.4f, 1};

  auto reference = Frame();
  ASSERT_TRUE(small.Value()->Draw());
  auto redrawn = small.Value()->Capture();
  ASSERT_TRUE(redrawn);
  // Without this check the comparison below could pass simply because the atlas never filled up.
  EXPECT_GT(small.Value()->LastFrame().glyphAtlasClears, 0);
  int different = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) different += !(reference->GetPixel(x, y) == redrawn.Value()->GetPixel(x, y));
  // The pixels are compared exactly, without the tolerance used elsewhere: both pictures come from
  // the same scene, so any difference would come from reusing the atlas.
  EXPECT_EQ(different, 0);
}

// ---- capture ------------------------------------------------------------------------------------------

// Takes a picture the way the photo does: canvas off, wait for the end of the frame, capture,
// canvas back on.
class PhotoProbe final : public Component {
 public:
  std::shared_ptr<Texture2D> picture;
  std::string failure;
  // Starts as true, so the test's check also fails if the routine never got as far as capturing.
  bool canvasDuringCapture = true;

  void Take(Ref<Canvas> canvas) { StartRoutine(Run(canvas)); }

 private:
  // The canvas is taken by value because a coroutine keeps its parameters across the wait. A
  // reference could outlive the caller's variable.
  Routine Run(Ref<Canvas> canvas) {
    const bool was = canvas->Enabled();
    canvas->SetEnabled(false);
    // The frame must be drawn after the canvas goes off and before the capture. Capturing without
    // this wait would return the previous picture, with the UI still in it.
    co_await Wait::EndOfFrame{};
    auto shot = Screenshot::CaptureAsTexture();
    canvasDuringCapture = canvas->Enabled();
    // Put back before the result is looked at, so that a failed capture also restores the canvas,
    // and to its earlier state rather than simply on.
    canvas->SetEnabled(was);
    if (shot)
      picture = shot.Value();
    else
      failure = shot.Error().Text();
  }
};

TEST_F(GlRendererTest, PhotoOfTheFrameWithItsCanvasOffHasNoUiAndEncodesAtScreenSize) {
  Host::TurboJpegEncoder jpeg;
  // Declared after the encoder it points to, so it is destroyed first and never holds a pointer to
  // a dead encoder.
  Host::ScopedCaptureHooks hooks(renderer_, &jpeg);
  // This World draws through the callback during RunFrame, which gives the probe a real end of
  // frame to wait for. The ASSERT inside the lambda leaves only the lambda, not the test.
  World app({.draw = [] { ASSERT_TRUE(renderer_->Draw()); }});
  app.SetScreen(SmallScreen());
  MakeCamera({0, 0, -3})->backgroundColor = Color{0, 0, 1, 1};
  auto canvas = MakeCanvas();
  MakeRect(canvas->GameObject().Self(), "Button", {8, 8, 16, 16})->GameObject().AddComponent<Image>()->color =
      Color{1, 1, 0, 1};
  auto probe = Object::Create("Probe")->AddComponent<PhotoProbe>();

  app.RunFrame({});
  auto withUi = renderer_->Capture();
  ASSERT_TRUE(withUi);
  // Shows that the button really covers this pixel, so that finding the blue background there in
  // the photo proves something.
  EXPECT_TRUE(Near(withUi.Value()->GetPixel(12, 12), {255, 255, 0, 255}));

  probe->Take(canvas);
  app.RunFrame({});
  ASSERT_TRUE(probe->picture) << probe->failure;
  EXPECT_FALSE(probe->canvasDuringCapture);
  EXPECT_TRUE(canvas->Enabled());
  EXPECT_EQ(probe->picture->Width(), 64);
  EXPECT_EQ(probe->picture->Height(), 48);
  EXPECT_TRUE(Near(probe->picture->GetPixel(12, 12), {0, 0, 255, 255}));

  app.RunFrame({});
  // One more frame is needed before the UI can be seen again, since switching the canvas on does
  // not alter a picture already drawn.
  EXPECT_TRUE(Near(renderer_->Capture().Value()->GetPixel(12, 12), {255, 255, 0, 255}));

  auto encoded = ImageConversion::EncodeToJpeg(*probe->picture, 92);
  ASSERT_TRUE(encoded) << encoded.Error().Text();
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // Only the header is read, which is enough to learn the size that was encoded. TurboJPEG returns
  // 0 on success.
  EXPECT_EQ(tjDecompressHeader3(decoder, encoded.Value().data(), encoded.Value().size(), &width, &height,
                                &subsampling, &colorspace),
            0);
  tjDestroy(decoder);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
}

TEST_F(GlRendererTest, FramebufferFollowsTheScreenSize) {
  MakeCamera({0, 0, -3})->backgroundColor = Color{1, 0, 0, 1};
  world.SetScreen(SmallScreen(32, 24));
  auto frame = Frame();
  EXPECT_EQ(frame->Width(), 32);
  EXPECT_EQ(frame->Height(), 24);
  // The last pixel of the new size. It would not hold the background if the viewport had kept
  // another size.
  EXPECT_TRUE(Near(frame->GetPixel(31, 23), {255, 0, 0, 255}));
  // Now narrower than tall and larger in both directions, so neither a buffer that only shrinks
  // nor swapped sides would pass.
  world.SetScreen(SmallScreen(48, 64));
  frame = Frame();
  EXPECT_EQ(frame->Width(), 48);
  EXPECT_EQ(frame->Height(), 64);
  EXPECT_TRUE(Near(frame->GetPixel(47, 63), {255, 0, 0, 255}));
}

TEST_F(GlRendererTest, CaptureFailsBeforeTheFirstFrameAndAfterAFailedOne) {
  Host::GlRendererOptions options;
  options.installTextMeasure = false;
  auto fresh = GlRenderer::Create(options);
  ASSERT_TRUE(fresh) << fresh.Error().Text();
  auto none = fresh.Value()->Capture();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.Error().where, "GlRenderer.Capture");

  // A frame that cannot be drawn does not hand out the previous picture as its own.
  ASSERT_TRUE(renderer_->Draw());
  // A picture must exist before the failing draw, otherwise the last check would only repeat the
  // case of a renderer that has never drawn.
  ASSERT_TRUE(renderer_->Capture());
  // A width of zero leaves nothing to draw into, which is how the test forces Draw() to fail.
  world.SetScreen(SmallScreen(0, 48));
  auto drawn = renderer_->Draw();
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.Error().where, "GlRenderer.Draw");
  EXPECT_FALSE(renderer_->Capture());
}

}  // namespace
