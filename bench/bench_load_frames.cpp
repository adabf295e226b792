// The main thread while a model loads: every frame from the one where the download ends to the
// one where the model is pending, timed, for the 49 MB house and the largest real models of the
// npm package @webxr-input-profiles/assets (textured, 2.4 to 6.2 MB; scripts/bench installs it
// under the bench build and names its folder in TERVANE_BENCH_ASSETS). Two ways, side by side:
//
//   BM_LoadWorstFrame/<model>/worker   the import on its worker, frames polling it (the desktop app)
//   BM_LoadWorstFrame/<model>/inline   the main thread waiting for the import (as before the worker)
//   BM_LoadWorstFrameCold/...          the same, each the first load in a new process
//
// One iteration is 8 whole loads (5 when cold); its time (manual) is the median of their longest frames (a
// typical worst frame: a mean would move with one load that the machine happened to interrupt). The file comes from a client that hands it
// over at once, as a finished download does; the frames around the loader are empty, so what is
// timed is the loader's own main-thread work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "bench/ColdRun.h"
#include "bench/HouseGenerator.h"
#include "platform/engine.h"
#include "platform/http.h"

namespace {

using namespace Tervane;
using namespace Tervane::Engine;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A request whose body is all there when it is made.
class ReadyRequest final : public Http::Request {
 public:
  explicit ReadyRequest(Http::Response response) : _response(std::move(response)) {}
  bool Done() const override { return true; }
  const Http::Response& Result() const override { return _response; }
  std::vector<std::uint8_t> TakeBody() override { return std::move(_response.body); }
  std::uint64_t BytesReceived() const override { return _response.body.size(); }
  std::optional<std::uint64_t> BytesExpected() const override { return _response.body.size(); }

 private:
  Http::Response _response;
};

// Hands over the body it was given, as a finished download hands over what it received.
class ReadyClient final : public Http::Client {
 public:
  Bytes next;
  std::unique_ptr<Http::Request> Get(const std::string& url) override {
    return std::make_unique<ReadyRequest>(Http::Response{url, 200, "", std::move(next)});
  }
  void Poll() override {}
};

using Bench::HouseGenerator::LargeHouse;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The asset package's folder, or empty when it was not installed.
fs::path Assets() {
  const char* dir = std::getenv("TERVANE_BENCH_ASSETS");
  return dir ? fs::path(dir) : fs::path();
}

// What a load leaves to count over a run.
struct LoadTally {
  std::int64_t frames = 0, loads = 0;
  double worstOfAll = 0;
};

// One load of `glb` by `loader`, its frames run; the longest frame in seconds, or negative when
// the model did not load. The model is reclaimed after, untimed.
double LoadOnce(World& world, ReadyClient& client, AR::GlbRuntimeLoader& loader, const Bytes& glb, LoadTally& tally) {
  // The download "ends" as the load starts: LoadAsync runs up to its first wait at once, which
  // is the first frame's work, timed as such.
  client.next = glb;  // the download's copy, made before the load's frames: not timed
  double worst = 0;
  auto frameStart = std::chrono::steady_clock::now();
  auto load = loader.LoadAsync("https://shop.example/model.glb", "Modèle");
  for (;;) {
    if (!load.Done()) world.RunFrame(FrameInput{});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
    worst = std::max(worst, took);
    ++tally.frames;
    if (load.Done()) break;
    // Between frames the main thread would draw and wait for the display: the worker runs on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    frameStart = std::chrono::steady_clock::now();
  }
  tally.worstOfAll = std::max(tally.worstOfAll, worst);
  ++tally.loads;
  if (!load.await_resume()) return -1;
  loader.Unload();
  world.RunFrame(FrameInput{});  // reclaims the model, untimed
  return worst;
}

constexpr int Loads = 8, ColdLoads = 5;  // a cold load is a new process: fewer

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

void RunLoad(benchmark::State& state, const Bytes& glb, WorkerWait mode) {
  if (glb.empty()) {
    state.SkipWithError("model not found (TERVANE_BENCH_ASSETS: the @webxr-input-profiles/assets folder)");
    return;
  }
  World world(HostHooks{.workers = mode});
  ReadyClient client;
  Http::SetCurrentClient(&client);
  auto loader = Object::Create("Loader")->AddComponent<AR::GlbRuntimeLoader>();
  LoadTally tally;
  for (auto _ : state) {
    std::vector<double> worst;
    for (int i = 0; i < Loads; ++i) worst.push_back(LoadOnce(world, client, *loader, glb, tally));
    if (*std::min_element(worst.begin(), worst.end()) < 0) {
      state.SkipWithError("the model did not load");
      break;
    }
    state.SetIterationTime(Median(worst));
  }
  Http::SetCurrentClient(nullptr);
  state.counters["frames_per_load"] =
      tally.loads > 0 ? static_cast<double>(tally.frames) / static_cast<double>(tally.loads) : 0.0;
  state.counters["worst_ms"] = tally.worstOfAll * 1e3;
  state.counters["file_MB"] = static_cast<double>(glb.size()) / 1e6;
}

// Cold: the first load in a new child process each time (the world and the loader made there
// before, untimed), as a user meets the first model of a session.
void RunLoadCold(benchmark::State& state, const Bytes& glb, WorkerWait mode) {
  if (glb.empty()) {
    state.SkipWithError("model not found (TERVANE_BENCH_ASSETS: the @webxr-input-profiles/assets folder)");
    return;
  }
  for (auto _ : state) {
    std::vector<double> worst;
    for (int i = 0; i < ColdLoads; ++i) {
      std::unique_ptr<World> world;
      std::unique_ptr<ReadyClient> client;
      Ref<AR::GlbRuntimeLoader> loader;
      worst.push_back(Bench::ColdMeasure([&] {
        world = std::make_unique<World>(HostHooks{.workers = mode});
        client = std::make_unique<ReadyClient>();
        Http::SetCurrentClient(client.get());
        loader = Object::Create("Loader")->AddComponent<AR::GlbRuntimeLoader>();
      }, [&] {
        LoadTally tally;
        return LoadOnce(*world, *client, *loader, glb, tally);
      }));
    }
    if (*std::min_element(worst.begin(), worst.end()) < 0) {
      state.SkipWithError("the cold load failed");
      break;
    }
    state.SetIterationTime(Median(worst));
  }
}

void BM_LoadWorstFrame(benchmark::State& state, const Bytes* (*model)(), WorkerWait mode) {
  RunLoad(state, *model(), mode);
}

void BM_LoadWorstFrameCold(benchmark::State& state, const Bytes* (*model)(), WorkerWait mode) {
  RunLoadCold(state, *model(), mode);
}

template <int N>
const Bytes* Asset() {
  static const char* const Files[] = {"hp-mixed-reality/left.glb", "oculus-touch/left.glb",
                                      "samsung-galaxyxr/left.glb", "valve-index/left.glb"};
  static const Bytes bytes = Assets().empty() ? Bytes() : ReadFile(Assets() / "dist" / "profiles" / Files[N]);
  return &bytes;
}

const Bytes* HouseModel() { return &LargeHouse(); }

#define TERVANE_LOAD_BENCH(name, model)                                                              \
  BENCHMARK_CAPTURE(BM_LoadWorstFrame, name##_worker, model, WorkerWait::Poll)                        \
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);                                \
  BENCHMARK_CAPTURE(BM_LoadWorstFrame, name##_inline, model, WorkerWait::Block)                       \
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);                                \
  BENCHMARK_CAPTURE(BM_LoadWorstFrameCold, name##_worker, model, WorkerWait::Poll)                    \
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);                                \
  BENCHMARK_CAPTURE(BM_LoadWorstFrameCold, name##_inline, model, WorkerWait::Block)                   \
      ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)

TERVANE_LOAD_BENCH(house, HouseModel);
TERVANE_LOAD_BENCH(hp_mixed_reality, Asset<0>);
TERVANE_LOAD_BENCH(oculus_touch, Asset<1>);
TERVANE_LOAD_BENCH(samsung_galaxyxr, Asset<2>);
TERVANE_LOAD_BENCH(valve_index, Asset<3>);

}  // namespace

BENCHMARK_MAIN();
