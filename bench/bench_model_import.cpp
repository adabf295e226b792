// Model import: a 49 MB GLB house (200 "piece:" nodes, 1.1 million vertices) from bytes in
// memory to the model LoadAsync makes pending (scene, bounds, collider, shadow), against a
// memcpy of the file; with the peak heap memory above the downloaded bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "bench/HouseGenerator.h"
#include "bench/MemoryCounter.h"
#include "platform/engine.h"

namespace {

using namespace Tervane;

const std::vector<std::uint8_t>& House() {
  static const std::vector<std::uint8_t> glb = Bench::HouseGenerator::Build(200, 75);
  return glb;
}

void BM_MemcpyGlb(benchmark::State& state) {
  const auto& glb = House();
  std::vector<std::uint8_t> copy(glb.size(), 1);
  for (auto _ : state) {
    std::memcpy(copy.data(), glb.data(), glb.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * glb.size()));
}

void BM_ImportHouse(benchmark::State& state) {
  const auto& glb = House();
  Engine::World world;
  double peakRatio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> downloaded = glb;  // what the download hands over
    std::size_t before = Bench::MemoryCounter::Live();
    Bench::MemoryCounter::ResetPeak();
    state.ResumeTiming();
    Engine::Ref<Engine::Object> model = AR::GlbRuntimeLoader::BuildModel(std::move(downloaded), "Maison");
    state.PauseTiming();
    if (!model) {
      state.SkipWithError("the house did not load");
      break;
    }
    double extra = static_cast<double>(Bench::MemoryCounter::Peak() - before) / static_cast<double>(glb.size());
    if (extra > peakRatio) peakRatio = extra;
    Engine::Object::Destroy(model);
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(glb.size()) / 1e6;
  state.counters["peak_extra_x_file"] = peakRatio;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * glb.size()));
}

}  // namespace

BENCHMARK(BM_MemcpyGlb)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ImportHouse)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
