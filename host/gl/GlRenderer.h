#pragma once
// The renderer of this machine: OpenGL ES 3.0 through EGL, off-screen into a framebuffer of the
// screen's size (llvmpipe when there is no GPU). Each frame it draws the main camera's view —
// the camera image when the camera carries an AR camera background, then the meshes — and
// then every drawing canvas, and keeps the picture for screen capture.
//
//   auto made = Host::GlRenderer::Create();               // Result<std::unique_ptr<GlRenderer>>
//   if (!made) Engine::Log::Warning("renderer: " + made.Error().Text());
//   Host::GlRenderer& renderer = *made.Value();
//   renderer.SetCameraImageSource(&roomImage);            // optional (CameraImageSource.h)
//   Host::TurboJpegEncoder jpeg;
//   Host::ScopedCaptureHooks hooks(&renderer, &jpeg);     // Screenshot / EncodeToJpeg now work
//   Engine::World world({.draw = [&] { renderer.Draw(); }});
//   world.RunFrame({});                                   // drawn during the frame's drawing phase
//   auto png = Host::WritePng(*renderer.Capture().Value(), dir / "shot.png");
//
// Conventions: world and camera space as the engine's (x right, y up, z forward, seen by the
// camera); screen pixels with the origin bottom-left. The frame is drawn through
// Camera::ViewMatrix() and ProjectionMatrix(), the same that give ScreenPointToRay its rays.
// Lit meshes get the material colour × texture × (ambient + Σ light colour × intensity ×
// max(0, n·−direction)); the ambient is RenderSettings::AmbientLight() when the mode is Flat,
// else options.environmentAmbient. Mesh/Standard materials are drawn as GlStandardProgram.h
// says, with the room's environment once captured. The frame is multisampled and resolved. Shadows are not cast. Labels are drawn in one face
// (options.fontPath) whatever their family; the renderer installs that face's metrics as the
// toolkit's text measure while it lives, so layout and drawing agree.
//
// Threads and lifetime: one thread, the main thread, which creates, uses and destroys it; its
// context is made current by each call. Draw and Capture act on the current World.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/gl/CameraImageSource.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace Tervane::Host {

struct GlRendererOptions {
  // The frame where nothing is drawn when there is no main camera (with one: its
  // backgroundColor). Alpha is ignored: the screen is opaque.
  Engine::Color clearColor{0.5f, 0.5f, 0.5f, 1};
  Engine::Color environmentAmbient{0.2f, 0.2f, 0.2f, 1};
  std::filesystem::path fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  int glyphAtlasSide = 1024;  // pixels; a full atlas is started over mid-frame, so small only costs time
  bool installTextMeasure = true;
  // Multisampling of the frame (clamped to what the driver offers; 1: none).
  int samples = 4;
  // Image-based light from the camera image source's room (Mesh/Standard), captured on the
  // first frame that shows the camera image.
  bool environment = true;
  // The ambient intensity at which the environment lights as captured; the light estimate's
  // ambient scales it from there (1: the environment times the ambient intensity).
  float environmentAmbientReference = 1.0f;
};

struct GlFrameStats {
  int width = 0, height = 0;
  bool cameraImage = false;  // the camera image was drawn
  int sceneDraws = 0;        // mesh renderers drawn
  int uiDraws = 0;           // draw calls of the canvases
  int glyphAtlasClears = 0;  // since the renderer was made
};

class GlEnvironmentCapture;

class GlRenderer final : public Engine::ScreenCapture {
 public:
  // Fails (where "EglContext", "GlProgram", the font's path, ...) when no OpenGL ES 3 context
  // can be made off-screen, a shader does not build, or the font does not load.
  static Engine::Result<std::unique_ptr<GlRenderer>> Create(GlRendererOptions options = {});
  ~GlRenderer() override;
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Not owned; null removes it. Asked once per drawn frame that has a camera background, and
  // six times more for the environment the first time after each call.
  void SetCameraImageSource(CameraImageSource* source);
  // The captured environment, or null before one was captured.
  const GlEnvironmentCapture* Environment() const;

  // Draws one frame at Screen::Width() × Screen::Height() of the current world, remaking the
  // framebuffer when that size changed. Call it from the world's draw hook. Fails (where
  // "GlRenderer.Draw") for a screen size the driver cannot render, or a GL error.
  Engine::Result<bool> Draw();

  // Engine::ScreenCapture: the last drawn frame as a new texture of its size, rows bottom to
  // top, opaque. Fails before the first frame and after a Draw that failed.
  Engine::Result<std::shared_ptr<Engine::Texture2D>> Capture() override;
  // Engine::ScreenCapture: the last drawn frame as a JPEG file, the bytes encoder.Encode gives
  // for Capture's texture. With a TurboJpegEncoder the frame is read back in bands of
  // CaptureBandRows rows, top first, into one small buffer, each band encoded (RowEncoder) while
  // it is still in the cache; no texture of the frame is made. Fails like Capture (where
  // "GlRenderer.CaptureAsJpeg") or as the encoder does.
  Engine::Result<std::vector<std::uint8_t>> CaptureAsJpeg(Engine::JpegEncoder& encoder, int quality) override;
  // 64 rows of a 1080-pixel frame are 270 KiB: the band and the encoder's work stay in a
  // 512 KiB second-level cache.
  static constexpr int CaptureBandRows = 64;

  // The last drawn frame scaled to width × height, for showing it in a window: halved (a 2 × 2
  // box filter) while that stays at least as large, then filtered linearly to the size. Gives
  // RGBA rows from top to bottom (4 × width bytes each), opaque. Fails like Capture.
  Engine::Result<bool> ReadScaled(int width, int height, std::vector<std::uint8_t>& rgba);

  const GlFrameStats& LastFrame() const;
  std::shared_ptr<const Engine::TextMeasure> TextMeasure() const;
  // The EGL platform, GL version and renderer, for logs.
  const std::string& Description() const;

 private:
  struct Impl;
  explicit GlRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> _impl;
};

}  // namespace Tervane::Host
