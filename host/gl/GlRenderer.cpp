/*
 * Draws the main camera's view and the UI into an offscreen framebuffer and reads that frame back
 * as a texture, a JPEG or a scaled image. Create collects the font, the context and the passes;
 * Draw then runs the camera image, the scene and the UI in that order and resolves multisampling
 * at the end. The drawn flag links drawing to reading: Draw clears it first and sets it on
 * success, and the three readers refuse to work without it. Draw and the readers make the context
 * current themselves, so another context may be used in between.
 */
#include "host/gl/GlRenderer.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "host/gl/EglContext.h"
#include "host/gl/GlEnvironmentCapture.h"
#include "host/gl/FontTextMeasure.h"
#include "host/gl/GlObject.h"
#include "host/gl/GlResourceCache.h"
#include "host/gl/GlScenePass.h"
#include "host/gl/GlUiPass.h"
#include "host/gl/GlyphAtlas.h"
#include "host/gl/TurboJpegEncoder.h"
#include "platform/ar.h"

namespace Tervane::Host {

namespace {

std::string Size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

bool DrawsCameraBackground(const Engine::Camera& camera) {
  auto background = camera.GameObject().GetComponent<Ar::ArCameraBackground>();
  return background && background->Enabled();
}

// The aspect comes from the frame's size. Draw has already refused sizes below 1, so the division
// has a positive height.
CameraImageView ViewOf(const Engine::Camera& camera, int width, int height) {
  CameraImageView view;
  const Engine::Transform& t = camera.GetTransform();
  view.position = t.Position();
  view.rotation = t.Rotation();
  view.fieldOfViewY = camera.fieldOfView;
  view.aspect = static_cast<float>(width) / static_cast<float>(height);
  view.nearClip = camera.nearClipPlane;
  view.farClip = camera.farClipPlane;
  view.width = width;
  view.height = height;
  view.view = camera.ViewMatrix();
  view.projection = camera.ProjectionMatrix();
  return view;
}

// Builds the lights of one frame from the engine's current settings. A null environment means that
// no capture is available, and the ambient light then has no direction.
SceneLighting LightingNow(const GlRendererOptions& options, const GlEnvironment* environment) {
  SceneLighting lighting;
  // Only the Flat mode uses the ambient colour of the settings; other modes fall back to the
  // colour in the options.
  const Engine::Color ambient = Engine::RenderSettings::GetAmbientMode() == Engine::AmbientMode::Flat
                                    ? Engine::RenderSettings::AmbientLight()
                                    : options.environmentAmbient;
  lighting.ambient = glm::vec3(ambient.r, ambient.g, ambient.b);
  // The light estimate's ambient intensity is a linear factor. With the room's environment it
  // scales the environment's light (which is the room's ambient light, seen from where it
  // comes); without one it lights evenly.
  if (environment) {
    lighting.environment = environment;
    // The mean of the three channels relative to the reference: an ambient of 0.6 grey with a
    // reference of 0.3 doubles the environment's light. A tint in the ambient colour affects this
    // factor only through the mean. The even linear ambient is set to zero so that the same light
    // is not added twice.
    lighting.environmentScale = (ambient.r + ambient.g + ambient.b) / 3.0f / options.environmentAmbientReference;
    lighting.linearAmbient = glm::vec3(0.0f);
  } else {
    lighting.linearAmbient = lighting.ambient;
  }
  for (const auto& light : Engine::DirectionalLight::AllLights()) {
    // Lights past the limit are dropped in the order AllLights gives them. Skipped lights take no
    // slot, because the count rises only after a light has been stored.
    if (lighting.count == SceneLighting::MaxLights) break;
    const glm::vec3 d = light->Direction();
    const float len = glm::length(d);
    // Written as a negation so that a NaN length is skipped along with a zero one; dividing by
    // either would spoil the direction.
    if (!(len > 0)) continue;
    lighting.direction[lighting.count] = d / len;
    lighting.color[lighting.count] = glm::vec3(light->color.r, light->color.g, light->color.b) * light->intensity;
    ++lighting.count;
  }
  return lighting;
}

}  // namespace

// Members are destroyed in reverse order: every GL object before the context that made it.
struct GlRenderer::Impl {
  GlRendererOptions options;
  std::unique_ptr<EglContext> context;
  std::shared_ptr<FontFace> face;
  // Shared with the UI toolkit when installed. It holds the face by shared pointer, so it can
  // outlive the renderer.
  std::shared_ptr<FontTextMeasure> measure;
  std::optional<GlResourceCache> cache;
  std::optional<GlScenePass> scene;
  std::optional<GlUiPass> ui;
  std::optional<GlyphAtlas> atlas;
  // Empty unless the options ask for an environment, so it has to be tested before use.
  std::optional<GlEnvironmentCapture> environment;
  // Guards the use of the environment: until a capture has succeeded, its textures hold nothing to
  // light with.
  bool environmentCaptured = false;
  // The frame is drawn into the multisampled buffers (when samples > 1) and resolved into
  // `framebuffer`, which every read of the frame uses.
  GlFramebuffer framebuffer;
  GlRenderbuffer color;
  GlRenderbuffer depth;
  GlFramebuffer multisampled;
  GlRenderbuffer multisampledColor;
  GlRenderbuffer multisampledDepth;
  // At 1 the multisampled buffers stay empty and the frame is drawn straight into `framebuffer`.
  int samples = 1;
  // Targets of ReadScaled's steps, kept between frames while the window keeps its size.
  struct ScaledTarget {
    GlFramebuffer framebuffer;
    GlRenderbuffer color;
    int width = 0, height = 0;
  };
  std::vector<ScaledTarget> scaled;
  // The smallest of the driver's renderbuffer and viewport limits, applied to both width and
  // height.
  int maxSide = 0;
  // Not owned: the caller keeps the source alive until it is replaced or the renderer goes.
  CameraImageSource* source = nullptr;
  // Its width and height double as the size of the existing buffers, which EnsureFramebuffer
  // compares against.
  GlFrameStats last;
  bool drawn = false;

  // Keeps the buffers while the size stays the same and rebuilds them otherwise. An empty
  // `framebuffer` marks the set as unusable, so after a failure the next frame tries again even at
  // an unchanged size.
  Engine::Result<bool> EnsureFramebuffer(int width, int height) {
    if (framebuffer && last.width == width && last.height == height) return true;
    if (width > maxSide || height > maxSide)
      return Engine::Failure{"GlRenderer.Draw", "screen " + Size(width, height) + " exceeds the driver's " +
                                                    std::to_string(maxSide) + " pixels"};
    // The old buffers are released before new ones are requested, so a resize does not have to
    // hold both sets.
    multisampledDepth.Reset();
    multisampledColor.Reset();
    multisampled.Reset();
    depth.Reset();
    color.Reset();
    framebuffer.Reset();
    drawn = false;
    // Builds one framebuffer with colour and depth-stencil storage. A count of 0 asks GL for
    // ordinary single-sampled storage, which the readers can read directly.
    auto make = [&](GlFramebuffer& fb, GlRenderbuffer& c, GlRenderbuffer& d, int count) -> Engine::Result<bool> {
      fb = GlFramebuffer(NewFramebuffer());
      c = GlRenderbuffer(NewRenderbuffer());
      d = GlRenderbuffer(NewRenderbuffer());
      glBindFramebuffer(GL_FRAMEBUFFER, fb.Name());
      glBindRenderbuffer(GL_RENDERBUFFER, c.Name());
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, count, GL_RGBA8, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c.Name());
      glBindRenderbuffer(GL_RENDERBUFFER, d.Name());
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, count, GL_DEPTH24_STENCIL8, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, d.Name());
      const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
      if (status != GL_FRAMEBUFFER_COMPLETE) {
        // Dropping the framebuffer makes the test at the top of EnsureFramebuffer fail next time,
        // so an incomplete one is not reused.
        fb.Reset();
        return Engine::Failure{"GlRenderer.Draw", "framebuffer of " + Size(width, height) + " (" +
                                                      std::to_string(count) + " samples) is incomplete (status " +
                                                      std::to_string(status) + ", " + GlErrorName(glGetError()) + ")"};
      }
      return true;
    };
    if (auto made = make(framebuffer, color, depth, 0); !made) return made.Error();
    if (samples > 1)
      if (auto made = make(multisampled, multisampledColor, multisampledDepth, samples); !made) {
        // The first framebuffer is complete at this point, but keeping it would make the next call
        // take the whole set as ready.
        framebuffer.Reset();
        return made.Error();
      }
    // Recorded only after all buffers exist, so a failed attempt does not pass for the new size.
    last.width = width;
    last.height = height;
    return true;
  }
};

// Options out of range break the caller's contract, while whatever depends on the machine, such as
// the font file or driver limits, is returned as a Failure.
Engine::Result<std::unique_ptr<GlRenderer>> GlRenderer::Create(GlRendererOptions options) {
  if (options.glyphAtlasSide < 16)
    Engine::FailContract("GlRendererOptions: glyphAtlasSide " + std::to_string(options.glyphAtlasSide) + " below 16");
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);

  // Loading the font needs no GL, so a missing file is reported before a context is made.
  auto face = FontFace::Load(impl->options.fontPath);
  if (!face) return face.Error();
  impl->face = face.Value();
  impl->measure = std::make_shared<FontTextMeasure>(impl->face);

  // The GL calls that follow rely on this context being current.
  auto context = EglContext::Create();
  if (!context) return context.Error();
  impl->context = std::move(context.Value());

  GLint maxRenderbuffer = 0, maxViewport[2] = {0, 0}, maxTexture = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  // For example, renderbuffers up to 16384 with a viewport limit of 8192 x 8192 allow a side of
  // 8192.
  impl->maxSide = std::min({maxRenderbuffer, maxViewport[0], maxViewport[1]});
  if (impl->options.glyphAtlasSide > maxTexture)
    return Engine::Failure{"GlRenderer", "glyph atlas of " + std::to_string(impl->options.glyphAtlasSide) +
                                             " pixels exceeds the driver's " + std::to_string(maxTexture)};

  // TERVANE_GL_SAMPLES caps the multisampling: the arm64 test run sets 1, since Mesa's software
  // renderer faults in its compiled fragment code when it draws multisampled under qemu there.
  int wanted = impl->options.samples;
  // The variable can only lower the count: with 4 samples wanted, a cap of 2 gives 2 and a cap of
  // 8 leaves 4. Text that is not a number reads as 0 and is raised to 1, which turns multisampling
  // off.
  if (const char* cap = std::getenv("TERVANE_GL_SAMPLES")) wanted = std::min(wanted, std::max(1, std::atoi(cap)));
  if (wanted > 1) {
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    impl->samples = std::min(wanted, int(maxSamples));
  }
  // The passes are locals until all of them have been made. On an early return they are destroyed
  // before impl, and so before the context it owns.
  auto scene = GlScenePass::Create();
  if (!scene) return scene.Error();
  if (impl->options.environment) {
    auto environment = GlEnvironmentCapture::Create();
    if (!environment) return environment.Error();
    impl->environment.emplace(std::move(environment.Value()));
  }
  auto ui = GlUiPass::Create();
  if (!ui) return ui.Error();
  impl->cache.emplace();
  impl->scene.emplace(std::move(scene.Value()));
  impl->ui.emplace(std::move(ui.Value()));
  impl->atlas.emplace(impl->options.glyphAtlasSide);
  // One check covers the GL work of the whole setup, as errors stay recorded until they are read.
  if (GLenum e = glGetError(); e != GL_NO_ERROR)
    return Engine::Failure{"GlRenderer", std::string("setting up failed: ") + GlErrorName(e)};

  // Done last, so a Create that fails leaves the UI's present text measure in place.
  if (impl->options.installTextMeasure) Engine::Ui::SetTextMeasure(impl->measure);
  return std::unique_ptr<GlRenderer>(new GlRenderer(std::move(impl)));
}

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

// The measure is removed only if it is still this renderer's own; one installed later by other
// code stays.
GlRenderer::~GlRenderer() {
  if (&Engine::Ui::CurrentTextMeasure() == _impl->measure.get()) Engine::Ui::SetTextMeasure(nullptr);
  // GL objects must go while their own context is current, whichever was current before.
  (void)_impl->context->MakeCurrent();
}

// A new source may show another room, so the next frame with a camera background captures the
// environment again.
void GlRenderer::SetCameraImageSource(CameraImageSource* source) {
  _impl->source = source;
  _impl->environmentCaptured = false;
}

// Null until a capture has succeeded, and again after the source is changed.
const GlEnvironmentCapture* GlRenderer::Environment() const {
  return _impl->environmentCaptured ? &*_impl->environment : nullptr;
}

// Errors return early with drawn still false. The order of the passes matters: the camera image
// lies behind the scene, and the UI is drawn over both.
Engine::Result<bool> GlRenderer::Draw() {
  Impl& m = *_impl;
  // Until this frame is drawn there is no frame to capture: a failed frame must not hand out the
  // one before it as if it were this one.
  m.drawn = false;
  const int width = Engine::Screen::Width(), height = Engine::Screen::Height();
  if (width < 1 || height < 1) return Engine::Failure{"GlRenderer.Draw", "screen size " + Size(width, height)};
  if (auto current = m.context->MakeCurrent(); !current) return current.Error();
  // Errors left on this context before the frame are not the frame's own.
  for (int stale = 0; stale < 16 && glGetError() != GL_NO_ERROR; ++stale) continue;
  if (auto made = m.EnsureFramebuffer(width, height); !made) return made.Error();

  // Collected locally and stored at the end, so a frame that fails does not overwrite the counts
  // of the last good one.
  GlFrameStats stats;
  stats.width = width;
  stats.height = height;
  // May be null; the frame then consists of the clear colour from the options and the UI.
  const Engine::Ref<Engine::Camera> camera = Engine::Camera::Main();
  // The room's environment, drawn once from where the camera first sees it.
  if (camera && m.source && m.environment && !m.environmentCaptured && DrawsCameraBackground(*camera)) {
    // A false result leaves the flag unset, so the capture is tried again next frame. It has to
    // run before the frame's target is bound below, because it leaves framebuffer 0 bound and the
    // viewport changed.
    if (m.environment->Capture(*m.source, camera->GetTransform().Position(), camera->backgroundColor, *m.scene)) {
      m.environmentCaptured = true;
    }
  }
  const GLuint target = m.samples > 1 ? m.multisampled.Name() : m.framebuffer.Name();
  glBindFramebuffer(GL_FRAMEBUFFER, target);
  glViewport(0, 0, width, height);
  // The clear below obeys the scissor box and the write masks, so whatever an earlier pass left
  // set is undone first.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);

  const Engine::Color clear = camera ? camera->backgroundColor : m.options.clearColor;
  glClearColor(clear.r, clear.g, clear.b, 1.0f);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  if (camera) {
    const CameraImageView view = ViewOf(*camera, width, height);
    if (m.source && DrawsCameraBackground(*camera)) {
      CameraImage image;
      // If the source has no image now, the background colour from the clear stays visible and the
      // scene is drawn as usual.
      if (m.source->FillCameraImage(view, image)) {
        // An image that brings its own matrix is drawn with that one; otherwise the camera's
        // current projection and view place it.
        m.scene->DrawCameraImage(image, image.viewProjection.value_or(view.projection * view.view));
        // The camera image is a picture behind the scene, never in front of it.
        glClear(GL_DEPTH_BUFFER_BIT);
        stats.cameraImage = true;
      }
    }
    const GlEnvironment* environment = m.environmentCaptured ? &m.environment->Environment() : nullptr;
    stats.sceneDraws = m.scene->DrawScene(view, LightingNow(m.options, environment), *m.cache);
  }

  stats.uiDraws = m.ui->Draw(Engine::Ui::CollectDrawList(), width, height, *m.cache, *m.atlas, *m.face);
  stats.glyphAtlasClears = m.atlas->Clears();
  // Runs after both the scene and the UI have used the cache for this frame.
  m.cache->Sweep();
  if (m.samples > 1) {
    // Resolved before anything reads the frame, so captures and photos are smooth.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m.multisampled.Name());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m.framebuffer.Name());
    // GL requires equal rectangles when it resolves samples, so no scaling can happen here. Only
    // colour is copied, as the readers do not use depth.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m.framebuffer.Name());
  }

  // Checks the whole frame at once. On an error drawn stays false, so the readers refuse the
  // frame.
  if (GLenum e = glGetError(); e != GL_NO_ERROR) {
    return Engine::Failure{"GlRenderer.Draw", std::string("drawing failed: ") + GlErrorName(e)};
  }
  m.last = stats;
  m.drawn = true;
  return true;
}

// Reads the resolved frame at full size. The size is checked against the texture limit first,
// since the driver may allow larger frames than Texture2D does.
Engine::Result<std::shared_ptr<Engine::Texture2D>> GlRenderer::Capture() {
  Impl& m = *_impl;
  if (!m.drawn) return Engine::Failure{"GlRenderer.Capture", "no frame has been drawn"};
  const int width = m.last.width, height = m.last.height;
  if (width > Engine::Texture2D::MaxSide || height > Engine::Texture2D::MaxSide)
    return Engine::Failure{"GlRenderer.Capture", "frame " + Size(width, height) + " exceeds the largest texture"};
  if (auto current = m.context->MakeCurrent(); !current) return current.Error();
  // Read straight into the texture's own pixels, left unfilled until then: one pass over the frame.
  auto texture = std::make_shared<Engine::Texture2D>(width, height, Engine::Texture2D::Unfilled{});
  glBindFramebuffer(GL_FRAMEBUFFER, m.framebuffer.Name());
  // Rows of four-byte pixels are multiples of 4 at any width, so this alignment adds no padding.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL reads rows bottom to top, as Texture2D stores them.
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texture->WritablePixels().data());
  if (GLenum e = glGetError(); e != GL_NO_ERROR)
    return Engine::Failure{"GlRenderer.Capture", std::string("reading the frame failed: ") + GlErrorName(e)};
  texture->name = "Screenshot";
  texture->wrapMode = Engine::TextureWrap::Clamp;
  texture->Apply();
  return texture;
}

// Only the encoder that accepts rows in pieces can take the banded path; any other one goes
// through the base class.
Engine::Result<std::vector<std::uint8_t>> GlRenderer::CaptureAsJpeg(Engine::JpegEncoder& encoder, int quality) {
  auto* turbo = dynamic_cast<TurboJpegEncoder*>(&encoder);
  if (!turbo) return ScreenCapture::CaptureAsJpeg(encoder, quality);
  Impl& m = *_impl;
  if (!m.drawn) return Engine::Failure{"GlRenderer.CaptureAsJpeg", "no frame has been drawn"};
  const int width = m.last.width, height = m.last.height;
  if (width > Engine::Texture2D::MaxSide || height > Engine::Texture2D::MaxSide)
    return Engine::Failure{"GlRenderer.CaptureAsJpeg", "frame " + Size(width, height) + " exceeds the largest texture"};
  if (auto current = m.context->MakeCurrent(); !current) return current.Error();
  auto rows = turbo->StartRows(width, height, quality);
  if (!rows) return rows.Error();
  // A JPEG file starts with the picture's top row and GL's rows run bottom to top: bands are
  // read from the top down into one buffer that stays in the core's cache, and each is encoded
  // straight away, so the frame is never written out whole and read in again.
  const int bandRows = std::min(height, CaptureBandRows);
  // Left uninitialised because each read fills the rows that are encoded right after it.
  auto band = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(width) *
                                                             static_cast<std::size_t>(bandRows) * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, m.framebuffer.Name());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (int top = height; top > 0;) {
    const int bottom = std::max(0, top - bandRows);
    glReadPixels(0, bottom, width, top - bottom, GL_RGBA, GL_UNSIGNED_BYTE, band.get());
    if (GLenum e = glGetError(); e != GL_NO_ERROR)
      return Engine::Failure{"GlRenderer.CaptureAsJpeg", std::string("reading the frame failed: ") + GlErrorName(e)};
    // Rows inside a band still run bottom to top; only the bands themselves go from the top down.
    if (auto written = rows.Value()->WriteRows(band.get(), top - bottom); !written) return written.Error();
    top = bottom;
  }
  return rows.Value()->Finish();
}

// Shrinks the frame on the GPU, so only the small result has to be read back. A size out of range
// is the caller's error, while a missing frame is an ordinary Failure.
Engine::Result<bool> GlRenderer::ReadScaled(int width, int height, std::vector<std::uint8_t>& rgba) {
  Impl& m = *_impl;
  if (width < 1 || height < 1 || width > m.maxSide || height > m.maxSide)
    Engine::FailContract("GlRenderer::ReadScaled: size " + Size(width, height) + " outside 1 .. " +
                         std::to_string(m.maxSide));
  if (!m.drawn) return Engine::Failure{"GlRenderer.ReadScaled", "no frame has been drawn"};
  if (auto current = m.context->MakeCurrent(); !current) return current.Error();

  // Gives the framebuffer of one scaling step and rebuilds it only when that step's size changes.
  // The reference into the vector is taken after the resize, which may move the elements.
  auto target = [&m](std::size_t step, int w, int h) -> Engine::Result<GLuint> {
    if (m.scaled.size() <= step) m.scaled.resize(step + 1);
    Impl::ScaledTarget& t = m.scaled[step];
    if (t.framebuffer && t.width == w && t.height == h) return t.framebuffer.Name();
    t.color.Reset();
    t.framebuffer.Reset();
    t.framebuffer = GlFramebuffer(NewFramebuffer());
    t.color = GlRenderbuffer(NewRenderbuffer());
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer.Name());
    glBindRenderbuffer(GL_RENDERBUFFER, t.color.Name());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color.Name());
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      // An empty handle makes the next call build this step afresh.
      t.framebuffer.Reset();
      return Engine::Failure{"GlRenderer.ReadScaled", "framebuffer of " + Size(w, h) + " is incomplete"};
    }
    t.width = w;
    t.height = h;
    return t.framebuffer.Name();
  };

  // Blits obey the scissor box of the target, which a pass may have left on.
  glDisable(GL_SCISSOR_TEST);
  GLuint source = m.framebuffer.Name();
  int sw = m.last.width, sh = m.last.height;
  // From 1920 x 1080 to 640 x 360 there is one halving to 960 x 540; another would fall below the
  // wanted width, so the last blit covers the rest. Each halving takes its own slot, which keeps
  // the source and target of a blit apart.
  std::size_t step = 0;
  // A linear blit to half the size averages each 2 x 2 block: text stays legible at a third.
  while (sw / 2 >= width && sh / 2 >= height) {
    auto half = target(step++, sw / 2, sh / 2);
    if (!half) return half.Error();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, half.Value());
    glBlitFramebuffer(0, 0, sw, sh, 0, 0, sw / 2, sh / 2, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    source = half.Value();
    sw /= 2;
    sh /= 2;
  }
  // Uses the slot after the last halving, or slot 0 when there was none and the source is the
  // frame itself.
  auto last = target(step, width, height);
  if (!last) return last.Error();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, last.Value());
  // Upside down, so that the rows read back from top to bottom.
  glBlitFramebuffer(0, 0, sw, sh, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // Binds the small target for reading too; the read binding still points at the blit's source.
  glBindFramebuffer(GL_FRAMEBUFFER, last.Value());
  // A caller that passes the same vector again at the same size avoids a new allocation.
  rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (GLenum e = glGetError(); e != GL_NO_ERROR)
    return Engine::Failure{"GlRenderer.ReadScaled", std::string("scaling the frame failed: ") + GlErrorName(e)};
  return true;
}

const GlFrameStats& GlRenderer::LastFrame() const { return _impl->last; }

// The returned pointer stays usable after the renderer is gone, since the measure shares ownership
// of the font face.
std::shared_ptr<const Engine::TextMeasure> GlRenderer::TextMeasure() const { return _impl->measure; }

const std::string& GlRenderer::Description() const { return _impl->context->Description(); }

}  // namespace Tervane::Host
