// Frame cost in AR mode: the app's own work in one frame (everything but drawing) with a house of
// movable pieces placed around the phone, 19 more placed models beside it, the AR overlay with its
// registered controls, a room of detected planes and one finger dragging the selected piece. The
// scene is built by the headless host and the start scene, through the deep link of the house mode,
// as `tervane run` would; one iteration is one frame of the host's fixed time step, not drawn.
//
//   BM_ArFrame/300/50/20/60        the figure: 300 pieces, 50 planes, 20 models, 60 controls
//   BM_ArFrame/1200/200/80/240     four times each
//   BM_ArFramePieces/N/50/20/60    and BM_ArFramePlanes/300/N/20/60: how it grows
//   BM_ArFrameCold/...             the first frames of a scene just built, in a new process,
//                                  against BM_WebShellFrameCold, the same for the web shell

#include <benchmark/benchmark.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "arscene/HousePieces.h"
#include "arscene/PlacedObjectController.h"
#include "bench/ColdRun.h"
#include "bench/HouseGenerator.h"
#include "host/headless/HeadlessApp.h"
#include "overlay/ArUi.h"
#include "overlay/UiFactory.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace {

using namespace Tervane;
using namespace Tervane::Engine;
namespace fs = std::filesystem;

constexpr int Rooms = 8;  // the most room buttons the overlay shows

// Keeps only the log lines of the set-up, to tell why it failed.
class SetUpTrace final : public Host::Trace {
 public:
  void Emit(std::string_view key, std::string_view json) override {
    if (key == "log" && !quiet) logs += std::string(json) + "\n";
  }
  using Trace::Emit;
  std::string logs;
  bool quiet = false;
};

std::string Encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The room: a floor, then table tops, walls and ceilings on a grid around the phone, all
// detected at once.
Host::SimRoom Room(int planes) {
  Host::SimRoom room;
  room.planes.push_back({.id = "floor", .size = {30, 30}});
  for (int i = 1; i < planes; ++i) {
    Host::SimPlane p;
    p.id = "plane-" + std::to_string(i);
    float x = static_cast<float>(i % 10) * 1.3f - 6.0f, z = static_cast<float>(i / 10) * 1.7f - 2.0f;
    switch (i % 4) {
      case 0:
      case 1:
        p.alignment = Ar::PlaneAlignment::HorizontalUp;
        p.center = {x, 0.45f + 0.1f * static_cast<float>(i % 5), z};
        p.size = {0.9f, 0.6f};
        p.yaw = static_cast<float>(i * 17 % 90);
        break;
      case 2:
        p.alignment = Ar::PlaneAlignment::Vertical;
        p.center = {x, 1.3f, z + 6.0f};
        p.size = {1.2f, 2.6f};
        p.yaw = static_cast<float>(i * 23 % 180);
        break;
      default:
        p.alignment = Ar::PlaneAlignment::HorizontalDown;
        p.center = {x, 2.6f, z};
        p.size = {2.0f, 2.0f};
        break;
    }
    room.planes.push_back(p);
  }
  return room;
}

// The layout the page sends: every generated piece, its plan position as drawn, one big room.
std::string PiecesJson(int pieces) {
  std::string json = "{\"items\":[";
  for (int k = 0; k < pieces; ++k) {
    float px = static_cast<float>(k % 20) * 0.5f - 4.75f, pz = static_cast<float>(k / 20) * 0.8f - 3.6f;
    if (k > 0) json += ",";
    json += "{\"id\":\"" + std::to_string(k) + "\",\"name\":\"Meuble " + std::to_string(k) + "\",\"x\":" +
            std::to_string(px) + ",\"z\":" + std::to_string(pz) +
            ",\"rotation\":0,\"room\":[-6,-5,6,30],\"w\":0.4,\"d\":0.4}";
  }
  return json + "]}";
}

std::string RoomsJson() {
  std::string json = "{\"items\":[";
  for (int r = 0; r < Rooms; ++r) {
    if (r > 0) json += ",";
    json += "{\"name\":\"Pièce " + std::to_string(r) + "\",\"x\":" + std::to_string(r == 0 ? 0.0 : 0.3 * r) + ",\"z\":0}";
  }
  return json + "]}";
}

// The app in AR mode with the scene described above, the piece under `finger` selected and the
// finger down on it. Throws when a step of the set-up does not come out as expected.
struct ArScene {
  fs::path dir;
  SetUpTrace trace;
  std::unique_ptr<Host::HeadlessApp> app;
  glm::vec2 finger{0.0f};

  // `models` placed: the house and models - 1 pieces of furniture; `controls` registered overlay
  // controls: the overlay's own, then a bar of buttons. Its files go to `folder`.
  ArScene(int pieces, int planes, int models, int controls, fs::path folder) {
    const int PlacedModels = models, Controls = controls;
    dir = std::move(folder);
    fs::create_directories(dir);
    {
      auto house = Bench::HouseGenerator::Build(static_cast<std::size_t>(pieces), 4);
      std::ofstream(dir / "maison.glb", std::ios::binary).write(reinterpret_cast<const char*>(house.data()),
                                                                 static_cast<std::streamsize>(house.size()));
    }
    AR::ArUi::Buttons.clear();  // entries of an earlier run's destroyed overlay
    AR::HousePieces::Clear();

    Host::HeadlessApp::Config config;
    config.storage = dir / "storage";
    config.routes.push_back({.url = "https://cdn.example/maison.glb", .file = (dir / "maison.glb").string()});
    config.sim.room = Room(planes);
    config.sim.camera = {.position = {0, 1.4f, 0}, .yaw = 0, .pitch = -40};
    app = std::make_unique<Host::HeadlessApp>(config, trace);
    app->Frames(2);
    std::string link = "tervane://ar?mode=house-real&modelUrl=" + Encode("https://cdn.example/maison.glb") +
                       "&rooms=" + Encode(RoomsJson()) + "&pieces=" + Encode(PiecesJson(pieces));
    // A deep link, not a page navigation: the headless web view matches navigations with a
    // backtracking regex that runs out of stack on a link this long.
    app->World().DeliverDeepLink(link);
    app->Frames(90);
    Tap("Pièce 0");
    app->Frames(2);

    auto& scene = app->Scene();
    auto loader = scene.arMode->Loader;
    if (!loader || loader->Placed.size() != 1) throw std::runtime_error("the house was not placed");
    if (AR::HousePieces::Count() != pieces) throw std::runtime_error("not every piece was attached");
    auto house = loader->Placed[0];
    auto houseController = house->GetComponent<AR::PlacedObjectController>();

    // 19 pieces of furniture around the phone, as the placement would leave them.
    auto sofa = ReadFile(fs::path(TERVANE_SOURCE_DIR) / "examples" / "models" / "canape.glb");
    for (int i = 1; i < PlacedModels; ++i) {
      auto model = AR::GlbRuntimeLoader::BuildModel(sofa, "Canapé " + std::to_string(i));
      if (!model) throw std::runtime_error("the sofa did not build");
      float a = glm::radians(static_cast<float>(i) * 360.0f / (PlacedModels - 1));
      model->GetTransform().SetPosition({3.0f * std::sin(a), 0.0f, 3.0f * std::cos(a)});
      model->SetActive(true);
      auto controller = model->AddComponent<AR::PlacedObjectController>();
      controller->Placer = houseController->Placer;
      loader->MarkPlaced(model);
    }
    AR::PlacedObjectController::Selected = houseController;

    // The overlay registers about 20 controls of its own; a bar of small buttons along the top of
    // the screen brings them to 60, all shown.
    auto canvas = scene.arMode->UiCanvas;
    int extra = Controls - static_cast<int>(AR::ArUi::Buttons.size());
    for (int i = 0; i < extra; ++i) {
      auto button = UI::UiFactory::CreateButton(canvas, "Extra " + std::to_string(i), UI::UiFactory::ColorPrimary);
      auto rect = button->GameObject().GetComponent<UiRect>();
      float left = static_cast<float>(i) / static_cast<float>(extra);
      UI::UiFactory::SetAnchoredRect(rect, {left, 0.9f}, {left + 1.0f / static_cast<float>(extra), 0.92f}, {1, 0}, {-1, 0});
      AR::ArUi::Register(rect);
    }

    // The finger goes down on a piece in view, off the overlay, and starts dragging it.
    auto camera = Camera::Main();
    for (auto& piece : AR::HousePieces::Pieces) {
      glm::vec3 s = camera->WorldToScreenPoint(piece->GetTransform().Position() + glm::vec3(0, 0.4f, 0));
      if (s.z <= 0 || s.x < 200 || s.x > 880 || s.y < 700 || s.y > 1700) continue;
      if (AR::ArUi::IsOverUi({s.x, s.y})) continue;
      finger = {s.x, s.y};
      app->Frame(FrameInput{.touches = {Touch{0, finger, {}, TouchPhase::Began}}});
      if (AR::HousePieces::Selected) break;
    }
    if (!AR::HousePieces::Selected) throw std::runtime_error("no piece under the finger");
    trace.quiet = true;  // the timed frames keep nothing
  }

  // One frame of the drag: the finger goes back and forth a few pixels away from where it came down.
  void DragFrame(std::int64_t i) {
    glm::vec2 at = finger + (i % 2 == 0 ? glm::vec2(12.0f, 6.0f) : glm::vec2(6.0f, 3.0f));
    app->Frame(FrameInput{.touches = {Touch{0, at, {}, TouchPhase::Moved}}});
  }

  void Tap(const std::string& label) {
    auto control = Ui::FindShownControl(label);
    if (!control) throw std::runtime_error("no control " + label + "; log:\n" + trace.logs);
    app->Frame(FrameInput{.touches = {Touch{0, control->center, {}, TouchPhase::Began}}});
    app->Frame(FrameInput{.touches = {Touch{0, control->center, {}, TouchPhase::Ended}}});
  }

  ~ArScene() {
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::unique_ptr<ArScene> MakeScene(const benchmark::State& state, fs::path folder) {
  return std::make_unique<ArScene>(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                   static_cast<int>(state.range(2)), static_cast<int>(state.range(3)),
                                   std::move(folder));
}

fs::path BenchFolder(const std::string& what) {
  return fs::temp_directory_path() / ("tervane-bench-" + what + "-" + std::to_string(::getpid()));
}

void RunArFrame(benchmark::State& state) {
  std::unique_ptr<ArScene> scene;
  try {
    scene = MakeScene(state, BenchFolder("frame"));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  std::int64_t i = 0;
  for (auto _ : state) scene->DragFrame(i++);
  if (!AR::HousePieces::Selected || !AR::HousePieces::Selected->Moved())
    state.SkipWithError("the drag did not move the piece");
  state.counters["pieces"] = static_cast<double>(AR::HousePieces::Count());
  state.counters["planes"] = static_cast<double>(state.range(1));
  state.counters["controls"] = static_cast<double>(AR::ArUi::Buttons.size());
  state.counters["placed"] = static_cast<double>(scene->app->Scene().arMode->Loader->Placed.size());
}

// The baseline: a frame of the same app at its start, the web shop shown and no AR scene.
void BM_WebShellFrame(benchmark::State& state) {
  fs::path dir = BenchFolder("shell");
  SetUpTrace trace;
  trace.quiet = true;
  {
    Host::HeadlessApp::Config config;
    config.storage = dir / "storage";
    Host::HeadlessApp app(config, trace);
    app.Frames(2);
    for (auto _ : state) app.Frame();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Cold: the first frames of the drag in a new child process each time, the scene built there
// (untimed) just before, as a user meets them once the AR view has opened; one iteration is
// the mean of those frames.
constexpr int ColdFrames = 10;

// Runs `build` then times the first ColdFrames of `frame` in a new child process each
// iteration, in a folder removed after each.
template <typename Build, typename Frame>
void RunCold(benchmark::State& state, const std::string& what, Build build, Frame frame) {
  const fs::path dir = BenchFolder(what);
  for (auto _ : state) {
    const double seconds = Bench::ColdRun([&] { build(dir); }, [&] {
      for (int i = 0; i < ColdFrames; ++i) frame(i);
    });
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (seconds < 0) {
      state.SkipWithError(("the cold " + what + " failed").c_str());
      break;
    }
    state.SetIterationTime(seconds / ColdFrames);
  }
}

void BM_ArFrameCold(benchmark::State& state) {
  std::unique_ptr<ArScene> scene;
  RunCold(state, "frame-cold", [&](const fs::path& dir) { scene = MakeScene(state, dir); }, [&](int i) {
    scene->DragFrame(i);
    if (i == ColdFrames - 1 && !AR::HousePieces::Selected->Moved()) throw std::runtime_error("no drag");
  });
}

// The cold baseline: the first frames of the web shell just started, in a new process.
void BM_WebShellFrameCold(benchmark::State& state) {
  SetUpTrace trace;
  trace.quiet = true;
  std::unique_ptr<Host::HeadlessApp> app;
  RunCold(state, "shell-cold", [&](const fs::path& dir) {
    Host::HeadlessApp::Config config;
    config.storage = dir / "storage";
    app = std::make_unique<Host::HeadlessApp>(config, trace);
    app->Frames(2);
  }, [&](int) { app->Frame(); });
}

void BM_ArFrame(benchmark::State& state) { RunArFrame(state); }
void BM_ArFramePieces(benchmark::State& state) { RunArFrame(state); }
void BM_ArFramePlanes(benchmark::State& state) { RunArFrame(state); }

}  // namespace

BENCHMARK(BM_WebShellFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_ArFrame)->Args({300, 50, 20, 60})->Args({1200, 200, 80, 240})->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ArFramePieces)->ArgsProduct({{75, 150, 300, 600}, {50}, {20}, {60}})->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_WebShellFrameCold)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ArFrameCold)->Args({300, 50, 20, 60})->Args({1200, 200, 80, 240})->Unit(benchmark::kMicrosecond)
    ->UseManualTime()->Iterations(10);
BENCHMARK(BM_ArFramePlanes)->ArgsProduct({{300}, {12, 25, 50, 100}, {20}, {60}})->Unit(benchmark::kMicrosecond)->MinTime(0.3);

BENCHMARK_MAIN();
