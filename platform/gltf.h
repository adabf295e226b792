#pragma once
// The glTF 2.0 binary (GLB) importer, load side: bytes in memory become a portable model
// description that a later step instantiates as scene objects.
//
//   auto loaded = Gltf::Load(body);                  // std::span<const std::uint8_t>
//   if (!loaded) { Log::Error("...: " + loaded.Error().Text()); return; }
//   const Gltf::Model& model = loaded.Value();
//   if (const Gltf::Scene* scene = model.MainScene())
//     for (std::size_t root : scene->nodes) Build(model, model.nodes[root]);  // name, TRS, mesh
//   auto built = Gltf::InstantiateMainScene(model, root->GetTransform());  // or as scene objects
//
// The input is untrusted. Only GLB is read (a glTF JSON text fails as "not a GLB"); there is no
// base address, and any buffer or image URI other than a base64 "data:" URI is refused, so a load
// never opens a file or a network address. Every index, length, offset, stride and count is
// checked before anything is read; a failure's `where` names the object and field
// ("accessors[3].byteOffset") and its `message` says what is wrong with the values involved.
//
// Frame: Load gives the model in the file's own frame (right-handed, +y up, the asset's front
// facing +z, metres), with 32-bit indices; converting to the engine's frame is the instantiating
// step's business. LoadForScene, for a caller that instantiates the model at once, gives it in
// the engine's frame with 16-bit index data kept 16-bit, so that the vertex data is written once,
// by the load, and taken over as it is (Model::frame says which):
//
//   auto loaded = Gltf::LoadForScene(body);
//   if (loaded) Gltf::InstantiateMainScene(std::move(loaded.Value()), root->GetTransform());
//
// LoadForSceneInPlace takes the file itself and converts what it can where it lies, so that the
// file becomes the meshes' storage instead of being copied out and released.
//
// Threads: Load is a pure function of its input (no globals, no I/O); it may run on any thread,
// and several loads may run at once. So may PrepareMainScene, which does all of an instantiation
// but creating the scene objects; a SceneInstantiation then creates them on the main thread, a
// bounded time at a time:
//
//   // on a worker thread: bytes to meshes, materials, textures and the objects' list
//   auto prepared = Gltf::PrepareMainScene(std::move(Gltf::LoadForScene(body).Value()));
//   // on the main thread, once per frame until it says done
//   Gltf::SceneInstantiation build(std::move(prepared.Value()), root->GetTransform());
//   while (!build.Step(std::chrono::steady_clock::now() + 2ms)) co_await Engine::Wait::NextFrame{};

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/engine.h"
#include "platform/render.h"

namespace Tervane::Gltf {

// Limits against absurd input, checked before allocating.
inline constexpr std::size_t MaxObjects = 1'000'000;            // entries of any array read
// The node tree: a shop's furniture uses tens of nodes a few levels deep, a whole house a few
// thousand; beyond these a file is refused before any scene object is made.
inline constexpr std::size_t MaxNodes = 50'000;                 // entries of "nodes"
inline constexpr std::size_t MaxNodeDepth = 512;                // levels below a root (a root is 1)
inline constexpr std::size_t MaxJsonBytes = 64u << 20;          // the GLB's JSON chunk
inline constexpr std::uint32_t MaxImageSide = 8192;             // pixels, width and height
// The memory one model may take, from its file to the engine's scene objects and the renderer's
// copies: a phone of 3 to 4 GB runs the app, its web view and the system; half a gigabyte for
// one model leaves them room. A model over it fails to load, naming what did not fit.
inline constexpr std::uint64_t DefaultMemoryBudget = 512ull << 20;
// The budget loads use: the environment variable TERVANE_MODEL_MEMORY_MIB (a whole number of
// MiB, read once, for tests), else DefaultMemoryBudget.
std::uint64_t MemoryBudget();

// Extensions a file may list in "extensionsRequired"; any other one fails the load, naming it.
// Compressed meshes (Draco, meshopt) are decoded at load; a texture's transform is kept with its
// reference (TextureRef::transform); WebP images are decoded like PNG and JPEG.
inline constexpr const char* SupportedRequiredExtensions[] = {
    "KHR_mesh_quantization",      "KHR_materials_unlit",     "KHR_draco_mesh_compression",
    "EXT_meshopt_compression",    "KHR_meshopt_compression", "KHR_texture_transform",
    "EXT_texture_webp",           "KHR_materials_emissive_strength"};

enum class Topology {
  Triangles,  // indices.size() is a multiple of 3 (strips and fans come as lists)
  Lines,      // pairs (strips and loops come as lists)
  Points,
};

enum class Frame {
  File,    // right-handed, TEXCOORD_0 from the top-left corner, 32-bit indices
  Engine,  // x mirrored (left-handed), v = 1 - the file's v, 8- and 16-bit index data in indices16
};

// Each array is a vector of its own, or (LoadForSceneInPlace) a view into the file the load was
// given, converted to the engine's frame where it lies; reading them is the same either way.
struct Primitive {
  Topology topology = Topology::Triangles;
  Engine::MeshArray<glm::vec3> positions;
  Engine::MeshArray<glm::vec3> normals;     // empty, or one per position
  Engine::MeshArray<glm::vec2> texcoords0;  // empty, or one per position (TEXCOORD_0, top-left origin in the file's frame)
  Engine::MeshArray<glm::vec2> texcoords1;  // TEXCOORD_1, the same way
  // TANGENT: xyz and the bitangent's sign in w (in the engine's frame x and w are negated, so
  // that cross(normal, tangent) × w stays the bitangent of the mirrored surface); empty or one
  // per position.
  Engine::MeshArray<glm::vec4> tangents;
  Engine::MeshArray<glm::vec4> colors0;     // COLOR_0 as linear RGBA (alpha 1 for RGB); empty or one per position
  Engine::MeshArray<std::uint32_t> indices; // every index < positions.size(); generated when absent
  // Frame::Engine only: the file's 8- or 16-bit index data, with `indices` empty; every index
  // < positions.size(). Always empty in the file's frame.
  Engine::MeshArray<std::uint16_t> indices16;
  std::optional<std::size_t> material;
  // Of the positions read (never of the file's declared min/max), in the model's frame.
  // positions is never empty.
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
};

// A primitive without positions is left out: there is nothing to draw or to bound.
struct Mesh {
  std::string name;
  std::vector<Primitive> primitives;
};

enum class AlphaMode { Opaque, Mask, Blend };

// KHR_texture_transform, in the file's uv frame: uv' = translate(offset) × rotate(rotation) ×
// scale(scale) × uv.
struct UvTransform {
  glm::vec2 offset{0.0f};
  float rotation = 0.0f;  // radians
  glm::vec2 scale{1.0f};
};

struct TextureRef {
  std::size_t texture = 0;   // into Model::textures
  std::uint32_t texCoord = 0;  // which TEXCOORD_n set (a KHR_texture_transform may change it); sets 0 and 1 are read
  std::optional<UvTransform> transform;
};

struct Material {
  std::string name;
  glm::vec4 baseColorFactor{1.0f};  // linear RGBA
  std::optional<TextureRef> baseColorTexture;
  float metallicFactor = 1.0f;
  float roughnessFactor = 1.0f;
  std::optional<TextureRef> metallicRoughnessTexture;
  std::optional<TextureRef> normalTexture;
  float normalScale = 1.0f;
  std::optional<TextureRef> occlusionTexture;
  float occlusionStrength = 1.0f;
  std::optional<TextureRef> emissiveTexture;
  glm::vec3 emissiveFactor{0.0f};
  float emissiveStrength = 1.0f;  // KHR_materials_emissive_strength
  AlphaMode alphaMode = AlphaMode::Opaque;
  float alphaCutoff = 0.5f;
  bool doubleSided = false;
  bool unlit = false;  // KHR_materials_unlit: shade with the base colour alone
};

enum class Wrap { Repeat, ClampToEdge, MirroredRepeat };
enum class Filter {
  Unset,
  Nearest,
  Linear,
  NearestMipmapNearest,
  LinearMipmapNearest,
  NearestMipmapLinear,
  LinearMipmapLinear,
};

struct Sampler {
  Filter magFilter = Filter::Unset;
  Filter minFilter = Filter::Unset;
  Wrap wrapS = Wrap::Repeat;
  Wrap wrapT = Wrap::Repeat;
};

struct Texture {
  std::string name;
  std::optional<std::size_t> image;  // absent when only an extension gives the source
  Sampler sampler;                   // the referenced sampler, or the default one
};

// RGBA8, rows top to bottom, width * height * 4 bytes, the samples as the file holds them: the
// image's colour-space chunks (PNG's gAMA, cHRM, sRGB and iCCP, JPEG's and WebP's profiles) are
// ignored, as glTF asks, and 16-bit samples are scaled to 8 bits with no transfer function.
// Only the images that a material's textures use are decoded; the others load empty, like an
// image in a format other than PNG, JPEG or WebP (width = height = 0, no pixels). A damaged
// PNG, JPEG or WebP that is used, or an image declared image/webp that is not WebP, fails the
// load.
struct Image {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

struct Node {
  std::string name;
  // Local transform: translation * rotation * scale. A node given as a matrix is decomposed.
  glm::vec3 translation{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // unit length
  glm::vec3 scale{1.0f};
  std::optional<std::size_t> mesh;
  std::vector<std::size_t> children;  // into Model::nodes; the node graph is a forest

  glm::mat4 LocalMatrix() const;
};

struct Scene {
  std::string name;
  std::vector<std::size_t> nodes;  // root nodes, none of them a child of another node
};

struct Model {
  Frame frame = Frame::File;  // of the vertex data and of the nodes' transforms
  std::vector<Node> nodes;
  std::vector<Scene> scenes;
  std::optional<std::size_t> mainScene;  // the file's "scene", else 0 when there is a scene
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Texture> textures;
  std::vector<Image> images;

  const Scene* MainScene() const { return mainScene ? &scenes[*mainScene] : nullptr; }
};

// Reads a GLB held in memory. The bytes are only read during the call; the model owns copies of
// everything it keeps.
Engine::Result<Model> Load(std::span<const std::uint8_t> glb);
// Load, giving the model in the engine's frame (Frame::Engine): positions, normals and node
// translations with x mirrored, rotations mirrored to match, v = 1 - v, and 8- and 16-bit index
// data in Primitive::indices16. It refuses exactly what Load refuses, with the same failures.
// For handing to InstantiateMainScene(Model&&) at once, which then takes the data as it lies.
Engine::Result<Model> LoadForScene(std::span<const std::uint8_t> glb);
// LoadForScene taking the file over, so that its bytes become the model's storage: vertex and
// index data the file holds in the form the engine uses (FLOAT vectors, UNSIGNED_SHORT or
// UNSIGNED_INT triangle lists, tightly packed in the GLB's binary chunk, no sparse values) is
// converted to the engine's frame where it lies and viewed there (Engine::MeshArray::IsView),
// each byte range once however many accessors or primitives share it; other data (quantized,
// interleaved, compressed, sparse, in a data: URI, or overlapping bytes read another way) is
// copied as LoadForScene copies it. The same model, refusals and failures as LoadForScene; the
// file is released with the last view (or at once when the load fails). Any thread. Stops early,
// failing with where "model" and message "cancelled", when `stop` is set (seen before the
// compressed data, each image and each primitive is read).
Engine::Result<Model> LoadForSceneInPlace(std::vector<std::uint8_t>&& glb, std::stop_token stop = {});

// Builds the model's main scene as scene objects under `parent`, in the engine's frame (the
// file's x is mirrored: the file is right-handed, the engine left-handed; a model already in
// the engine's frame is used as it is). One object per node,
// named after it ("Node <index>" when unnamed), with its translation, rotation and scale; a
// node's triangle primitive gets a MeshFilter and a MeshRenderer on the node's object (several
// primitives: one child "Primitive <k>" each), on a Mesh/Standard material carrying the glTF
// material (Engine::StandardSurface; tangents are generated for a normal map when the file
// gives none). Meshes, materials and textures are shared
// among the nodes that use the same ones. Fails, creating nothing, when the model has no scene.
// Main thread only.
Engine::Result<bool> InstantiateMainScene(const Model& model, Engine::Transform& parent);
// The same, taking the meshes' vertex and index data out of the model instead of copying them
// (half the memory and time for a large model); the model is then left without that data.
// The primitives' indices and min / max are taken as Load or LoadForScene made them (each index
// below the vertex count, the box of the positions), not walked again; a model in the engine's
// frame is not walked at all.
Engine::Result<bool> InstantiateMainScene(Model&& model, Engine::Transform& parent);

namespace Detail {
struct ScenePlan;
}

// A model's main scene made ready to be created: its meshes, materials and textures built (the
// engine's render data, not yet seen by any renderer) and its objects listed in the order they
// are created. Owned by one thread at a time; handed over by moving it.
class PreparedScene {
 public:
  explicit PreparedScene(std::unique_ptr<Detail::ScenePlan> plan);
  PreparedScene(PreparedScene&&) noexcept;
  PreparedScene& operator=(PreparedScene&&) noexcept;
  ~PreparedScene();
  // The scene objects that instantiating it creates.
  std::size_t ObjectCount() const;

 private:
  friend class SceneInstantiation;
  std::unique_ptr<Detail::ScenePlan> _plan;
};

// All of InstantiateMainScene(Model&&) but creating scene objects, on any thread: it takes the
// model's vertex data (the model is left without it) and touches nothing shared. Fails as
// InstantiateMainScene fails. Stops early, failing with where "scene" and message "cancelled",
// when `stop` is set.
Engine::Result<PreparedScene> PrepareMainScene(Model&& model, std::stop_token stop = {});

// Creates a prepared scene's objects under `parent`, as InstantiateMainScene would have, in
// steps. Main thread only. The objects made so far stay under `parent` between steps (inactive
// with it, when the caller keeps it inactive); if `parent`'s object is destroyed meanwhile, the
// next step creates nothing more and says done.
class SceneInstantiation {
 public:
  SceneInstantiation(PreparedScene scene, Engine::Transform& parent);
  ~SceneInstantiation();
  // Creates objects, at least one, until every one is made or `deadline` has passed; true when
  // none is left to make.
  bool Step(std::chrono::steady_clock::time_point deadline);
  bool Done() const;

 private:
  PreparedScene _scene;
  Engine::Ref<Engine::Object> _parent;
  std::vector<Engine::Ref<Engine::Object>> _made;
};

}  // namespace Tervane::Gltf
