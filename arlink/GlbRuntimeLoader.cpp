#include "arlink/GlbRuntimeLoader.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "arscene/BlobShadow.h"
#include "arscene/PlacedObjectController.h"
#include "platform/gltf.h"
#include "platform/http.h"
#include "platform/render.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {
const Bounds FallbackBounds{{0.0f, 0.25f, 0.0f}, {0.25f, 0.25f, 0.25f}};

// A model root under construction: destroyed when the load ends without handing it over (a
// failure, a thrown error or a stale result).
struct RootUnderConstruction {
  Ref<Object> object;
  ~RootUnderConstruction() { Object::Destroy(object); }
  Ref<Object> Release() { return std::exchange(object, {}); }
};

// The model root built from an imported file, or null after logging why.
Ref<Object> BuildLoaded(Result<Gltf::Model> loaded, const std::string& displayName);
}  // namespace

GlbRuntimeLoader::LoadError::LoadError(std::string url, std::string stage)
    : std::runtime_error(stage + " of " + url), Url(std::move(url)), Stage(std::move(stage)) {}

Ref<Object> GlbRuntimeLoader::LoadedModel() const {
  if (_pending) return _pending;
  if (!_placed.empty()) return _placed.back();
  return nullptr;
}

void GlbRuntimeLoader::Unload() {
  ++_loadGeneration;
  Object::Destroy(_pending);
  _pending = nullptr;
  for (const auto& model : _placed) Object::Destroy(model);
  _placed.clear();
  PlacedObjectController::Selected = nullptr;
}

void GlbRuntimeLoader::Remove(const Ref<Object>& model) {
  if (!model) return;
  Ref<Object> target = model;  // `model` may be one of the entries erased here
  std::erase_if(_placed, [&](const Ref<Object>& m) { return m == target; });
  if (_pending == target) _pending = nullptr;
  Object::Destroy(target);
}

void GlbRuntimeLoader::MarkPlaced(const Ref<Object>& model) {
  if (!model) return;
  if (_pending == model) _pending = nullptr;
  if (std::none_of(_placed.begin(), _placed.end(), [&](const Ref<Object>& m) { return m == model; }))
    _placed.push_back(model);
}

Task<Ref<Object>> GlbRuntimeLoader::LoadAsync(std::string modelUrl, std::string displayName, ProgressHandler onProgress) {
  // Only `self` is used after the first wait: the loader may be destroyed meanwhile.
  const std::uint64_t generation = ++_loadGeneration;
  const Ref<GlbRuntimeLoader> self = Self<GlbRuntimeLoader>();

  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    bytes = co_await DownloadBytesAsync(modelUrl, std::move(onProgress));
  } catch (...) {
    std::throw_with_nested(LoadError(modelUrl, "download"));
  }
  if (!bytes) co_return nullptr;
  Ref<Object> model;
  try {
    model = BuildModel(std::move(*bytes), displayName);
  } catch (...) {
    std::throw_with_nested(LoadError(modelUrl, "import"));
  }
  if (!model) co_return nullptr;

  if (!self || self->_loadGeneration != generation) {
    Log::Info("GlbRuntimeLoader: dropped a model that is no longer wanted - " + modelUrl);
    Object::Destroy(model);
    co_return nullptr;
  }
  Object::Destroy(self->_pending);
  self->_pending = model;
  co_return self->_pending;
}

Ref<Object> GlbRuntimeLoader::BuildModel(std::vector<std::uint8_t> bytes, const std::string& displayName) {
  // Read straight into the engine's frame: the scene then takes the vertex data as it lies.
  auto loaded = Gltf::LoadForScene(bytes);
  bytes = {};  // the file goes before the scene is built
  return BuildLoaded(std::move(loaded), displayName);
}

namespace {

Ref<Object> BuildLoaded(Result<Gltf::Model> loaded, const std::string& displayName) {
  if (!loaded) {
    Log::Error("GlbRuntimeLoader: the GLB importer could not parse the downloaded model - " + loaded.Error().Text());
    return nullptr;
  }

  RootUnderConstruction root{Object::Create(displayName.empty() ? GlbRuntimeLoader::DefaultName : displayName)};
  root.object->SetActive(false);
  auto built = Gltf::InstantiateMainScene(std::move(loaded.Value()), root.object->GetTransform());
  if (!built) {
    Log::Error("GlbRuntimeLoader: the GLB importer could not instantiate the model's scene - " + built.Error().Text());
    return nullptr;
  }

  Bounds bounds = GlbRuntimeLoader::LocalBounds(*root.object);
  auto collider = root.object->AddComponent<BoxCollider>();
  collider->center = bounds.center;
  collider->size = glm::max(bounds.extents * 2.0f, glm::vec3(GlbRuntimeLoader::MinColliderSize));
  BlobShadow::Add(root.object, bounds);

  return root.Release();
}

}  // namespace

Task<std::optional<std::vector<std::uint8_t>>> GlbRuntimeLoader::DownloadBytesAsync(std::string url,
                                                                                    ProgressHandler onProgress) {
  std::unique_ptr<Http::Request> request = Http::CurrentClient().Get(url);
  if (!request) FailContract("GlbRuntimeLoader: the HTTP client gave no request for " + url);
  Progress reported;  // nothing known yet: no report until a byte or the size arrives
  while (!request->Done()) {
    const Progress now{request->BytesReceived(), request->BytesExpected()};
    if (onProgress && now != reported) {
      reported = now;
      onProgress(now);
    }
    co_await Wait::NextFrame{};
  }
  const Http::Response& response = request->Result();
  if (!response.Ok()) {
    Log::Error("GlbRuntimeLoader: download failed - " + response.error);
    co_return std::nullopt;
  }
  co_return response.body;
}

Bounds GlbRuntimeLoader::LocalBounds(const Object& root) {
  const glm::mat4 worldToLocal = root.GetTransform().WorldToLocal();
  std::optional<Bounds> result;
  for (const Ref<MeshFilter>& filter : root.GetComponentsInChildren<MeshFilter>(true)) {
    if (!filter->mesh) continue;
    const Bounds& own = filter->mesh->LocalBounds();
    const glm::mat4 m = worldToLocal * filter->GetTransform().LocalToWorld();
    for (int i = 0; i < 8; ++i) {
      glm::vec3 sign((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
      glm::vec3 corner = glm::vec3(m * glm::vec4(own.center + own.extents * sign, 1.0f));
      if (!result)
        result = Bounds{corner, glm::vec3(0.0f)};
      else
        result->Encapsulate(corner);
    }
  }
  return result.value_or(FallbackBounds);
}

}  // namespace Tervane::AR
