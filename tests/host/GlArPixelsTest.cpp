// The AR scene's visual aids and the AR photo as they come out of the off-screen renderer: a phone
// held 0.8 m above a floor, looking straight down, with the aim ring at the screen centre and a
// box model beside it on its contact shadow. Every expected pixel is worked out from the geometry
// below, not through the camera's own projection, so a fault shared by the renderer and the
// camera maths still shows.

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "arscene/BlobShadow.h"
#include "arscene/Reticle.h"
#include "host/android/AndroidEmulation.h"
#include "host/gl/GlRenderer.h"
#include "host/gl/ScopedCaptureHooks.h"
#include "host/gl/TurboJpegEncoder.h"
#include "host/trace/Trace.h"
#include "overlay/ArPhoto.h"
#include "platform/java.h"
#include "platform/physics.h"
#include "tests/host/GlRendererFixture.h"
#include "tests/host/GlTestScene.h"

using namespace Tervane;
using namespace Tervane::GlTest;
using Host::GlRenderer;

namespace {

namespace fs = std::filesystem;

// The view. Straight down (Euler 90° about x): screen right is world +x, screen up world +z.
// A floor point at height y lies k(y) = (H / 2) / ((CameraY − y) · tan 30°) pixels per metre
// from the screen centre (W / 2, H / 2).
constexpr int W = 240, H = 180;
constexpr float CameraY = 0.8f;
float PixelsPerMetre(float y) { return (H / 2.0f) / ((CameraY - y) * std::tan(glm::radians(30.0f))); }
// The world point on the plane at height y seen at the centre of pixel (px, py).
glm::vec2 FloorPointAt(int px, int py, float y) {
  const float k = PixelsPerMetre(y);
  return {(px + 0.5f - W / 2.0f) / k, (py + 0.5f - H / 2.0f) / k};
}

// The floor: 1.2 m × 0.5 m, x in [−0.6, 0.6], z in [−0.2, 0.3]: the background shows below and
// above it (screen rows under 51 and over 148), and differently, so a flipped picture shows.
const Color FloorColor{0.9f, 0.85f, 0.7f, 1};
const Color Background{0.1f, 0.2f, 0.5f, 1};
// The ring, white as on a detected floor, 4 mm above it and right under the camera.
constexpr float RingY = 0.004f;
const Color RingTint{1, 1, 1, 0.9f};
// The model: its origin on the floor at x = 0.35; a box 0.3 × 0.2 × 0.3 standing on it, lit
// from straight above. Its shadow is 0.375 m square (the footprint and a quarter), 3 mm up.
constexpr float ModelX = 0.35f;
const glm::vec3 BoxSize{0.3f, 0.2f, 0.3f};
const glm::vec3 BoxColor{0.5f, 0.3f, 0.2f};
constexpr float ShadowHalf = 0.15f * 1.25f, ShadowY = 0.003f;
// An overlay image over bare floor, at the lower left.
const Rect UiImage{30, 60, 24, 24};
const Color UiColor{1, 0, 1, 1};

Color32 Mix(Color over, float alpha, Color under) {
  return Bytes(over.r * alpha + under.r * (1 - alpha), over.g * alpha + under.g * (1 - alpha),
               over.b * alpha + under.b * (1 - alpha));
}
Color32 Rgb(Color c) { return Bytes(c.r, c.g, c.b); }

// The shadow's opacity r of the way from its centre to the middle of an edge: the texture's
// alpha 0.65 (1 − s) with s = 3r² − 2r³, times the material's 0.55.
float ShadowOpacity(float r) {
  r = std::min(r, 1.0f);
  const float s = 3 * r * r - 2 * r * r * r;
  return 0.65f * (1 - s) * 0.55f;
}

struct ArScene {
  Ref<Camera> camera;
  Ref<Object> ring;
  Ref<Object> model;
  Ref<Canvas> canvas;
};

ArScene BuildArScene() {
  ArScene scene;
  RenderSettings::SetAmbientMode(AmbientMode::Flat);
  RenderSettings::SetAmbientLight({0.2f, 0.2f, 0.2f, 1});
  scene.camera = MakeCamera({0, CameraY, 0}, Euler(90, 0, 0), 60);
  scene.camera->backgroundColor = Background;
  auto light = Object::Create("Light");
  light->GetTransform().SetRotation(Euler(90, 0, 0));  // shining straight down
  light->AddComponent<DirectionalLight>()->intensity = 1;

  MakeQuad({0, 0, 0.05f}, MakeMaterial(Shader::MeshUnlit, FloorColor), {1.2f, 0.5f, 1}, Euler(90, 0, 0));

  std::shared_ptr<Material> ringMaterial;
  scene.ring = AR::Reticle::Create(ringMaterial);
  scene.ring->GetTransform().SetPosition({0, RingY, 0});
  scene.ring->GetTransform().SetRotation(Euler(90, 0, 0));
  ringMaterial->color = RingTint;

  // Built like a loaded model: a root at its base, the mesh a child, the bounds in the root's frame.
  scene.model = Object::Create("Model");
  scene.model->GetTransform().SetPosition({ModelX, 0, 0});
  auto box = MakeCube({0, 0, 0}, MakeMaterial(Shader::MeshLit, {BoxColor.x, BoxColor.y, BoxColor.z, 1}));
  box->SetParent(scene.model, false);
  box->GetTransform().SetLocalPosition({0, BoxSize.y / 2, 0});
  box->GetTransform().SetLocalScale(BoxSize);
  Bounds bounds;
  bounds.center = {0, BoxSize.y / 2, 0};
  bounds.extents = BoxSize / 2.0f;
  AR::BlobShadow::Add(scene.model, bounds);

  scene.canvas = MakeCanvas();
  MakeRect(scene.canvas->GameObject().Self(), "PhotoButton", UiImage)->GameObject().AddComponent<Image>()->color =
      UiColor;
  return scene;
}

// Pixels of the picture, each with where it comes from.
struct Spot {
  const char* name;
  int x, y;
};
const Spot RingCentre{"the ring's centre dot", W / 2, H / 2};
const Spot BareFloor{"bare floor far from everything", 42, 119};
const Spot BelowFloor{"background below the floor", W / 2, 45};
const Spot AboveFloor{"floor above the ring, towards the far edge", W / 2, 140};
const Spot UnderUi{"floor under the overlay image", 42, 71};

class GlArPixelsTest : public OffscreenRendererTest {
 protected:
  void SetUp() override {
    OffscreenRendererTest::SetUp();
    if (IsSkipped()) return;
    RenderSettings::Reset();
    renderer_->SetCameraImageSource(nullptr);
  }
  void TearDown() override { RenderSettings::Reset(); }

};

TEST_F(GlArPixelsTest, RingShadowModelAndBackgroundLandWhereTheGeometrySays) {
  World world({.draw = [] { ASSERT_TRUE(renderer_->Draw()); }});
  world.SetScreen(SmallScreen(W, H));
  BuildArScene();
  world.RunFrame({});
  auto captured = renderer_->Capture();
  ASSERT_TRUE(captured) << captured.Error().Text();
  const Texture2D& frame = *captured.Value();
  auto at = [&](Spot s) { return frame.GetPixel(s.x, s.y); };

  // The centre dot is opaque out to 0.07 of the ring's half size (1.1 cm, about 2 pixels here):
  // the screen centre is the ring's white at 0.9 over the floor.
  EXPECT_TRUE(Near(at(RingCentre), Mix({1, 1, 1, 1}, RingTint.a, FloorColor), 3)) << RingCentre.name;

  // The ring itself, 0.82 of the half size (13.1 cm) from the centre in all four directions:
  // 25.5 pixels there, so 0.81 of the half size, where the ring's alpha is still above 0.85.
  // Halfway in, between dot and ring, the texture is clear and the floor shows unchanged.
  const float ringPixels = 0.82f * 0.16f * PixelsPerMetre(RingY);
  ASSERT_NEAR(ringPixels, 25.7f, 0.1f);
  const Color32 floor = Rgb(FloorColor);
  for (auto [dx, dy] : {std::pair{25, 0}, {-26, 0}, {0, 25}, {0, -26}}) {
    SCOPED_TRACE(testing::Message() << "ring at offset " << dx << ", " << dy);
    const Color32 ring = frame.GetPixel(W / 2 + dx, H / 2 + dy);
    EXPECT_GE(ring.b, floor.b + 0.7f * (255 - floor.b)) << Text(ring);
    EXPECT_TRUE(Near(frame.GetPixel(W / 2 + dx / 2, H / 2 + dy / 2), floor)) << "inside the ring";
  }

  // The box's top, 0.6 m from the camera, centred 0.35 m right: colour × (ambient 0.2 + 1).
  const int topX = static_cast<int>(W / 2.0f + ModelX * PixelsPerMetre(BoxSize.y));
  EXPECT_TRUE(Near(frame.GetPixel(topX, H / 2), Bytes(BoxColor.x * 1.2f, BoxColor.y * 1.2f, BoxColor.z * 1.2f)));
  // Its side towards the screen centre (pixels 159 to 172 of the centre row) faces away from the
  // light: ambient only.
  EXPECT_TRUE(Near(frame.GetPixel(165, H / 2), Bytes(BoxColor.x * 0.2f, BoxColor.y * 0.2f, BoxColor.z * 0.2f)));

  // Seen from above, the box hides its shadow but for a rim: the floor between the shadow's edge
  // (0.1625 m) and the box's base (0.2 m). Pixel 158 of the centre row is the last one before the
  // box's side, at 0.82 of the shadow's half size: darkened by ShadowOpacity there.
  const int rimX = 158;
  const float baseX = W / 2.0f + (ModelX - BoxSize.x / 2) * PixelsPerMetre(0);
  ASSERT_LT(rimX + 0.5f, baseX);
  const float r = (ModelX - FloorPointAt(rimX, H / 2, ShadowY).x) / ShadowHalf;
  ASSERT_GT(r, 0.8f);
  ASSERT_LT(r, 0.83f);
  const Color32 rim = frame.GetPixel(rimX, H / 2);
  EXPECT_TRUE(Near(rim, Mix({0, 0, 0, 1}, ShadowOpacity(r), FloorColor), 2)) << "r = " << r;
  EXPECT_LE(rim.r + 4, at(BareFloor).r) << "the rim is darker than the bare floor: " << Text(rim);
  EXPECT_TRUE(Near(at(BareFloor), floor)) << BareFloor.name;

  // Nothing drawn: the camera's background, on both sides of the floor.
  EXPECT_TRUE(Near(at(BelowFloor), Rgb(Background))) << BelowFloor.name;
  EXPECT_TRUE(Near(frame.GetPixel(5, H - 5), Rgb(Background))) << "top-left corner";
  EXPECT_TRUE(Near(at(AboveFloor), floor)) << AboveFloor.name;

  // The overlay is drawn over the scene on an ordinary frame.
  EXPECT_TRUE(Near(at(UnderUi), Rgb(UiColor))) << UnderUi.name;
}

// The emulation as the process's Java VM for the guard's lifetime, even when a check gives up.
struct CurrentVm {
  explicit CurrentVm(Java::Vm* vm) { Java::SetCurrentVm(vm); }
  ~CurrentVm() { Java::SetCurrentVm(nullptr); }
  CurrentVm(const CurrentVm&) = delete;
  CurrentVm& operator=(const CurrentVm&) = delete;
};

// Hosts the photo routine, as the AR mode controller does.
class PhotoButton final : public Component {};

struct Jpeg {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // rows from the top
  std::string failure;

  // A pixel by screen coordinates (origin bottom-left).
  Color32 At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2], 255};
  }
};

Jpeg Decode(const std::string& bytes) {
  Jpeg out;
  tjhandle decoder = tjInitDecompress();
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(decoder, data, bytes.size(), &out.width, &out.height, &subsampling, &colorspace) != 0) {
    out.failure = tjGetErrorStr2(decoder);
  } else {
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    if (tjDecompress2(decoder, data, bytes.size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB, 0) != 0)
      out.failure = tjGetErrorStr2(decoder);
  }
  tjDestroy(decoder);
  return out;
}

TEST_F(GlArPixelsTest, ThePhotoIsTheSceneWithoutTheOverlayStoredAsAJpegOfTheScreen) {
  const fs::path storage = fs::temp_directory_path() / ("tervane-arpixels-" + std::to_string(::getpid()));
  fs::remove_all(storage);
  Host::MemoryTrace trace;
  auto android = std::make_unique<Host::Android::AndroidEmulation>(storage, trace);
  auto vm = std::make_unique<CurrentVm>(android.get());
  Host::TurboJpegEncoder jpeg;
  Host::ScopedCaptureHooks hooks(renderer_, &jpeg);
  {
    World world({.localNow = [] { return LocalDateTime{2025, 1, 31, 15, 45, 2}; },
                 .draw = [] { ASSERT_TRUE(renderer_->Draw()); }});
    world.SetScreen(SmallScreen(W, H));
    std::vector<std::string> errors;
    world.AddLogSink([&](LogLevel level, std::string_view text) {
      if (level == LogLevel::Error) errors.emplace_back(text);
    });
    ArScene scene = BuildArScene();
    auto button = Object::Create("Toolbar")->AddComponent<PhotoButton>();
    world.RunFrame({});
    auto before = renderer_->Capture();
    ASSERT_TRUE(before);
    ASSERT_TRUE(Near(before.Value()->GetPixel(UnderUi.x, UnderUi.y), Rgb(UiColor)));

    button->StartRoutine(AR::ArPhoto::Capture(scene.canvas, "Chez moi"));
    world.RunFrame({});
    android->DrainUiThread();
    EXPECT_TRUE(scene.canvas->Enabled()) << "the overlay draws again after the photo";
    EXPECT_TRUE(errors.empty()) << errors.front();
    world.RunFrame({});
    auto after = renderer_->Capture();
    ASSERT_TRUE(after);
    EXPECT_TRUE(Near(after.Value()->GetPixel(UnderUi.x, UnderUi.y), Rgb(UiColor))) << "overlay back on the next frame";
  }
  EXPECT_EQ(android->LiveHandles(), 0u);
  EXPECT_TRUE(trace.EventsOf("toast").empty());
  vm.reset();
  android.reset();

  const fs::path file = storage / "Pictures/Lunavo/lunavo-chez-moi-20250131-154502.jpg";
  ASSERT_TRUE(fs::exists(file)) << "gallery events: " << trace.EventsOf("gallery").size();
  std::string bytes(fs::file_size(file), '\0');
  {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
    std::fclose(in);
  }
  fs::remove_all(storage);
  const Jpeg photo = Decode(bytes);
  ASSERT_TRUE(photo.failure.empty()) << photo.failure;
  ASSERT_EQ(photo.width, W);
  ASSERT_EQ(photo.height, H);

  // Where the overlay image is on screen, the photo has the floor under it; the rest is the
  // scene the right way up. JPEG at quality 92 keeps flat areas within a few levels.
  constexpr int Lossy = 8;
  EXPECT_TRUE(Near(photo.At(UnderUi.x, UnderUi.y), Rgb(FloorColor), Lossy)) << "no overlay in the photo";
  for (int y = static_cast<int>(UiImage.y); y < UiImage.y + UiImage.height; y += 3)
    for (int x = static_cast<int>(UiImage.x); x < UiImage.x + UiImage.width; x += 3)
      ASSERT_TRUE(Near(photo.At(x, y), Rgb(FloorColor), Lossy)) << "overlay pixel " << x << ", " << y;
  EXPECT_TRUE(Near(photo.At(BelowFloor.x, BelowFloor.y), Rgb(Background), Lossy)) << BelowFloor.name;
  EXPECT_TRUE(Near(photo.At(AboveFloor.x, AboveFloor.y), Rgb(FloorColor), Lossy)) << AboveFloor.name;
  EXPECT_TRUE(Near(photo.At(BareFloor.x, BareFloor.y), Rgb(FloorColor), Lossy)) << BareFloor.name;
}

}  // namespace
