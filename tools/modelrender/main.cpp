// Renders GLB files with the app's own importer and renderer, headless, for comparing with
// another glTF renderer: each model framed alone in the virtual room, lit by the AR light at the
// session's light estimate and by the room's environment.
//
//   tervane_modelrender OUT_DIR SIZE [NAME=]MODEL.glb...
//
// For each model NAME (given, else its file name without .glb), OUT_DIR/NAME/ gets room.png (in the room),
// black.png and white.png (the same view on plain black and on plain white, whose difference
// gives the picture's coverage), the environment's six faces env-px.png ... env-nz.png (as drawn,
// sRGB, each PNG's top row the face's first row) and view.json: the camera, the light, the
// model's offset and the environment's strength, in the engine's frame (the file's x mirrored).
// Exit 0 when every model rendered, 1 otherwise (a line on stderr per failure), 2 for bad usage.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/gl/GlEnvironmentCapture.h"
#include "host/gl/GlRenderer.h"
#include "host/gl/PngWriter.h"
#include "host/sim/SimRoomImage.h"
#include "platform/ar.h"
#include "platform/gltf.h"

namespace {

using namespace Tervane;
using namespace Tervane::Engine;
namespace fs = std::filesystem;

// The demo's room: a floor of 6 × 7 m before the phone, the closed room drawn around it.
class Room final : public Host::CameraImageSource {
 public:
  Room() {
    Host::SimPlane floor;
    floor.id = "sol";
    floor.center = {0, 0, 1.5f};
    floor.size = {6, 7};
    _room.planes.push_back(floor);
  }
  bool FillCameraImage(const Host::CameraImageView&, Host::CameraImage& image) override {
    Host::SimRoomImage::Draw(_room, image);
    return true;
  }

 private:
  Host::SimRoom _room;
};

// The AR session's light: its direction and the light estimate at a middling brightness.
const glm::quat LightRotation = Euler(55.0f, -30.0f, 0.0f);
constexpr float LightIntensity = 1.0f;
constexpr float Ambient = 0.62f;
constexpr float FieldOfView = 40.0f;
const glm::vec3 Target{0.0f, 0.9f, 1.5f};  // where the model's box centre goes
const glm::vec3 ViewFrom = glm::normalize(glm::vec3(0.25f, 0.35f, 1.0f));  // before its front (+z)

std::string Vec(const glm::vec3& v) {
  std::ostringstream s;
  s.precision(9);
  s << "[" << v.x << ", " << v.y << ", " << v.z << "]";
  return s.str();
}

Result<bool> Save(Host::GlRenderer& renderer, const fs::path& path) {
  auto frame = renderer.Capture();
  if (!frame) return frame.Error();
  return Host::WritePng(*frame.Value(), path);
}

Result<bool> RenderOne(Host::GlRenderer& renderer, Room& room, const fs::path& file, const fs::path& out, int size) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return Failure{file.string(), "unreadable"};
  auto loaded = Gltf::LoadForScene(bytes);
  if (!loaded) return loaded.Error();
  auto holder = Object::Create("Holder");
  auto root = Object::Create("Model", holder);
  if (auto built = Gltf::InstantiateMainScene(std::move(loaded.Value()), root->GetTransform()); !built)
    return built.Error();
  // The model's box, its centre put on the target.
  Bounds box;
  bool any = false;
  for (const auto& r : holder->GetComponentsInChildren<MeshRenderer>(true)) {
    const Bounds b = r->WorldBounds();
    if (!any) box = Bounds{b.center, glm::vec3(0.0f)}, any = true;
    box.Encapsulate(b.center - b.extents);
    box.Encapsulate(b.center + b.extents);
  }
  if (!any) return Failure{file.string(), "nothing to draw"};
  const glm::vec3 offset = Target - box.center;
  holder->GetTransform().SetPosition(offset);
  const float radius = std::max(glm::length(box.extents), 1e-3f);
  const float distance = radius / std::sin(glm::radians(FieldOfView / 2)) * 1.05f;
  const glm::vec3 eye = Target + ViewFrom * distance;

  auto cameraObject = Object::Create("Camera");
  cameraObject->SetTag(Camera::MainCameraTag);
  cameraObject->GetTransform().SetPosition(eye);
  cameraObject->GetTransform().SetRotation(LookRotation(Target - eye));
  auto camera = cameraObject->AddComponent<Camera>();
  camera->fieldOfView = FieldOfView;
  camera->nearClipPlane = distance / 100;
  camera->farClipPlane = distance * 100 + 20;
  auto background = cameraObject->AddComponent<Ar::ArCameraBackground>();
  auto light = Object::Create("Light");
  light->GetTransform().SetRotation(LightRotation);
  light->AddComponent<DirectionalLight>()->intensity = LightIntensity;

  fs::create_directories(out);
  renderer.SetCameraImageSource(&room);  // the environment again, from this camera
  auto draw = [&](const char* name) -> Result<bool> {
    if (auto drawn = renderer.Draw(); !drawn) return drawn.Error();
    return Save(renderer, out / name);
  };
  if (auto r = draw("room.png"); !r) return r;
  background->SetEnabled(false);
  camera->backgroundColor = {0, 0, 0, 1};
  if (auto r = draw("black.png"); !r) return r;
  camera->backgroundColor = {1, 1, 1, 1};
  if (auto r = draw("white.png"); !r) return r;

  const Host::GlEnvironmentCapture* environment = renderer.Environment();
  if (!environment) return Failure{file.string(), "no environment was captured"};
  const char* faces[6] = {"env-px.png", "env-nx.png", "env-py.png", "env-ny.png", "env-pz.png", "env-nz.png"};
  const int side = Host::GlEnvironmentCapture::Side;
  for (int f = 0; f < 6; ++f) {
    Texture2D texture(side, side, Texture2D::Unfilled{});
    const auto& pixels = environment->Faces()[std::size_t(f)];
    auto* rgba = reinterpret_cast<std::uint8_t*>(texture.WritablePixels().data());
    // The texture's last row is the PNG's top row: the face's first.
    for (int y = 0; y < side; ++y)
      std::copy_n(pixels.begin() + std::ptrdiff_t(y) * side * 4, side * 4, rgba + std::ptrdiff_t(side - 1 - y) * side * 4);
    if (auto written = Host::WritePng(texture, out / faces[f]); !written) return written;
  }
  std::ofstream view(out / "view.json");
  view << "{\n  \"size\": " << size << ",\n  \"fieldOfView\": " << FieldOfView << ",\n  \"near\": "
       << camera->nearClipPlane << ",\n  \"far\": " << camera->farClipPlane << ",\n  \"eye\": " << Vec(eye)
       << ",\n  \"target\": " << Vec(Target) << ",\n  \"offset\": " << Vec(offset)
       << ",\n  \"lightDirection\": " << Vec(LightRotation * glm::vec3(0, 0, 1)) << ",\n  \"lightIntensity\": "
       << LightIntensity << ",\n  \"environmentIntensity\": " << Ambient << "\n}\n";
  if (!view) return Failure{(out / "view.json").string(), "could not be written"};
  Object::Destroy(holder);
  Object::Destroy(cameraObject);
  Object::Destroy(light);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: tervane_modelrender OUT_DIR SIZE [NAME=]MODEL.glb...\n";
    return 2;
  }
  const fs::path out = argv[1];
  const int size = std::atoi(argv[2]);
  if (size < 16 || size > 4096) {
    std::cerr << "tervane_modelrender: SIZE " << argv[2] << " is not from 16 to 4096\n";
    return 2;
  }
  World world;
  ScreenInfo screen;
  screen.width = screen.height = size;
  screen.safeArea = Rect{0, 0, float(size), float(size)};
  world.SetScreen(screen);
  RenderSettings::SetAmbientMode(AmbientMode::Flat);
  RenderSettings::SetAmbientLight({Ambient, Ambient, Ambient, 1});
  auto made = Host::GlRenderer::Create();
  if (!made) {
    std::cerr << "tervane_modelrender: " << made.Error().Text() << "\n";
    return 1;
  }
  Room room;
  int failures = 0;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i], name;
    // NAME=PATH, where NAME holds no slash.
    if (const auto equals = arg.find('='); equals != std::string::npos && arg.substr(0, equals).find('/') == std::string::npos)
      name = arg.substr(0, equals), arg = arg.substr(equals + 1);
    const fs::path file = arg;
    if (name.empty()) name = file.stem().string();
    auto rendered = RenderOne(*made.Value(), room, file, out / name, size);
    world.RunFrame({});  // reclaims the model's objects
    if (!rendered) {
      std::cerr << "tervane_modelrender: " << file.string() << ": " << rendered.Error().Text() << "\n";
      ++failures;
    }
  }
  made.Value()->SetCameraImageSource(nullptr);
  return failures ? 1 : 0;
}
