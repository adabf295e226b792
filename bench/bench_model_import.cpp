// Model import: a 49 MB GLB house (200 "piece:" nodes, 1.1 million vertices) from bytes in
// memory to the model LoadAsync makes pending (scene, bounds, collider, shadow), against a
// memcpy of the file. Warm: repeated in one process, each import reusing the memory the last one
// released (destroyed models are reclaimed by a frame outside the timed region). Cold: once in a
// new child process each time, as a user meets it, against a copy of the file into memory never
// touched, made the same way. The peak heap memory above the downloaded bytes has a run of its
// own. The import's parts follow apart: reading the file for the scene where it lies (the
// file becomes the meshes' storage), the same read copying the arrays out of it (as the import
// did before, then releasing the file), and building the scene.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <memory>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "bench/ColdRun.h"
#include "bench/HouseGenerator.h"
#include "bench/MemoryCounter.h"
#include "platform/engine.h"
#include "host/http/HugePages.h"
#include "platform/gltf.h"

namespace {

using namespace Tervane;

// First touches of new pages by this process so far.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

using Bench::HouseGenerator::LargeHouse;

void BM_MemcpyGlb(benchmark::State& state) {
  const auto& glb = LargeHouse();
  std::vector<std::uint8_t> copy(glb.size(), 1);
  for (auto _ : state) {
    std::memcpy(copy.data(), glb.data(), glb.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * glb.size()));
}

// The same copy into memory the process has not touched yet, as any import's output is: the
// kernel maps and zeroes each new page on its first write. The floor of an import that reads
// the file once and writes as many bytes once, on this machine.
void BM_MemcpyGlbIntoNewMemory(benchmark::State& state) {
  const auto& glb = LargeHouse();
  long faults = 0, copies = 0;
  for (auto _ : state) {
    const long faultsBefore = MinorFaults();
    std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[glb.size()]);  // not initialised: untouched
    std::memcpy(fresh.get(), glb.data(), glb.size());
    benchmark::DoNotOptimize(fresh.get());
    benchmark::ClobberMemory();
    state.PauseTiming();
    faults += MinorFaults() - faultsBefore;
    ++copies;
    fresh.reset();
    state.ResumeTiming();
  }
  state.counters["page_faults"] = copies > 0 ? static_cast<double>(faults) / static_cast<double>(copies) : 0.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * glb.size()));
}

// The file as the HTTP client hands it over: in a buffer reserved at the announced length,
// with huge pages asked for, as CurlClient does.
std::vector<std::uint8_t> AsDownloaded(const std::vector<std::uint8_t>& glb) {
  std::vector<std::uint8_t> body;
  body.reserve(glb.size());
  Host::AdviseHugePages(body.data(), body.capacity());
  body.assign(glb.begin(), glb.end());
  return body;
}

void BM_ImportHouse(benchmark::State& state) {
  const auto& glb = LargeHouse();
  Engine::World world;
  long faults = 0, imports = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> downloaded = AsDownloaded(glb);
    const long faultsBefore = MinorFaults();
    state.ResumeTiming();
    Engine::Ref<Engine::Object> model = AR::GlbRuntimeLoader::BuildModel(std::move(downloaded), "Maison");
    state.PauseTiming();
    faults += MinorFaults() - faultsBefore;
    ++imports;
    if (!model) {
      state.SkipWithError("the house did not load");
      break;
    }
    Engine::Object::Destroy(model);
    world.RunFrame(Engine::FrameInput{});  // reclaims the destroyed model, untimed
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(glb.size()) / 1e6;
  state.counters["page_faults"] = imports > 0 ? static_cast<double>(faults) / static_cast<double>(imports) : 0.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * glb.size()));
}

// The peak heap memory of an import above the downloaded file, in a run of its own (the import
// runs on the calling thread here: BuildModel has no worker).
void BM_ImportHouseMemory(benchmark::State& state) {
  const auto& glb = LargeHouse();
  Engine::World world;
  double peakRatio = 0;
  for (auto _ : state) {
    Engine::Ref<Engine::Object> model;
    double extra = 0;
    {
      Bench::MemoryCounter::Scope scope;
      std::vector<std::uint8_t> downloaded = AsDownloaded(glb);
      const std::size_t before = scope.Live();
      model = AR::GlbRuntimeLoader::BuildModel(std::move(downloaded), "Maison");
      extra = static_cast<double>(scope.Peak() - before) / static_cast<double>(glb.size());
    }
    if (!model) {
      state.SkipWithError("the house did not load");
      break;
    }
    peakRatio = std::max(peakRatio, extra);
    Engine::Object::Destroy(model);
    world.RunFrame(Engine::FrameInput{});
  }
  state.counters["peak_extra_x_file"] = peakRatio;
}

// Cold: each import in a new child process, its file as downloaded made there untimed.
void BM_ImportHouseCold(benchmark::State& state) {
  const auto& glb = LargeHouse();
  for (auto _ : state) {
    std::unique_ptr<Engine::World> world;
    std::vector<std::uint8_t> downloaded;
    const double seconds = Bench::ColdRun(
        [&] {
          world = std::make_unique<Engine::World>();
          downloaded = AsDownloaded(glb);
        },
        [&] {
          if (!AR::GlbRuntimeLoader::BuildModel(std::move(downloaded), "Maison")) throw std::runtime_error("no house");
        });
    if (seconds < 0) {
      state.SkipWithError("the cold import failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

// The cold baseline: in a new child process, the file copied into memory never touched.
void BM_MemcpyGlbCold(benchmark::State& state) {
  const auto& glb = LargeHouse();
  for (auto _ : state) {
    const double seconds = Bench::ColdCopy(glb.data(), glb.size());
    if (seconds < 0) {
      state.SkipWithError("the cold copy failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

// The two halves of the import, apart: reading the file into a model where it lies, and
// building the scene from a model read that way; and the read that copies the arrays out.
void BM_LoadHouseInPlace(benchmark::State& state) {
  const auto& glb = LargeHouse();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> downloaded = AsDownloaded(glb);
    state.ResumeTiming();
    auto loaded = Gltf::LoadForSceneInPlace(std::move(downloaded));
    if (!loaded) {
      state.SkipWithError("the house did not load");
      break;
    }
    state.PauseTiming();
    loaded = Engine::Failure{"bench", "released untimed"};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * glb.size()));
}

void BM_LoadHouseForScene(benchmark::State& state) {
  const auto& glb = LargeHouse();
  for (auto _ : state) {
    auto loaded = Gltf::LoadForScene(glb);
    if (!loaded) {
      state.SkipWithError("the house did not load");
      break;
    }
    state.PauseTiming();
    loaded = Engine::Failure{"bench", "released untimed"};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * glb.size()));
}

void BM_InstantiateHouse(benchmark::State& state) {
  const auto& glb = LargeHouse();
  Engine::World world;
  for (auto _ : state) {
    state.PauseTiming();
    auto loaded = Gltf::LoadForSceneInPlace(AsDownloaded(glb));
    auto root = Engine::Object::Create("Maison");
    state.ResumeTiming();
    auto built = Gltf::InstantiateMainScene(std::move(loaded.Value()), root->GetTransform());
    state.PauseTiming();
    if (!built) {
      state.SkipWithError("the house did not build");
      break;
    }
    Engine::Object::Destroy(root);
    world.RunFrame(Engine::FrameInput{});
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * glb.size()));
}

}  // namespace

BENCHMARK(BM_MemcpyGlb)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_MemcpyGlbIntoNewMemory)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ImportHouse)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ImportHouseMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemcpyGlbCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ImportHouseCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoadHouseInPlace)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadHouseForScene)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// A fixed count: each build needs an untimed load about a hundred times as long.
BENCHMARK(BM_InstantiateHouse)->Unit(benchmark::kMillisecond)->Iterations(30);

BENCHMARK_MAIN();
