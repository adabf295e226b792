#pragma once
// Builds a loaded model's main scene as engine scene objects: what Gltf::InstantiateMainScene
// does (platform/gltf.h).
//
//   Detail::SceneBuilder builder(model);
//   auto built = builder.Build(root->GetTransform());   // Result<bool>
//
// Main thread only (it creates scene objects). One builder serves one build; it shares meshes,
// materials and textures among the nodes that use the same ones.

#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine.h"
#include "platform/gltf.h"
#include "platform/render.h"

namespace Tervane::Gltf::Detail {

class SceneBuilder {
 public:
  explicit SceneBuilder(const Model& model) : _model(model) {}
  // Takes each primitive's vertex data out of `model` instead of copying it.
  explicit SceneBuilder(Model& model, bool consume) : _model(model), _consumed(consume ? &model : nullptr) {}

  // Nothing is created when it fails.
  Engine::Result<bool> Build(Engine::Transform& parent);

 private:
  void BuildNode(std::size_t index, const Engine::Ref<Engine::Object>& parent,
                 std::vector<std::pair<std::size_t, Engine::Ref<Engine::Object>>>& pending);
  void AddPrimitive(Engine::Object& object, std::size_t mesh, std::size_t primitive);
  std::shared_ptr<Engine::Mesh> MeshOf(std::size_t mesh, std::size_t primitive);
  std::shared_ptr<Engine::Material> MaterialOf(const Primitive& primitive);
  std::shared_ptr<Engine::Texture2D> TextureOf(std::size_t texture);

  const Model& _model;
  Model* _consumed = nullptr;  // the same model when its vertex data may be taken
  std::shared_ptr<const Engine::Shader> _lit;
  std::shared_ptr<const Engine::Shader> _unlit;
  std::map<std::pair<std::size_t, std::size_t>, std::shared_ptr<Engine::Mesh>> _meshes;
  std::map<std::size_t, std::shared_ptr<Engine::Material>> _materials;
  std::shared_ptr<Engine::Material> _defaultMaterial;
  std::map<std::size_t, std::shared_ptr<Engine::Texture2D>> _textures;
};

}  // namespace Tervane::Gltf::Detail
