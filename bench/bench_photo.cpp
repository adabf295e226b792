// The photo and the renderer. Photo: ArPhoto::Capture from the end of the frame's drawing (drawn
// to completion) to the bytes handed to SaveAndShare on a 1080 x 2400 frame, timed inside the
// frame, against a bare libjpeg-turbo encode of the same pixels at quality 92. Renderer:
// frames per second of the off-screen renderer at 1080 x 2400 drawing a house of 200 pieces
// (software rendering: a figure for the record, not the phone's).

#include <benchmark/benchmark.h>
#include <GLES3/gl3.h>
#include <turbojpeg.h>

#include <chrono>
#include <memory>

#include "arlink/GlbRuntimeLoader.h"
#include "bench/BenchVm.h"
#include "bench/HouseGenerator.h"
#include "host/gl/GlRenderer.h"
#include "host/gl/ScopedCaptureHooks.h"
#include "host/gl/TurboJpegEncoder.h"
#include "overlay/ArPhoto.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace {

using namespace Tervane;
using namespace Tervane::Engine;

// The renderer, a world of 1080 x 2400 with a camera looking at a small house, and the hooks.
struct Stage {
  std::unique_ptr<Host::GlRenderer> renderer;
  Host::TurboJpegEncoder jpeg;
  std::unique_ptr<Host::ScopedCaptureHooks> hooks;
  std::unique_ptr<World> world;
  Bench::BenchVm vm;
  std::chrono::steady_clock::time_point drawn{};  // the end of the last frame's drawing

  bool Open(benchmark::State& state) {
    auto made = Host::GlRenderer::Create();
    if (!made) {
      state.SkipWithError(("no off-screen renderer: " + made.Error().Text()).c_str());
      return false;
    }
    renderer = std::move(made.Value());
    hooks = std::make_unique<Host::ScopedCaptureHooks>(renderer.get(), &jpeg);
    // The frame is finished in the draw itself, so the photo's figure holds no drawing that the
    // software renderer would otherwise complete during the photo's read-back.
    world = std::make_unique<World>(HostHooks{.draw = [this] {
      renderer->Draw();
      glFinish();
      drawn = std::chrono::steady_clock::now();
    }});
    world->SetScreen(ScreenInfo{});  // 1080 x 2400
    auto camera = Object::Create("Camera");
    camera->SetTag(Camera::MainCameraTag);
    camera->GetTransform().SetPosition({0, 4, -9});
    camera->GetTransform().SetRotation(glm::quat(glm::radians(glm::vec3(25, 0, 0))));
    camera->AddComponent<Camera>();
    auto model = AR::GlbRuntimeLoader::BuildModel(Bench::HouseGenerator::Build(200, 12), "Maison");
    if (model) model->SetActive(true);
    world->RunFrame({});
    return true;
  }
  ~Stage() {
    world.reset();
    hooks.reset();
  }
};

class Photographer final : public Component {
 public:
  void Take() { StartRoutine(AR::ArPhoto::Capture(nullptr, "Lunavo")); }
};

void BM_FrameWithoutPhoto(benchmark::State& state) {
  Stage stage;
  if (!stage.Open(state)) return;
  for (auto _ : state) stage.world->RunFrame({});
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameWithPhoto(benchmark::State& state) {
  Stage stage;
  if (!stage.Open(state)) return;
  auto photographer = Object::Create("Photographer")->AddComponent<Photographer>();
  for (auto _ : state) {
    photographer->Take();
    stage.world->RunFrame({});
    state.SetIterationTime(std::chrono::duration<double>(stage.vm.LastWriteTime() - stage.drawn).count());
  }
  if (stage.vm.Writes() != static_cast<std::size_t>(state.iterations()) || stage.vm.FirstWrittenByte() != 0xFF)
    state.SkipWithError("the photo did not reach SaveAndShare");
  state.counters["jpeg_KiB"] = static_cast<double>(stage.vm.WrittenBytes()) / 1024.0;
}

void BM_BareJpegEncode(benchmark::State& state) {
  Stage stage;
  if (!stage.Open(state)) return;
  auto shot = stage.renderer->Capture();
  if (!shot) {
    state.SkipWithError("no frame to encode");
    return;
  }
  const Texture2D& frame = *shot.Value();
  tjhandle compressor = tjInitCompress();
  for (auto _ : state) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, frame.RgbaBytes().data(), frame.Width(), frame.Width() * 4, frame.Height(), TJPF_RGBA,
                &out, &size, TJSAMP_420, 92, TJFLAG_BOTTOMUP);
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  tjDestroy(compressor);
}

}  // namespace

BENCHMARK(BM_FrameWithoutPhoto)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameWithPhoto)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_BareJpegEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
