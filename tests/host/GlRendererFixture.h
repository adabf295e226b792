#pragma once
// The off-screen renderer shared by a suite of the renderer's tests (made once per suite), a
// camera image source of one flat colour, and frame capture.

#include <gtest/gtest.h>

#include <string>

#include "host/gl/GlRenderer.h"
#include "platform/ar.h"
#include "tests/host/GlTestScene.h"

namespace Tervane::GlTest {

using Host::GlRenderer;

// A wall of one colour at z = 10 across the whole view of a camera at the origin, or a
// triangle given in clip space through the source's own matrix.
class FlatRoom final : public Host::CameraImageSource {
 public:
  Color color{0.9f, 0.1f, 0.1f, 1};
  bool hasImage = true;
  bool ownClipSpace = false;  // left half of the screen only, through an identity matrix
  float wallZ = 10;
  int calls = 0;
  Host::CameraImageView lastView;

  bool FillCameraImage(const Host::CameraImageView& view, Host::CameraImage& image) override {
    ++calls;
    lastView = view;
    if (!hasImage) return false;
    const float s = ownClipSpace ? 1.0f : 100.0f;
    const float right = ownClipSpace ? 0.0f : s;
    for (glm::vec3 p : {glm::vec3(-s, -s, wallZ), glm::vec3(right, -s, wallZ), glm::vec3(right, s, wallZ),
                        glm::vec3(-s, s, wallZ)})
      image.vertices.push_back({ownClipSpace ? glm::vec3(p.x, p.y, 0) : p, color});
    image.indices = {0, 1, 2, 0, 2, 3};
    if (ownClipSpace) image.viewProjection = glm::mat4(1.0f);
    return true;
  }
};

// One off-screen renderer for a suite's tests, made when the suite starts and released when it
// ends; each test skips where this machine has none (a derived SetUp calls this one first and
// returns when IsSkipped()).
class OffscreenRendererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = GlRenderer::Create();
    if (made) {
      renderer_ = made.Value().release();
    } else {
      failure_ = made.Error().Text();
    }
  }
  static void TearDownTestSuite() {
    delete renderer_;
    renderer_ = nullptr;
  }
  void SetUp() override {
    if (!renderer_) GTEST_SKIP() << "no off-screen OpenGL ES 3 here: " << failure_;
  }

  static inline GlRenderer* renderer_ = nullptr;
  static inline std::string failure_;
};

class GlRendererTest : public OffscreenRendererTest {
 protected:
  void SetUp() override {
    OffscreenRendererTest::SetUp();
    if (IsSkipped()) return;
    world.SetScreen(SmallScreen());
    RenderSettings::Reset();
    renderer_->SetCameraImageSource(nullptr);
  }
  void TearDown() override {
    if (renderer_) renderer_->SetCameraImageSource(nullptr);
  }

  // Draws a frame and reads it back.
  static std::shared_ptr<Texture2D> Frame() {
    auto drawn = renderer_->Draw();
    EXPECT_TRUE(drawn) << drawn.Error().Text();
    auto captured = renderer_->Capture();
    EXPECT_TRUE(captured) << captured.Error().Text();
    return captured ? captured.Value() : std::make_shared<Texture2D>(1, 1);
  }

  static Color32 PixelAt(const Texture2D& frame, glm::vec2 p) {
    return frame.GetPixel(static_cast<int>(p.x), static_cast<int>(p.y));
  }

  World world;
};

}  // namespace Tervane::GlTest
