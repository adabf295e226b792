// Compressed and extended models (Draco, meshopt, quantized attributes, texture transforms,
// WebP): the committed fixtures of tests/fixtures/compressed/ (made from the demo models by
// scripts/make-compressed-models) load as their plain forms do, and each one broken in one
// field fails naming where.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/gltf.h"
#include "platform/render.h"

namespace Tervane::Gltf {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Paths start from the source folder given by the build, so the tests don't depend on the working
// directory.
const fs::path Plain = fs::path(TERVANE_SOURCE_DIR) / "examples/models";
const fs::path Compressed = fs::path(TERVANE_SOURCE_DIR) / "tests/fixtures/compressed";

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << path;
  return bytes;
}

// A failed load is recorded with the loader's error and gives an empty model, so the calling test
// goes on and must check that it got something.
Model LoadFile(const fs::path& path) {
  auto loaded = Load(ReadFile(path));
  EXPECT_TRUE(loaded.Ok()) << path << ": " << (loaded.Ok() ? "" : loaded.Error().Text());
  return loaded.Ok() ? std::move(loaded.Value()) : Model{};
}

// A GLB split into its JSON text and binary chunk, to break one field and put it back together.
struct Parts {
  std::string json;
  Bytes bin;

  // A GLB has a 12-byte header, then chunks, each with 4 bytes of length and 4 of type before its
  // data. The JSON length is therefore at 12 and its text at 20. With a length of 100 the text
  // fills 20 to 119, the binary chunk's header starts at 120 and its data at 128. Without a second
  // chunk `bin` stays empty.
  explicit Parts(const Bytes& glb) {
    std::uint32_t length = 0;
    std::memcpy(&length, glb.data() + 12, 4);
    json.assign(glb.begin() + 20, glb.begin() + 20 + length);
    std::size_t at = 20 + length;
    if (at + 8 <= glb.size()) {
      std::uint32_t binLength = 0;
      std::memcpy(&binLength, glb.data() + at, 4);
      bin.assign(glb.begin() + std::ptrdiff_t(at + 8), glb.begin() + std::ptrdiff_t(at + 8 + binLength));
    }
  }
  // Replaces the one occurrence of `from`; a fixture that no longer has it fails loudly.
  Parts& Edit(const std::string& from, const std::string& to) {
    // The match is on raw text, so `from` must have the fixture's exact spacing and key order. If
    // it is absent, `at` is npos and at + 1 wraps to 0: the second search finds nothing either,
    // only the first check fails, and the JSON stays unchanged.
    std::size_t at = json.find(from);
    EXPECT_NE(at, std::string::npos) << "the fixture has no " << from;
    EXPECT_EQ(json.find(from, at + 1), std::string::npos) << "the fixture has " << from << " twice";
    if (at != std::string::npos) json.replace(at, from.size(), to);
    return *this;
  }
  // Computes every length anew, so an edit may make the JSON longer or shorter. Offsets in the
  // JSON count from the start of the binary chunk and don't move with it. Both chunks are padded
  // to 4 bytes as GLB requires, on copies, leaving the parts themselves unpadded.
  Bytes Glb() const {
    std::string text = json;
    while (text.size() % 4) text += ' ';
    Bytes data = bin;
    while (data.size() % 4) data.push_back(0);
    Bytes out;
    // Writes the lowest byte first, as GLB stores its numbers: 0x46546C67 comes out as 67 6C 54
    // 46, the letters "glTF".
    auto put = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    put(0x46546C67);
    put(2);
    // The total counts the header, both chunk headers and the padded data: 100 bytes of text and
    // 40 of binary give 12 + 8 + 100 + 8 + 40 = 168.
    put(std::uint32_t(12 + 8 + text.size() + (data.empty() ? 0 : 8 + data.size())));
    put(std::uint32_t(text.size()));
    put(0x4E4F534A);
    out.insert(out.end(), text.begin(), text.end());
    if (!data.empty()) {
      put(std::uint32_t(data.size()));
      put(0x004E4942);
      out.insert(out.end(), data.begin(), data.end());
    }
    return out;
  }
};

Parts Fixture(const char* name) { return Parts(ReadFile(Compressed / name)); }

// ---- what two forms of a model must share ---------------------------------------------------

struct Box {
  // An empty box is inside out, with min at +infinity and max at -infinity, so the first point
  // added sets both corners.
  glm::vec3 min{INFINITY};
  glm::vec3 max{-INFINITY};
  void Add(const glm::vec3& p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
  void Add(const Box& b) {
    // Skips an empty box: adding its infinite corners as points would stretch this one to
    // infinity.
    if (b.min.x <= b.max.x) Add(b.min), Add(b.max);
  }
};

// The main scene seen from outside: every node by its path of names, with the world bounds
// of what it and its children draw, and the vertex and index counts of its own mesh.
struct NodeView {
  Box bounds;
  std::size_t vertices = 0;
  std::size_t indices = 0;
};
using SceneView = std::map<std::string, NodeView>;

// Records the node under its path and returns the world bounds of its whole subtree for the parent
// to merge. Bounds include the children, counts do not. Paths grow from an empty string, so a root
// is "/Maison" and its child "/Maison/" plus the child's name.
Box Visit(const Model& model, std::size_t index, const glm::mat4& parent, const std::string& under, SceneView& view) {
  const Node& node = model.nodes[index];
  const std::string path = under + "/" + node.name;
  const glm::mat4 world = parent * node.LocalMatrix();
  NodeView here;
  if (node.mesh)
    for (const Primitive& p : model.meshes[*node.mesh].primitives) {
      // Each vertex goes through the world matrix before it is measured, so positions stored at
      // another scale, with a node matrix that undoes it, still compare in the same units.
      for (const glm::vec3& v : p.positions) here.bounds.Add(glm::vec3(world * glm::vec4(v, 1.0f)));
      here.vertices += p.positions.size();
      here.indices += p.indices.size();
    }
  for (std::size_t child : node.children) here.bounds.Add(Visit(model, child, world, path, view));
  // The path is the map's key: two siblings of one name would overwrite each other, and one of
  // them would drop out of the comparison unnoticed.
  EXPECT_EQ(view.count(path), 0u) << "two nodes at " << path;
  view[path] = here;
  return here.bounds;
}

// A model without a main scene gives an empty view, which is also what a failed load leads to.
SceneView View(const Model& model) {
  SceneView view;
  if (const Scene* scene = model.MainScene())
    for (std::size_t root : scene->nodes) Visit(model, root, glm::mat4(1.0f), "", view);
  return view;
}

struct Form {
  const char* plain;       // in examples/models/
  const char* compressed;  // in tests/fixtures/compressed/
  // The sofa may differ by 2 mm and the house by 5 mm, room for the rounding of stored positions.
  // The rug's forms change only its texture, so 1e-6 is enough.
  float tolerance;         // metres, of the world bounds
  bool sameVertices;       // the compression keeps every vertex (Draco merges equal ones)
  std::vector<std::string> extensions;  // what the compressed form requires
};

std::vector<Form> Forms() {
  return {
      {"canape.glb", "canape-draco.glb", 2e-3f, false, {"KHR_draco_mesh_compression"}},
      {"canape.glb", "canape-meshopt.glb", 2e-3f, true, {"EXT_meshopt_compression", "KHR_mesh_quantization"}},
      {"canape.glb", "canape-quantized.glb", 2e-3f, true, {"KHR_mesh_quantization"}},
      {"maison.glb", "maison-draco.glb", 5e-3f, false, {"KHR_draco_mesh_compression"}},
      {"maison.glb", "maison-meshopt.glb", 5e-3f, true, {"EXT_meshopt_compression", "KHR_mesh_quantization"}},
      {"maison.glb", "maison-quantized.glb", 5e-3f, true, {"KHR_mesh_quantization"}},
      {"tapis.glb", "tapis-texture.glb", 1e-6f, true, {"KHR_texture_transform"}},
      {"tapis.glb", "tapis-webp.glb", 1e-6f, true, {"EXT_texture_webp", "KHR_texture_transform"}},
  };
}

// Searches the JSON text itself, independently of the loader under test. The result runs from the
// key to the first closing bracket, and is empty when the list is absent, so a search for a name
// in it then fails.
std::string RequiredExtensions(const Bytes& glb) {
  std::uint32_t length = 0;
  std::memcpy(&length, glb.data() + 12, 4);
  std::string json(glb.begin() + 20, glb.begin() + 20 + length);
  std::size_t at = json.find("\"extensionsRequired\":[");
  return at == std::string::npos ? "" : json.substr(at, json.find(']', at) - at + 1);
}

TEST(CompressedGltf, EachFormLoadsWithTheNodesBoundsAndCountsOfThePlainModel) {
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.compressed);
    const Bytes bytes = ReadFile(Compressed / form.compressed);
    // Without this check a fixture regenerated uncompressed would compare plain with plain and
    // pass. The quotes around the name make it match whole, not as part of a longer one.
    for (const std::string& extension : form.extensions)
      EXPECT_NE(RequiredExtensions(bytes).find("\"" + extension + "\""), std::string::npos)
          << "the fixture no longer requires " << extension << ": " << RequiredExtensions(bytes);
    const SceneView plain = View(LoadFile(Plain / form.plain));
    const SceneView compressed = View(LoadFile(Compressed / form.compressed));
    // Two failed loads would give two equal, empty views and the loop below would check nothing.
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(compressed.size(), plain.size());
    for (const auto& [path, want] : plain) {
      SCOPED_TRACE(path);
      auto found = compressed.find(path);
      ASSERT_NE(found, compressed.end());
      const NodeView& got = found->second;
      // Merging equal vertices renumbers the indices but keeps the triangles, so the index count
      // must match in every form, Draco included.
      EXPECT_EQ(got.indices, want.indices);
      if (form.sameVertices) EXPECT_EQ(got.vertices, want.vertices);
      else EXPECT_LE(got.vertices, want.vertices);
      // The upper limit alone would accept a Draco mesh that lost all its vertices.
      EXPECT_EQ(got.vertices > 0, want.vertices > 0);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got.bounds.min[c], want.bounds.min[c], form.tolerance) << "min[" << c << "]";
        EXPECT_NEAR(got.bounds.max[c], want.bounds.max[c], form.tolerance) << "max[" << c << "]";
      }
    }
  }
  // The house's movable pieces come through every form.
  const SceneView house = View(LoadFile(Compressed / "maison-draco.glb"));
  // The key is the full path, so this also fails if the piece survives under another parent.
  EXPECT_EQ(house.count("/Maison/piece:canape-salon/Canape"), 1u);
}

TEST(CompressedGltf, DecodedNormalsStayUnitLengthAndIndicesInRange) {
  for (const char* name : {"canape-draco.glb", "canape-meshopt.glb", "maison-meshopt.glb", "maison-draco.glb"}) {
    SCOPED_TRACE(name);
    Model model = LoadFile(Compressed / name);
    std::size_t checked = 0;
    for (const Mesh& mesh : model.meshes)
      for (const Primitive& p : mesh.primitives) {
        // Equal sizes also rule out a primitive whose normals are missing, for which the loop
        // below would have nothing to check.
        ASSERT_EQ(p.normals.size(), p.positions.size());
        // Compressed normals are rounded, so their length may be off by 0.02.
        for (const glm::vec3& n : p.normals) EXPECT_NEAR(glm::length(n), 1.0f, 0.02f);
        for (std::uint32_t i : p.indices) ASSERT_LT(i, p.positions.size());
        checked += p.normals.size();
      }
    // A model that failed to load has no meshes and would otherwise pass the loops untouched.
    EXPECT_GT(checked, 0u);
  }
}

TEST(CompressedGltf, TheKhrNameOfMeshoptCompressionReadsAsTheExtOne) {
  Parts parts = Fixture("canape-meshopt.glb");
  std::size_t renamed = 0;
  // Both prefixes have 3 letters, so nothing shifts. `at` stays on the renamed entry, which no
  // longer matches, so the next search moves on to the following one.
  for (std::size_t at = 0; (at = parts.json.find("EXT_meshopt_compression", at)) != std::string::npos; ++renamed)
    parts.json.replace(at, 3, "KHR");
  EXPECT_GT(renamed, 8u);  // the two lists, the fallback buffer and every view
  auto khr = Load(parts.Glb());
  ASSERT_TRUE(khr.Ok()) << khr.Error().Text();
  const SceneView ext = View(LoadFile(Compressed / "canape-meshopt.glb"));
  const SceneView view = View(khr.Value());
  ASSERT_EQ(view.size(), ext.size());
  for (const auto& [path, want] : ext) {
    // Compared exactly, without a tolerance: the compressed bytes are the same and only the
    // extension's name differs. A missing path makes `at` throw, which fails the test.
    EXPECT_EQ(view.at(path).vertices, want.vertices) << path;
    EXPECT_EQ(view.at(path).bounds.min, want.bounds.min) << path;
    EXPECT_EQ(view.at(path).bounds.max, want.bounds.max) << path;
  }
}

// The rug's transform: offset (0.25, 0.5), rotation 0.3, scale (2, 3), kept with the texture
// reference and leaving TEXCOORD_0 as it is; the scene's material maps the engine's coordinates
// (v = 1 - the file's v) where the transform takes the file's.
TEST(CompressedGltf, TheBaseColourTextureTransformIsKeptWithItsTexture) {
  const Model plain = LoadFile(Plain / "tapis.glb");
  for (const char* name : {"tapis-texture.glb", "tapis-webp.glb"}) {
    SCOPED_TRACE(name);
    const Model model = LoadFile(Compressed / name);
    ASSERT_EQ(model.materials.size(), 1u);
    ASSERT_TRUE(model.materials[0].baseColorTexture.has_value());
    const TextureRef& ref = *model.materials[0].baseColorTexture;
    EXPECT_EQ(ref.texCoord, 0u);
    ASSERT_TRUE(ref.transform.has_value());
    EXPECT_NEAR(ref.transform->offset.x, 0.25f, 1e-6f);
    EXPECT_NEAR(ref.transform->offset.y, 0.5f, 1e-6f);
    EXPECT_NEAR(ref.transform->rotation, 0.3f, 1e-6f);
    EXPECT_NEAR(ref.transform->scale.x, 2.0f, 1e-6f);
    EXPECT_NEAR(ref.transform->scale.y, 3.0f, 1e-6f);
    const auto& from = plain.meshes.at(0).primitives.at(0).texcoords0;
    // Exact equality shows that the transform was not baked into the coordinates, where it would
    // be applied a second time by the material.
    EXPECT_EQ(model.meshes.at(0).primitives.at(0).texcoords0, from);

    Engine::World world;
    auto root = Engine::Object::Create("root");
    ASSERT_TRUE(InstantiateMainScene(model, root->GetTransform()).Ok());
    std::shared_ptr<Engine::Material> material;
    // Keeps the last renderer's material; the model has just one, as checked above, so it doesn't
    // matter which renderer supplies it.
    for (const auto& renderer : Engine::MeshRenderer::AllRenderers()) material = renderer->sharedMaterial;
    ASSERT_TRUE(material);
    const glm::mat3 m = material->standard.baseColorTexture.uvTransform;
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    for (const glm::vec2 uv : from) {
      // The file's v is flipped on the way in and the result flipped back below, so both sides
      // compare in the file's coordinates. For uv (0, 0) the matrix takes (0, 1) and must give
      // (0.25, 0.5), the bare offset. For (1, 0) it must give u = 0.25 + 2 cos 0.3, about 2.161,
      // and a flipped-back v of 0.5 - 2 sin 0.3, about -0.091.
      const glm::vec3 engine = m * glm::vec3(uv.x, 1.0f - uv.y, 1.0f);
      EXPECT_NEAR(engine.x, 0.25f + c * 2 * uv.x + s * 3 * uv.y, 1e-4f);
      EXPECT_NEAR(1.0f - engine.y, 0.5f - s * 2 * uv.x + c * 3 * uv.y, 1e-4f);
    }
    Engine::Object::Destroy(root);
  }
}

TEST(CompressedGltf, AWebpTextureDecodesToThePixelsOfItsPng) {
  const Model png = LoadFile(Compressed / "tapis-texture.glb");
  const Model webp = LoadFile(Compressed / "tapis-webp.glb");
  ASSERT_EQ(webp.textures.size(), 1u);
  ASSERT_TRUE(webp.textures[0].image.has_value());  // from EXT_texture_webp: the core source is absent
  const Image& a = png.images.at(0);
  const Image& b = webp.images.at(*webp.textures[0].image);
  // The fixed size keeps two empty images from passing as equal.
  EXPECT_EQ(b.width, 16u);
  EXPECT_EQ(b.height, 16u);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.pixels == b.pixels);  // lossless
}

// ---- broken forms ---------------------------------------------------------------------------


struct Broken {
  const char* fault;
  // A function rather than ready bytes, so the fixture is read and edited while its own case runs
  // and a stale edit is reported under that case's name.
  std::function<Bytes()> make;
  std::string where;    // the failure's `where` starts with this
  std::string message;  // and its message holds this
};

// Used as prefixes: a case adds the attribute or field when the failure must name one, and uses
// the bare path when the data as a whole is unreadable.
const std::string Draco0 = "meshes[0].primitives[0].extensions.KHR_draco_mesh_compression";
const std::string Meshopt1 = "bufferViews[1].extensions.EXT_meshopt_compression";

// Each case breaks one thing in a valid fixture, so the expected failure can be traced to it. The
// sizes agree before the edit: 208 elements of 4 bytes fill the view's 832, while a count of 200
// would fill 800. Likewise 192 triangles need 576 indices, not 570; 935 indices leave 2 over after
// 311 triangles; and offset 1874 leaves 2 when divided by 4, where 1872 leaves none.
std::vector<Broken> BrokenForms() {
  return {
      {"draco_buffer_cut_short",
       [] { return Fixture("canape-draco.glb").Edit(R"("byteOffset":0,"byteLength":662)", R"("byteOffset":0,"byteLength":300)").Glb(); },
       Draco0, "unreadable"},
      {"draco_decodes_more_vertices_than_the_accessor_counts",
       [] { return Fixture("canape-draco.glb").Edit(R"("count":200,"max")", R"("count":150,"max")").Glb(); },
       Draco0 + ".attributes.POSITION", "holds 200 vertices, but accessors[1].count is 150"},
      {"draco_decodes_more_indices_than_the_accessor_counts",
       [] { return Fixture("canape-draco.glb").Edit(R"("count":576})", R"("count":570})").Glb(); },
       "meshes[0].primitives[0].indices", "holds 192 triangles (576 indices), but accessors[0].count is 570"},
      {"draco_attribute_id_absent",
       [] { return Fixture("canape-draco.glb").Edit(R"("bufferView":0,"attributes":{"POSITION":0,)", R"("bufferView":0,"attributes":{"POSITION":7,)").Glb(); },
       Draco0 + ".attributes.POSITION", "no attribute with the id 7"},
      {"draco_components_unlike_the_accessor",
       [] { return Fixture("canape-draco.glb").Edit(R"({"type":"VEC3","componentType":5126,"count":200},)", R"({"type":"VEC2","componentType":5126,"count":200},)").Glb(); },
       Draco0 + ".attributes.NORMAL", "the Draco attribute has 3 components, accessors[2] is VEC2"},
      {"meshopt_stride_unlike_the_view",
       [] { return Fixture("canape-meshopt.glb").Edit(R"("byteLength":832,"target":34962,"byteStride":4)", R"("byteLength":832,"target":34962,"byteStride":8)").Glb(); },
       Meshopt1 + ".byteStride", "4 differs from bufferViews[1].byteStride 8"},
      {"meshopt_count_unlike_the_view",
       [] { return Fixture("canape-meshopt.glb").Edit(R"("filter":"OCTAHEDRAL","byteStride":4,"count":208})", R"("filter":"OCTAHEDRAL","byteStride":4,"count":200})").Glb(); },
       Meshopt1 + ".count", "count 200 × byteStride 4 is not bufferViews[1].byteLength 832"},
      {"meshopt_view_at_an_odd_offset",
       [] { return Fixture("canape-meshopt.glb").Edit(R"("byteOffset":1872,"byteLength":832)", R"("byteOffset":1874,"byteLength":832)").Glb(); },
       "bufferViews[1].byteOffset", "1874 is not a multiple of 4"},
      {"meshopt_data_cut_short",
       [] { return Fixture("canape-meshopt.glb").Edit(R"("byteOffset":332,"byteLength":215)", R"("byteOffset":332,"byteLength":100)").Glb(); },
       Meshopt1, "do not decode as ATTRIBUTES of 208 elements of 4 bytes"},
      {"meshopt_data_beyond_its_buffer",
       [] { return Fixture("canape-meshopt.glb").Edit(R"("byteOffset":332,"byteLength":215)", R"("byteOffset":332,"byteLength":99999)").Glb(); },
       Meshopt1 + ".byteLength", "exceeds buffers[0].byteLength 2888"},
      {"meshopt_triangles_not_a_multiple_of_3",
       [] { return Fixture("canape-meshopt.glb").Edit(R"("mode":"TRIANGLES","byteStride":2,"count":936})", R"("mode":"TRIANGLES","byteStride":2,"count":935})").Glb(); },
       "bufferViews[0].extensions.EXT_meshopt_compression.count", "not a multiple of 3"},
      {"meshopt_fallback_buffer_of_absurd_size",
       [] { return Fixture("canape-meshopt.glb").Edit(R"({"byteLength":7248,)", R"({"byteLength":4000000000,)").Glb(); },
       "buffers[1]", "more memory than the limit"},
      {"unsupported_required_extension",
       [] { return Fixture("tapis-texture.glb").Edit(R"("extensionsRequired":["KHR_texture_transform"])", R"("extensionsRequired":["KHR_texture_transform","KHR_texture_basisu"])").Glb(); },
       "extensionsRequired[1]", "required extension \"KHR_texture_basisu\" is not supported"},
      {"texture_transform_offset_of_three_numbers",
       [] { return Fixture("tapis-texture.glb").Edit(R"("offset":[0.25,0.5])", R"("offset":[0.25,0.5,1])").Glb(); },
       "materials[0].pbrMetallicRoughness.baseColorTexture.extensions.KHR_texture_transform.offset", "expected 2 numbers"},
      {"webp_image_that_is_not_webp",
       [] {
         Parts p = Fixture("tapis-webp.glb");
         // Overwrites the image's RIFF signature in place. Offsets and lengths stay valid, so the
         // failure comes from the image data disagreeing with its declared type.
         std::memcpy(p.bin.data() + 140, "RIFX", 4);  // images[0] is bufferViews[0], at byte 140
         return p.Glb();
       },
       "images[0]", "declared image/webp, but the data is not WebP"},
      {"webp_image_cut_short",
       [] { return Fixture("tapis-webp.glb").Edit(R"("byteOffset":140,"byteLength":74)", R"("byteOffset":140,"byteLength":40)").Glb(); },
       "images[0]", "WebP"},
      {"webp_source_out_of_range",
       [] { return Fixture("tapis-webp.glb").Edit(R"("EXT_texture_webp":{"source":0})", R"("EXT_texture_webp":{"source":3})").Glb(); },
       "textures[0].extensions.EXT_texture_webp.source", "out of range"},
  };
}

TEST(CompressedGltf, BrokenFormsFailNamingTheObjectAndField) {
  for (const Broken& c : BrokenForms()) {
    SCOPED_TRACE(c.fault);
    auto result = Load(c.make());
    // Stops the whole test if a broken form loads, since there is no error to read; the cases
    // after it are then not run.
    ASSERT_FALSE(result.Ok());
    const Engine::Failure& f = result.Error();
    // A reverse search from position 0 can match only at the start, so this tests a prefix:
    // `where` may be more specific than the case says, but not less. The message may hold the
    // expected text anywhere.
    EXPECT_EQ(f.where.rfind(c.where, 0), 0u) << "where: " << f.where << "\nmessage: " << f.message;
    EXPECT_NE(f.message.find(c.message), std::string::npos) << "where: " << f.where << "\nmessage: " << f.message;
  }
}

// Untrusted bytes reach the decoders: corruptions of the compressed data load or fail, and
// nothing else (the sanitizer build turns a stray read or write into a failure here).
TEST(CompressedGltf, SurvivesCorruptedCompressedData) {
  // The seed is fixed, so a failing round comes back on the next run with the same bytes.
  std::mt19937 random(20251223);
  for (const char* name : {"canape-draco.glb", "canape-meshopt.glb", "tapis-webp.glb"}) {
    SCOPED_TRACE(name);
    const Parts valid = Fixture(name);
    // The loop takes a remainder by this size, which must not be zero.
    ASSERT_FALSE(valid.bin.empty());
    int failed = 0;
    for (int round = 0; round < 400; ++round) {
      // A fresh copy each round keeps the damage from adding up, so a failure depends on at most
      // three bytes.
      Parts parts = valid;
      // Changes one to three bytes of the binary chunk only; the JSON stays valid, so loading gets
      // as far as the compressed data. A drawn byte can equal the old one, so a round may change
      // nothing.
      for (int f = 1 + int(random() % 3); f > 0; --f) parts.bin[random() % parts.bin.size()] = std::uint8_t(random());
      auto result = Load(parts.Glb());
      if (!result.Ok()) {
        ++failed;
        EXPECT_FALSE(result.Error().where.empty());
      }
    }
    // Some rounds may load, since damaged data can still decode to other values. At least one
    // failure shows that the corruption reaches something the loader checks.
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
}  // namespace Tervane::Gltf
