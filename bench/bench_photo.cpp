// The photo and the renderer. Photo: ArPhoto::Capture from the end of the frame's drawing (drawn
// to completion) to the bytes handed to SaveAndShare on a 1080 x 2400 frame, timed inside the
// frame, against a bare libjpeg-turbo encode of the same pixels at quality 92. The photo reads
// the frame back in bands, each encoded while it is in the cache (GlRenderer::CaptureAsJpeg);
// BM_CaptureAndEncode is the former way, the whole frame read into a texture and then encoded. Renderer:
// frames per second of the off-screen renderer at 1080 x 2400 drawing a house of 200 pieces
// (software rendering: a figure for the record, not the phone's). Cold: the first photo, the first
// bare encode and the first frame drawn, each in a new child process whose renderer and scene were
// made there just before (untimed), against the first frame of an empty scene made the same way.

#include <benchmark/benchmark.h>
#include <GLES3/gl3.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "bench/ColdRun.h"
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

// The host's capture, with the moments its photo step (read-back and encode, band by band)
// began and ended, for the photo's breakdown.
struct TimedCapture final : ScreenCapture {
  ScreenCapture* inner = nullptr;
  std::chrono::steady_clock::time_point start{}, end{};
  Result<std::shared_ptr<Texture2D>> Capture() override { return inner->Capture(); }
  Result<std::vector<std::uint8_t>> CaptureAsJpeg(JpegEncoder& encoder, int quality) override {
    start = std::chrono::steady_clock::now();
    auto jpg = inner->CaptureAsJpeg(encoder, quality);
    end = std::chrono::steady_clock::now();
    return jpg;
  }
};

// The renderer, a world of 1080 x 2400 with a camera looking at a small house, and the hooks.
struct Stage {
  std::unique_ptr<Host::GlRenderer> renderer;
  Host::TurboJpegEncoder jpeg;
  TimedCapture capture;
  std::unique_ptr<Host::ScopedCaptureHooks> hooks;
  std::unique_ptr<World> world;
  Bench::BenchVm vm;
  std::chrono::steady_clock::time_point drawn{};  // the end of the last frame's drawing

  bool Open(benchmark::State& state) {
    if (auto failed = Make(true, true); !failed.empty()) {
      state.SkipWithError(failed.c_str());
      return false;
    }
    return true;
  }

  // The renderer and the world, with the house when `house`, and its first frame drawn when
  // `draw`; why it failed, or empty.
  std::string Make(bool house, bool draw) {
    auto made = Host::GlRenderer::Create();
    if (!made) return "no off-screen renderer: " + made.Error().Text();
    renderer = std::move(made.Value());
    capture.inner = renderer.get();
    hooks = std::make_unique<Host::ScopedCaptureHooks>(&capture, &jpeg);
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
    if (house) {
      auto model = AR::GlbRuntimeLoader::BuildModel(Bench::HouseGenerator::Build(200, 12), "Maison");
      if (!model) return "the house did not build";
      model->SetActive(true);
    }
    if (draw) world->RunFrame({});
    return {};
  }
  // For a cold run's child: Make, throwing on a failure.
  void MakeOrThrow(bool house, bool draw) {
    if (auto failed = Make(house, draw); !failed.empty()) throw std::runtime_error(failed);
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
  std::vector<double> toCapture, capture, save;  // ms, one per photo
  for (auto _ : state) {
    photographer->Take();
    stage.world->RunFrame({});
    auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    state.SetIterationTime(ms(stage.drawn, stage.vm.LastWriteTime()) / 1000.0);
    toCapture.push_back(ms(stage.drawn, stage.capture.start));
    capture.push_back(ms(stage.capture.start, stage.capture.end));
    save.push_back(ms(stage.capture.end, stage.vm.LastWriteTime()));
  }
  // The photo's steps, each the median over this run's photos.
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["to_capture_ms"] = median(toCapture);
  state.counters["capture_encode_ms"] = median(capture);
  state.counters["to_write_ms"] = median(save);
  if (stage.vm.Writes() != static_cast<std::size_t>(state.iterations()) || stage.vm.FirstWrittenByte() != 0xFF)
    state.SkipWithError("the photo did not reach SaveAndShare");
  state.counters["jpeg_KiB"] = static_cast<double>(stage.vm.WrittenBytes()) / 1024.0;
}

// The renderer's capture alone (read-back into the texture it hands out) of a drawn frame.
void BM_CaptureOnly(benchmark::State& state) {
  Stage stage;
  if (!stage.Open(state)) return;
  for (auto _ : state) {
    auto shot = stage.renderer->Capture();
    if (!shot) {
      state.SkipWithError("no frame to capture");
      break;
    }
    benchmark::DoNotOptimize(shot.Value()->RgbaBytes().data());
  }
}

void BM_CaptureAndEncode(benchmark::State& state) {
  Stage stage;
  if (!stage.Open(state)) return;
  for (auto _ : state) {
    auto shot = stage.renderer->Capture();
    auto jpg = stage.jpeg.Encode(*shot.Value(), 92);
    benchmark::DoNotOptimize(jpg.Value().data());
  }
}

// The photo's step outside a frame (frame read back warm): read back in bands, each encoded at once.
void BM_CaptureAsJpeg(benchmark::State& state) {
  Stage stage;
  if (!stage.Open(state)) return;
  for (auto _ : state) {
    auto jpg = stage.renderer->CaptureAsJpeg(stage.jpeg, 92);
    if (!jpg) {
      state.SkipWithError(("no photo: " + jpg.Error().Text()).c_str());
      break;
    }
    benchmark::DoNotOptimize(jpg.Value().data());
  }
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

// Runs `measure` in a new child process each iteration, `prepare` untimed there before it.
void RunCold(benchmark::State& state, const char* what, const std::function<void()>& prepare,
             const std::function<double()>& measure) {
  for (auto _ : state) {
    const double seconds = Bench::ColdMeasure(prepare, measure);
    if (seconds < 0) {
      state.SkipWithError((std::string("the cold ") + what + " failed").c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first photo in a new process, its first frame drawn before: the same span as BM_FrameWithPhoto.
void BM_FrameWithPhotoCold(benchmark::State& state) {
  std::unique_ptr<Stage> stage;
  Ref<Photographer> photographer;
  RunCold(state, "photo", [&] {
    stage = std::make_unique<Stage>();
    stage->MakeOrThrow(true, true);
    photographer = Object::Create("Photographer")->AddComponent<Photographer>();
  }, [&] {
    photographer->Take();
    stage->world->RunFrame({});
    if (stage->vm.Writes() != 1 || stage->vm.FirstWrittenByte() != 0xFF) return -1.0;
    return std::chrono::duration<double>(stage->vm.LastWriteTime() - stage->drawn).count();
  });
}

// The cold baseline of the photo: the first encode in a new process (the library's compressor
// made there, as the photo makes its own), of the frame drawn and read back before.
void BM_BareJpegEncodeCold(benchmark::State& state) {
  std::unique_ptr<Stage> stage;
  std::shared_ptr<Texture2D> frame;
  RunCold(state, "encode", [&] {
    stage = std::make_unique<Stage>();
    stage->MakeOrThrow(true, true);
    auto shot = stage->renderer->Capture();
    if (!shot) throw std::runtime_error("no frame to encode");
    frame = shot.Value();
  }, [&] {
    const auto start = std::chrono::steady_clock::now();
    tjhandle compressor = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(compressor, frame->RgbaBytes().data(), frame->Width(), frame->Width() * 4,
                                   frame->Height(), TJPF_RGBA, &out, &size, TJSAMP_420, 92, TJFLAG_BOTTOMUP);
    tjFree(out);
    tjDestroy(compressor);
    const double seconds = Since(start);
    return failed == 0 && size > 0 ? seconds : -1.0;
  });
}

// The first frame drawn in a new process, the renderer (and the house when `house`) made there
// before: shaders compiled and meshes uploaded at their first use.
void RunFirstFrameCold(benchmark::State& state, bool house) {
  std::unique_ptr<Stage> stage;
  RunCold(state, house ? "first frame" : "empty frame", [&] {
    stage = std::make_unique<Stage>();
    stage->MakeOrThrow(house, false);
  }, [&] {
    const auto start = std::chrono::steady_clock::now();
    stage->world->RunFrame({});
    return Since(start);
  });
}

void BM_FirstFrameCold(benchmark::State& state) { RunFirstFrameCold(state, true); }
// Its cold baseline: the first frame of an empty scene (the camera only) drawn in a new process.
void BM_FirstEmptyFrameCold(benchmark::State& state) { RunFirstFrameCold(state, false); }

}  // namespace

// Five new processes a repetition: each makes a renderer and the house first (about 0.3 s).
BENCHMARK(BM_FrameWithPhotoCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_BareJpegEncodeCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FirstFrameCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FirstEmptyFrameCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FrameWithoutPhoto)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameWithPhoto)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_CaptureOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CaptureAndEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CaptureAsJpeg)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareJpegEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
