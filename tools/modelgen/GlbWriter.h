#pragma once
// Writes a glTF 2.0 binary (GLB): a JSON chunk and a BIN chunk, everything 4-byte aligned, one
// buffer view and one accessor per vertex attribute and index list, positions with their min
// and max, materials by base colour, named nodes with translation, rotation and scale, and one
// scene, the main one. Everything it is given is in the file's own frame (right-handed, +y up,
// fronts along +z, metres); MeshBuilder and ModelFrame convert from the engine's frame.
//
//   GlbWriter glb;
//   std::size_t red = glb.AddMaterial("Rouge", {0.8f, 0.1f, 0.1f, 1.0f});
//   std::size_t mesh = glb.AddMesh("Cube", {primitive});          // primitive.material = red
//   std::size_t root = glb.AddNode({.name = "Cube", .mesh = mesh});
//   glb.SetScene("Scene", {root});
//   std::vector<std::uint8_t> bytes = glb.Bytes();
//
// The output depends on nothing but the calls made, byte for byte. Misuse (an index out of
// range, normals that do not match the positions, a node with two parents) throws
// std::logic_error naming the values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Tervane::ModelGen {

class GlbWriter {
 public:
  // Triangles; normals one per position, texcoords none or one per position (top-left origin).
  struct Primitive {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> texcoords;
    std::vector<std::uint32_t> indices;
    std::size_t material = 0;
  };

  struct Node {
    std::string name;
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    std::optional<std::size_t> mesh;
    std::vector<std::size_t> children;
  };

  // baseColor is linear RGBA. A second call with the same name gives the first material back
  // (and throws if its values differ).
  std::size_t AddMaterial(const std::string& name, glm::vec4 baseColor, float metallic = 0.0f, float roughness = 0.85f);
  std::size_t AddMesh(std::string name, std::vector<Primitive> primitives);
  std::size_t AddNode(Node node);
  void AddChild(std::size_t parent, std::size_t child);
  void SetScene(std::string name, std::vector<std::size_t> roots);

  std::vector<std::uint8_t> Bytes() const;

 private:
  struct Material {
    std::string name;
    glm::vec4 baseColor;
    float metallic;
    float roughness;
  };
  struct Mesh {
    std::string name;
    std::vector<Primitive> primitives;
  };

  void CheckTree() const;

  std::vector<Material> _materials;
  std::vector<Mesh> _meshes;
  std::vector<Node> _nodes;
  std::string _sceneName;
  std::optional<std::vector<std::size_t>> _sceneRoots;
};

}  // namespace Tervane::ModelGen
