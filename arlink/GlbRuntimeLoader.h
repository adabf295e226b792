#pragma once
// Downloads GLB models over HTTP and turns each into a hidden scene object with a touch collider
// and a contact shadow; keeps AR mode's models: the one loaded but not yet placed (`Pending`)
// and those placed since (`Placed`).
//
//   auto loader = object->AddComponent<GlbRuntimeLoader>();
//   Engine::Ref<Engine::Object> model = co_await loader->LoadAsync(url, "Canapé");  // inside a Task
//   if (model) { /* inactive, and loader->Pending now */ }
//   loader->MarkPlaced(model);   // when put on the floor
//   loader->Unload();            // at the end of AR mode: every model destroyed
//
// Main thread only; the load resumes on the main thread, once per frame while it downloads.
// Between the download and the model, the file is read, checked and decoded and the scene's
// meshes, materials and textures are made on a worker thread (Engine::RunOnWorker), which owns
// the file and what it makes until it hands them back; the main thread then only creates the
// scene objects, MainThreadStep at a time per frame, and adds the collider and the shadow.
// Under a host that runs frames deterministically (Engine::WorkerWait::Block) the main thread
// waits for the worker and creates every object at once, so a load ends on the frame its
// download does, whatever the machine's speed.
//
// Stale loads: every LoadAsync and every Unload bumps a load generation, and a load remembers the
// generation it started with. A load that completes after Unload, or after a newer LoadAsync
// began, is no longer wanted: its worker is asked to stop, the model it built is destroyed and
// never becomes Pending, and the task yields none. A load whose loader was destroyed meanwhile
// ends the same way. So a caller that runs one load at a time sees its last load win, and Unload
// leaves nothing behind.
//
// Lifetime: the loader owns the models. It destroys a replaced pending model, removed models and
// everything on Unload; a model destroyed by someone else reads as null in Pending and Placed.
//
// Every load sends its own GET, so a file changed or withdrawn on the server is seen at once; the
// downloaded bytes go as soon as they are parsed.
//
// Progress: while a model downloads, LoadAsync's progress handler hears how far it is.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/physics.h"

namespace Tervane::AR {

class GlbRuntimeLoader : public Engine::Component {
 private:
  // First: the read-only views below refer to them.
  Engine::Ref<Engine::Object> _pending;
  std::vector<Engine::Ref<Engine::Object>> _placed;

 public:
  // The most recently loaded model not yet placed, or null. Only the loader changes it.
  const Engine::Ref<Engine::Object>& Pending = _pending;
  // Every model placed at least once and not removed since, in the order of first placement.
  const std::vector<Engine::Ref<Engine::Object>>& Placed = _placed;

  // The smallest collider side, so that a flat model (a rug) can still be touched.
  static constexpr float MinColliderSize = 0.05f;
  static constexpr const char* DefaultName = "PlacedFurniture";
  // The main thread's time per frame for creating a model's scene objects.
  static constexpr std::chrono::microseconds MainThreadStep{2000};

  // How far a download is: body bytes received, and the announced size when there is one.
  struct Progress {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> expected;
    bool operator==(const Progress&) const = default;
  };
  // Called on the main thread from a load's once-per-frame poll, at most once per frame and only
  // when the figures changed, from the first figure known until the download ends (never
  // after). The load keeps the handler until then: whatever it
  // captures must stay valid, or be checked, for that long.
  using ProgressHandler = std::function<void(const Progress&)>;

  // What a load's task faults with when the HTTP client or the importer throws: where it was
  // raised ("download" or "import", and the address), the thrown error nested inside it
  // (std::rethrow_if_nested gives it back).
  struct LoadError : std::runtime_error {
    LoadError(std::string url, std::string stage);
    std::string Url;
    std::string Stage;
  };

  // The pending model if there is one, else the last of Placed, else null.
  Engine::Ref<Engine::Object> LoadedModel() const;
  // Destroys every model, clears PlacedObjectController::Selected and makes loads in flight stale.
  void Unload();
  // Takes the model out of Placed (and Pending) and destroys it. Null does nothing.
  void Remove(const Engine::Ref<Engine::Object>& model);
  // Clears Pending if it is this model, and adds it to Placed once. Null does nothing.
  void MarkPlaced(const Engine::Ref<Engine::Object>& model);

  // Downloads modelUrl and builds the model: a new inactive root named displayName (or
  // DefaultName) at the origin, the file's main scene under it, a box collider around its
  // bounds (at least MinColliderSize on each axis) and a BlobShadow. It then replaces the pending
  // model (destroying the old one) and is yielded, still inactive. Yields null, logging an error,
  // when the download fails ("GlbRuntimeLoader: download failed - HTTP 404"), the bytes are not a
  // readable GLB, or the scene cannot be built; Pending and Placed then stay as they were. A stale
  // load yields null (see above). Errors thrown by the HTTP client or the importer fault the task,
  // as a LoadError around them.
  Engine::Task<Engine::Ref<Engine::Object>> LoadAsync(std::string modelUrl, std::string displayName,
                                                      ProgressHandler onProgress = {});

  // The part of LoadAsync after the download, on its own for benchmarks: the model built from
  // the GLB bytes (released once parsed), or null after logging why. Not Pending yet.
  static Engine::Ref<Engine::Object> BuildModel(std::vector<std::uint8_t> bytes, const std::string& displayName);

  // The box around all mesh geometry under `root` (itself included, inactive objects too), in
  // root's own frame; a 0.5 m cube standing on the origin when there is none.
  static Engine::Bounds LocalBounds(const Engine::Object& root);

 private:
  // The response body, or none after logging the client's error text. The request is released
  // when the task ends, however it ends.
  static Engine::Task<std::optional<std::vector<std::uint8_t>>> DownloadBytesAsync(std::string url,
                                                                                   ProgressHandler onProgress);

  std::uint64_t _loadGeneration = 0;
  std::stop_source _cancel;  // the latest load's worker's; set when that load goes stale
};

}  // namespace Tervane::AR
