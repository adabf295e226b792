// The off-screen renderer at 1080 x 2400 on the demo's AR scene: a placed sofa on the floor of the
// virtual room, the room's camera image behind it and the AR overlay over it, set up by the
// headless host through the app's own deep link and placement. One iteration is one frame of the
// host's fixed time step drawn to completion (the app's work included, a few tens of
// microseconds). Software rendering here (llvmpipe): a figure for the record, not the phone's.
// Built into bench_photo, whose house frame is its baseline.

#include <benchmark/benchmark.h>
#include <GLES3/gl3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "arlink/GlbRuntimeLoader.h"
#include "host/headless/HeadlessApp.h"
#include "platform/ui.h"

namespace {

using namespace Tervane;
using namespace Tervane::Engine;
namespace fs = std::filesystem;

class QuietTrace final : public Host::Trace {
 public:
  void Emit(std::string_view, std::string_view) override {}
  using Trace::Emit;
};

void Tap(Host::HeadlessApp& app, const std::string& label) {
  auto control = Ui::FindShownControl(label);
  if (!control) throw std::runtime_error("no control " + label);
  app.Frame(FrameInput{.touches = {Touch{0, control->center, {}, TouchPhase::Began}}});
  app.Frame(FrameInput{.touches = {Touch{0, control->center, {}, TouchPhase::Ended}}});
}

void BM_RendererFrame(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("tervane-bench-renderer-" + std::to_string(::getpid()));
  QuietTrace trace;
  std::unique_ptr<Host::HeadlessApp> app;
  try {
    Host::HeadlessApp::Config config;
    config.storage = dir / "storage";
    config.drawEveryFrame = true;
    config.routes.push_back({.url = "https://cdn.example/canape.glb",
                             .file = (fs::path(TERVANE_SOURCE_DIR) / "examples" / "models" / "canape.glb").string()});
    config.sim.room.planes.push_back({.id = "floor", .center = {0, 0, 1.5f}, .size = {6, 6}, .detectAfter = 0.5});
    config.sim.room.planes.push_back(
        {.id = "table", .center = {1.5f, 0.72f, 2.5f}, .size = {1.2f, 0.8f}, .detectAfter = 1.0});
    config.sim.camera = {.position = {0, 1.4f, 0}, .yaw = 0, .pitch = -40};
    app = std::make_unique<Host::HeadlessApp>(config, trace);
    app->Frames(2);
    app->World().DeliverDeepLink(
        "tervane://ar?models=%7B%22items%22%3A%5B%7B%22url%22%3A%22https%3A%2F%2Fcdn.example%2Fcanape.glb%22%2C%22"
        "name%22%3A%22Canap%C3%A9%20Oslo%22%7D%5D%7D");
    app->Frames(120);
    Tap(*app, "Poser ici");
    app->Frames(2);
    if (app->Scene().arMode->Loader->Placed.size() != 1) throw std::runtime_error("the sofa was not placed");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    app.reset();
    fs::remove_all(dir);
    return;
  }
  for (auto _ : state) {
    app->Frame();
    glFinish();  // the frame drawn to its end, not only queued for the renderer's threads
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  app.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_RendererFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
