// The GPU copies a newly loaded model needs before its first frame, made on the main thread by
// the renderer when it first draws the model: the 49 MB house (1.1 million vertices, built
// untimed by the app's loader) handed to GL mesh by mesh in a fresh resource cache, to the
// end of the copies (glFinish), against a memcpy of the file. Software GL here (llvmpipe), where
// an upload is a copy in memory: a figure for the record of what the main thread does.

#include <benchmark/benchmark.h>
#include <GLES3/gl3.h>

#include <cstring>
#include <memory>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "bench/HouseGenerator.h"
#include "host/gl/EglContext.h"
#include "host/gl/GlResourceCache.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace {

using namespace Tervane;
using namespace Tervane::Engine;

using Bench::HouseGenerator::LargeHouse;

void BM_MemcpyHouseFile(benchmark::State& state) {
  const auto& glb = LargeHouse();
  std::vector<std::uint8_t> copy(glb.size(), 1);
  for (auto _ : state) {
    std::memcpy(copy.data(), glb.data(), glb.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

void BM_UploadHouseMeshes(benchmark::State& state) {
  auto context = Host::EglContext::Create();
  if (!context || !context.Value()->MakeCurrent()) {
    state.SkipWithError("no off-screen OpenGL ES 3 here");
    return;
  }
  World world;
  Ref<Object> house = AR::GlbRuntimeLoader::BuildModel(std::vector<std::uint8_t>(LargeHouse()), "Maison");
  if (!house) {
    state.SkipWithError("the house did not load");
    return;
  }
  std::vector<std::shared_ptr<Mesh>> meshes;
  for (const Ref<MeshFilter>& filter : house->GetComponentsInChildren<MeshFilter>(true))
    if (filter->mesh) meshes.push_back(filter->mesh);
  std::size_t vertices = 0;
  for (const auto& mesh : meshes) vertices += mesh->Positions().size();
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = std::make_unique<Host::GlResourceCache>();
    glFinish();
    state.ResumeTiming();
    for (const auto& mesh : meshes) benchmark::DoNotOptimize(cache->MeshFor(mesh));
    glFinish();
    state.PauseTiming();
    cache.reset();
    glFinish();
    state.ResumeTiming();
  }
  state.counters["meshes"] = static_cast<double>(meshes.size());
  state.counters["vertices"] = static_cast<double>(vertices);
}

}  // namespace

BENCHMARK(BM_MemcpyHouseFile)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_UploadHouseMeshes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

BENCHMARK_MAIN();
