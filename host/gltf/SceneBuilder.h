#pragma once
// Builds a loaded model's main scene as engine scene objects: what Gltf::InstantiateMainScene
// and Gltf::PrepareMainScene do (platform/gltf.h).
//
//   Detail::SceneBuilder builder(model);
//   auto plan = builder.Prepare();   // any thread: meshes, materials, textures, the objects' list
//   SceneInstantiation(PreparedScene(std::move(plan.Value())), root->GetTransform()).Step(...);
//
// Prepare touches no scene object and nothing shared, so it runs on any thread; the objects are
// created on the main thread from its plan. One builder serves one build; it shares meshes,
// materials and textures among the nodes that use the same ones.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine.h"
#include "platform/gltf.h"
#include "platform/render.h"

namespace Tervane::Gltf::Detail {

// One scene object to create: `parent` indexes an earlier entry, or is NoParent for the scene's
// parent; a drawn primitive has its mesh and material.
struct PlannedObject {
  static constexpr std::size_t NoParent = static_cast<std::size_t>(-1);
  std::size_t parent = NoParent;
  std::string name;
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
  std::shared_ptr<Engine::Mesh> mesh;
  std::shared_ptr<Engine::Material> material;
};

// The objects in creation order: each after its parent.
struct ScenePlan {
  std::vector<PlannedObject> objects;
};

class SceneBuilder {
 public:
  explicit SceneBuilder(const Model& model) : _model(model) {}
  // Takes each primitive's vertex data out of `model` instead of copying it.
  explicit SceneBuilder(Model& model, bool consume) : _model(model), _consumed(consume ? &model : nullptr) {}

  // Fails when the model has no scene or the engine no mesh shader; stops, failing, when `stop`
  // is set.
  Engine::Result<std::unique_ptr<ScenePlan>> Prepare(std::stop_token stop = {});

 private:
  void PlanNode(std::size_t index, std::size_t parent, ScenePlan& plan,
                std::vector<std::pair<std::size_t, std::size_t>>& pending);
  void PlanPrimitive(ScenePlan& plan, std::size_t object, std::size_t mesh, std::size_t primitive);
  std::shared_ptr<Engine::Mesh> MeshOf(std::size_t mesh, std::size_t primitive);
  std::shared_ptr<Engine::Material> MaterialOf(const Primitive& primitive);
  Engine::TextureSlot SlotOf(const std::optional<TextureRef>& ref, Engine::Texture2D::ColorSpace space);
  std::shared_ptr<Engine::Texture2D> TextureOf(std::size_t texture, Engine::Texture2D::ColorSpace space);

  const Model& _model;
  Model* _consumed = nullptr;  // the same model when its vertex data may be taken
  std::shared_ptr<const Engine::Shader> _standard;
  std::map<std::pair<std::size_t, std::size_t>, std::shared_ptr<Engine::Mesh>> _meshes;
  std::map<std::size_t, std::shared_ptr<Engine::Material>> _materials;
  std::shared_ptr<Engine::Material> _defaultMaterial;
  // By texture and whether it is read as sRGB (a texture used both ways is two).
  std::map<std::pair<std::size_t, bool>, std::shared_ptr<Engine::Texture2D>> _textures;
};

}  // namespace Tervane::Gltf::Detail
