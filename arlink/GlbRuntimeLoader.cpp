#include "arlink/GlbRuntimeLoader.h"

#include <algorithm>
#include <chrono>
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
  explicit RootUnderConstruction(Ref<Object> root) : object(std::move(root)) {}
  RootUnderConstruction(const RootUnderConstruction&) = delete;
  RootUnderConstruction& operator=(const RootUnderConstruction&) = delete;
  ~RootUnderConstruction() { Object::Destroy(object); }
  Ref<Object> Release() { return std::exchange(object, {}); }
};

// What a worker makes of a downloaded file: the scene ready to be created, or why there is none.
struct PreparedModel {
  std::optional<Gltf::PreparedScene> scene;
  std::optional<Failure> parseFailure;
  std::optional<Failure> sceneFailure;
  bool cancelled = false;
};

// Any thread: the file read, then released, and its scene prepared.
PreparedModel PrepareModel(std::vector<std::uint8_t> bytes, std::stop_token stop);
// Main thread: logs why a prepared model has no scene, and says whether it has one.
bool CheckPrepared(const PreparedModel& prepared);
// Main thread: a new inactive model root, named after the display name.
Ref<Object> NewRoot(const std::string& displayName);
// Main thread: the collider and the shadow around the finished scene under the root.
void FinishModel(const Ref<Object>& root);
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
  _cancel.request_stop();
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
  _cancel.request_stop();  // an earlier load still being read is no longer wanted
  _cancel = std::stop_source();
  const std::stop_token cancel = _cancel.get_token();
  const Ref<GlbRuntimeLoader> self = Self<GlbRuntimeLoader>();
  const auto stale = [&] { return !self || self->_loadGeneration != generation; };
  const auto dropped = [&] {
    Log::Info("GlbRuntimeLoader: dropped a model that is no longer wanted - " + modelUrl);
    return Ref<Object>();
  };

  std::optional<std::vector<std::uint8_t>> bytes;
  try {
    bytes = co_await DownloadBytesAsync(modelUrl, std::move(onProgress));
  } catch (...) {
    std::throw_with_nested(LoadError(modelUrl, "download"));
  }
  if (!bytes) co_return nullptr;

  // The file is read on a worker, which owns it (and releases it once read) and what it makes
  // until the task resumes here with it.
  std::optional<RootUnderConstruction> root;
  try {
    std::function<PreparedModel(std::stop_token)> work = [file = std::move(*bytes)](std::stop_token stop) mutable {
      return PrepareModel(std::move(file), stop);
    };
    bytes.reset();
    Task<PreparedModel> preparing = RunOnWorker(std::move(work), cancel);
    PreparedModel prepared = co_await std::move(preparing);
    if (prepared.cancelled) co_return dropped();
    if (!CheckPrepared(prepared)) co_return nullptr;
    if (stale()) co_return dropped();

    // The objects are made a bounded time per frame, so that a house of thousands of nodes does
    // not stop the frames; a host that runs frames deterministically makes them at once.
    const bool atOnce = World::Current().Workers() == WorkerWait::Block;
    const auto deadline = [&] {
      return atOnce ? std::chrono::steady_clock::time_point::max() : std::chrono::steady_clock::now() + MainThreadStep;
    };
    root.emplace(NewRoot(displayName));
    Gltf::SceneInstantiation build(std::move(*prepared.scene), root->object->GetTransform());
    prepared = {};
    while (!build.Step(deadline())) {
      co_await Wait::NextFrame{};
      if (stale() || !root->object) co_return dropped();
    }
    FinishModel(root->object);
  } catch (...) {
    std::throw_with_nested(LoadError(modelUrl, "import"));
  }

  if (stale()) co_return dropped();
  Object::Destroy(self->_pending);
  self->_pending = root->Release();
  co_return self->_pending;
}

Ref<Object> GlbRuntimeLoader::BuildModel(std::vector<std::uint8_t> bytes, const std::string& displayName) {
  PreparedModel prepared = PrepareModel(std::move(bytes), {});
  if (!CheckPrepared(prepared)) return nullptr;
  RootUnderConstruction root{NewRoot(displayName)};
  Gltf::SceneInstantiation(std::move(*prepared.scene), root.object->GetTransform())
      .Step(std::chrono::steady_clock::time_point::max());
  FinishModel(root.object);
  return root.Release();
}

namespace {

PreparedModel PrepareModel(std::vector<std::uint8_t> bytes, std::stop_token stop) {
  PreparedModel prepared;
  // Read into the engine's frame where the file holds it: the file becomes the meshes' storage
  // (or goes, once read, when little of it is vertex data), and the scene takes the data as it lies.
  auto loaded = Gltf::LoadForSceneInPlace(std::move(bytes), stop);
  if (stop.stop_requested()) {
    prepared.cancelled = true;
  } else if (!loaded) {
    prepared.parseFailure = loaded.Error();
  } else if (auto scene = Gltf::PrepareMainScene(std::move(loaded.Value()), stop); !scene) {
    prepared.cancelled = stop.stop_requested();
    prepared.sceneFailure = scene.Error();
  } else {
    prepared.scene.emplace(std::move(scene.Value()));
  }
  return prepared;
}

bool CheckPrepared(const PreparedModel& prepared) {
  if (prepared.parseFailure) {
    Log::Error("GlbRuntimeLoader: the GLB importer could not parse the downloaded model - " + prepared.parseFailure->Text());
    return false;
  }
  if (prepared.sceneFailure) {
    Log::Error("GlbRuntimeLoader: the GLB importer could not instantiate the model's scene - " +
               prepared.sceneFailure->Text());
    return false;
  }
  return prepared.scene.has_value();
}

Ref<Object> NewRoot(const std::string& displayName) {
  Ref<Object> root = Object::Create(displayName.empty() ? GlbRuntimeLoader::DefaultName : displayName);
  root->SetActive(false);
  return root;
}

void FinishModel(const Ref<Object>& root) {
  Bounds bounds = GlbRuntimeLoader::LocalBounds(*root);
  auto collider = root->AddComponent<BoxCollider>();
  collider->center = bounds.center;
  collider->size = glm::max(bounds.extents * 2.0f, glm::vec3(GlbRuntimeLoader::MinColliderSize));
  BlobShadow::Add(root, bounds);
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
  co_return request->TakeBody();  // moved, not copied: the worker releases it once read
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
