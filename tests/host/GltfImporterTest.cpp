// The GLB importer: small models written here byte by byte (valid ones with known names,
// transforms, bounds and textures; broken ones named after their fault), and the Khronos
// validator's test files checked against the validator's own reports.

#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include <unistd.h>

#include <glm/gtc/matrix_transform.hpp>

#include "host/gltf/LoadLimit.h"
#include "platform/engine.h"
#include "platform/gltf.h"
#include "platform/json.h"
#include "platform/render.h"
#include "tests/HostileModels.h"

namespace Tervane::Gltf {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- a tiny GLB writer ----------------------------------------------------------------------

void PutU32(Bytes& out, std::uint32_t v) {
  // Lowest byte first, the order GLB uses for its integers: 0x12345678 goes out as 78 56 34 12.
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// One chunk as Container writes it. The data is taken as it stands, so whoever fills it sees to
// the multiple of 4 that GLB asks for; the case "chunk_length_unaligned" passes 3 bytes on
// purpose.
struct Chunk {
  std::uint32_t type;
  Bytes data;
};

constexpr std::uint32_t JsonType = 0x4E4F534A;
constexpr std::uint32_t BinType = 0x004E4942;

// Chunks as given (no padding added), and a header whose length is the real total unless told.
Bytes Container(const std::vector<Chunk>& chunks, std::optional<std::uint32_t> length = {},
                std::uint32_t version = 2) {
  Bytes out;
  PutU32(out, 0x46546C67);
  PutU32(out, version);
  // A placeholder for the total length, which is known only once the chunks are appended. It is
  // the third 4-byte field, so the real value is copied over it at offset 8 below.
  PutU32(out, 0);
  for (const Chunk& c : chunks) {
    PutU32(out, std::uint32_t(c.data.size()));
    PutU32(out, c.type);
    out.insert(out.end(), c.data.begin(), c.data.end());
  }
  // The total counts the 12 header bytes and the 8 bytes in front of each chunk's data, not just
  // the data. A caller that passes its own length gets a header that disagrees with the bytes,
  // which is how "total_length_beyond_the_data" is made.
  std::uint32_t total = length.value_or(std::uint32_t(out.size()));
  std::memcpy(out.data() + 8, &total, 4);
  return out;
}

Bytes JsonChunkData(const std::string& json) {
  // Filled up with spaces, since a JSON reader skips whitespace after the closing brace, where a
  // zero byte would make the text invalid.
  Bytes data(json.begin(), json.end());
  while (data.size() % 4) data.push_back(' ');
  return data;
}

// Without `bin` the file has no binary chunk at all. That is not the same as an empty `bin`, which
// still adds a chunk, of length 0. Both chunks are padded here, so a fixture made this way is well
// formed as a container whatever its JSON says.
Bytes Glb(const std::string& json, const std::optional<Bytes>& bin = {}) {
  std::vector<Chunk> chunks{{JsonType, JsonChunkData(json)}};
  if (bin) {
    Bytes data = *bin;
    while (data.size() % 4) data.push_back(0);
    chunks.push_back({BinType, data});
  }
  return Container(chunks);
}

// Gathers the arrays of one buffer and tells where each one starts, for the byteOffset of its
// view. Every array starts at a multiple of 4, because glTF wants offsets aligned to the component
// size and the largest component used here has 4 bytes.
struct Bin {
  Bytes bytes;
  template <class T>
  std::size_t Add(const std::vector<T>& values) {
    while (bytes.size() % 4) bytes.push_back(0);
    // Taken after the padding, so that it points at the first value and not at the filler before
    // it. In BoxHouse the five blocks come to start at 0, 96, 192, 256 and 328.
    std::size_t offset = bytes.size();
    bytes.resize(offset + values.size() * sizeof(T));
    std::memcpy(bytes.data() + offset, values.data(), values.size() * sizeof(T));
    return offset;
  }
};

// Three bytes make 24 bits and so four digits. In a last group of one or two bytes the absent ones
// count as zero bits and '=' stands in for the digits they would have filled: the single byte 0xFF
// becomes "/w==", and an empty input an empty string.
std::string Base64(const Bytes& data) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::uint32_t group = std::uint32_t(data[i]) << 16;
    if (i + 1 < data.size()) group |= std::uint32_t(data[i + 1]) << 8;
    if (i + 2 < data.size()) group |= data[i + 2];
    out += digits[group >> 18 & 63];
    out += digits[group >> 12 & 63];
    out += i + 1 < data.size() ? digits[group >> 6 & 63] : '=';
    out += i + 2 < data.size() ? digits[group & 63] : '=';
  }
  return out;
}

// Makes a failed encoding show up as a test failure here, rather than later as a puzzling error
// from the importer.
Bytes EncodePng(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
  Bytes png = HostileModels::EncodePng(width, height, rgba);
  EXPECT_FALSE(png.empty());
  return png;
}

// A picture of a single grey. JPEG is lossy, but a flat area comes back almost exactly, so a test
// can compare a decoded pixel within a small tolerance.
Bytes EncodeJpeg(int width, int height, std::uint8_t gray) {
  Bytes rgb(std::size_t(width) * height * 3, gray);
  tjhandle handle = tjInitCompress();
  // Starting from null lets TurboJPEG allocate the output itself, so the buffer has to go back
  // through tjFree, after its bytes have been copied out. The pitch of 0 in the call means rows
  // packed without gaps.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0), 0);
  Bytes out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

// A model as JSON pieces, so that a test can break one field of one object.
struct Doc {
  std::string asset = R"({"version":"2.0"})";
  std::string top;  // extra top-level members, each followed by a comma
  // Each entry is the text of one JSON object, and its place in the list is the index other
  // objects refer to it by. Adding at the end is therefore harmless to a fixture, while inserting
  // or removing one shifts the references.
  std::vector<std::string> buffers, bufferViews, accessors, images, samplers, textures, materials,
      meshes, nodes, scenes;
  // The content of the binary chunk; none means the file is written without one. Its size and the
  // byteLength in `buffers` are set separately, so a test that extends the data has to write the
  // buffer entry again.
  std::optional<Bytes> bin;

  std::string Json() const {
    // "asset" comes after `top`, so there is always a member before each list and every list can
    // start with its own comma. For the same reason each member in `top` must end with one.
    std::string json = "{" + top + R"("asset":)" + asset;
    auto list = [&](const char* name, const std::vector<std::string>& items) {
      // An empty list is left out altogether instead of being written as [], which glTF does not
      // allow.
      if (items.empty()) return;
      json += std::string(",\"") + name + "\":[";
      for (std::size_t i = 0; i < items.size(); ++i) json += (i ? "," : "") + items[i];
      json += "]";
    };
    list("buffers", buffers);
    list("bufferViews", bufferViews);
    list("accessors", accessors);
    list("images", images);
    list("samplers", samplers);
    list("textures", textures);
    list("materials", materials);
    list("meshes", meshes);
    list("nodes", nodes);
    list("scenes", scenes);
    return json + "}";
  }
  // The full path is needed because inside the class the plain name Glb means this member, not the
  // free function.
  Bytes Glb() const { return ::Tervane::Gltf::Glb(Json(), bin); }
};

// Replaces the one occurrence of `from` in `text`; a fixture that no longer matches fails loudly.
void Edit(std::string& text, const std::string& from, const std::string& to) {
  // The ASSERT macros need a function returning void, and they leave only this function: the
  // caller carries on with the text unedited. RefusesBrokenModelsNamingTheObjectAndField therefore
  // checks for a fatal failure before it loads what a case made.
  std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << "fixture has no " << from << " in " << text;
  ASSERT_EQ(text.find(from, at + 1), std::string::npos) << "fixture has " << from << " twice";
  text.replace(at, from.size(), to);
}

// Two rows of two RGBA pixels: red, green, then blue and a half-transparent white. The last one
// tells a decoder that keeps colour and alpha apart from one that multiplies them, as its colour
// must stay 255 beside an alpha of 128.
const Bytes PngPixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// A box 2 × 2 × 1 (x −1…1, y 0…2, z −0.5…0.5) with normals, uvs and 16-bit indices, used by a
// house with two "piece:" children (one given as a matrix), two materials, a PNG in the binary
// chunk and a JPEG in a data: URI, two scenes and "scene": 1.
Doc BoxHouse() {
  Doc d;
  Bin bin;
  std::vector<float> positions;
  // The bits of the corner's number choose its sides: bit 0 is x, bit 1 is y and bit 2 is z.
  // Corner 5 is 101 in binary, so it lies at (1, 0, 0.5).
  for (int i = 0; i < 8; ++i) {
    positions.push_back(i & 1 ? 1.0f : -1.0f);
    positions.push_back(i & 2 ? 2.0f : 0.0f);
    positions.push_back(i & 4 ? 0.5f : -0.5f);
  }
  std::vector<float> normals;
  for (int i = 0; i < 8; ++i) normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
  std::vector<float> uvs;
  // Uses the same bits as x and y, so corner 3 gets (1, 1), the value the mesh test looks up.
  for (int i = 0; i < 8; ++i) uvs.insert(uvs.end(), {float(i & 1), float(i >> 1 & 1)});
  // Twelve triangles over the eight corners. All eight are used, and 7 is the highest, so lowering
  // the vertex count to 7 is enough to put an index out of range.
  std::vector<std::uint16_t> indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  // The declarators run from left to right, so the arrays lie in the buffer in this order. With 8
  // vertices they take 96, 96 and 64 bytes, and 36 indices of 2 bytes take 72; the lengths written
  // into the views below are these numbers.
  std::size_t p = bin.Add(positions), n = bin.Add(normals), t = bin.Add(uvs), x = bin.Add(indices);
  Bytes png = EncodePng(2, 2, PngPixels);
  std::size_t image = bin.Add(png);
  d.bin = bin.bytes;
  d.buffers = {R"({"byteLength":)" + std::to_string(bin.bytes.size()) + "}"};
  // Other tests edit these strings by exact text, so the spelling, the order of the keys and the
  // absence of spaces are part of the fixture. View 0 alone has a byteStride, equal to the 12
  // bytes of an element, and view 3 alone is marked as index data; several broken cases change
  // just those fields.
  d.bufferViews = {
      R"({"buffer":0,"byteOffset":)" + std::to_string(p) + R"(,"byteLength":96,"byteStride":12,"target":34962})",
      R"({"buffer":0,"byteOffset":)" + std::to_string(n) + R"(,"byteLength":96})",
      R"({"buffer":0,"byteOffset":)" + std::to_string(t) + R"(,"byteLength":64})",
      R"({"buffer":0,"byteOffset":)" + std::to_string(x) + R"(,"byteLength":72,"target":34963})",
      R"({"buffer":0,"byteOffset":)" + std::to_string(image) + R"(,"byteLength":)" + std::to_string(png.size()) + "}",
  };
  // One accessor for each view that holds numbers, with the same index as its view. View 4 has
  // none, since it holds the PNG file as it is. Tests that add an accessor therefore get number 4
  // and those that add a view get number 5.
  d.accessors = {
      R"({"bufferView":0,"componentType":5126,"count":8,"type":"VEC3","min":[-1,0,-0.5],"max":[1,2,0.5]})",
      R"({"bufferView":1,"componentType":5126,"count":8,"type":"VEC3"})",
      R"({"bufferView":2,"componentType":5126,"count":8,"type":"VEC2"})",
      R"({"bufferView":3,"componentType":5123,"count":36,"type":"SCALAR"})",
  };
  // The two ways an image can be stored inside a GLB. The one in a view needs its mimeType; the
  // one in a data: URI carries the type in the URI.
  d.images = {R"({"name":"oak","bufferView":4,"mimeType":"image/png"})",
              R"({"uri":"data:image/jpeg;base64,)" + Base64(EncodeJpeg(8, 4, 128)) + R"("})"};
  // All four values differ from what a texture without a sampler gets, so a field that was skipped
  // or swapped with another shows in the test. Texture 1 leaves the sampler out to cover the
  // defaults.
  d.samplers = {R"({"magFilter":9728,"minFilter":9987,"wrapS":33071,"wrapT":33648})"};
  d.textures = {R"({"source":0,"sampler":0})", R"({"source":1})"};
  // No primitive uses the second material, yet it makes the JPEG one that a material uses, so that
  // image is decoded too. It also gives no baseColorFactor, which must then read as white.
  d.materials = {
      R"({"name":"Oak","pbrMetallicRoughness":{"baseColorFactor":[0.5,0.25,1,1],"baseColorTexture":{"index":0}}})",
      R"({"name":"Glass","alphaMode":"BLEND","doubleSided":true,"pbrMetallicRoughness":{"baseColorTexture":{"index":1,"texCoord":1}},)"
      R"("extensions":{"KHR_materials_unlit":{}}})",
  };
  d.meshes = {
      R"({"name":"Box","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":0}]})"};
  // glTF writes a quaternion as x, y, z, w, so the house is turned by 90° about y. The lamp is
  // left out of the house's tree and belongs to the other scene, which gives the loop and
  // shared-child cases a free node to attach.
  d.nodes = {
      R"({"name":"House","translation":[1,2,3],"rotation":[0,0.70710678,0,0.70710678],"scale":[2,2,2],"children":[1,2]})",
      // translate (0.5, 0, 0) · turn 90° about z · scale (1, 2, 1), column by column
      R"({"name":"piece:door","mesh":0,"matrix":[0,1,0,0, -2,0,0,0, 0,0,1,0, 0.5,0,0,1]})",
      R"({"name":"piece:window","mesh":0})",
      R"({"name":"Lamp"})",
  };
  // The main scene is deliberately not the first: a reader that ignored "scene" and took entry 0
  // would come up with "Spare".
  d.scenes = {R"({"name":"Spare","nodes":[3]})", R"({"name":"Main","nodes":[0]})"};
  d.top = R"("scene":1,"extensionsUsed":["KHR_materials_unlit"],)";
  return d;
}

// Loads a model that should be valid. On failure it records the error's text and gives back an
// empty Model, so a test has to check the sizes with ASSERT before it indexes into the result.
Model LoadOk(const Bytes& glb) {
  auto result = Load(glb);
  EXPECT_TRUE(result.Ok()) << (result.Ok() ? "" : result.Error().Text());
  return result.Ok() ? std::move(result.Value()) : Model{};
}

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// glm stores matrices by column, so the first index is the column and the second the row; the
// message names the element in that order.
void ExpectNear(const glm::mat4& a, const glm::mat4& b, float tolerance = 1e-5f) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "element [" << c << "][" << r << "]";
}

// ---- valid models ---------------------------------------------------------------------------

TEST(GltfImporter, ReadsTheNodeTreeWithNamesAndTransforms) {
  // Follows the box house from its scenes down to its nodes, one of which gives its transform as
  // separate values and one as a matrix.
  Model model = LoadOk(BoxHouse().Glb());
  ASSERT_EQ(model.nodes.size(), 4u);
  ASSERT_EQ(model.scenes.size(), 2u);
  ASSERT_NE(model.MainScene(), nullptr);
  EXPECT_EQ(model.MainScene()->name, "Main");
  EXPECT_EQ(model.MainScene()->nodes, std::vector<std::size_t>{0});

  const Node& house = model.nodes[0];
  EXPECT_EQ(house.name, "House");
  EXPECT_EQ(house.children, (std::vector<std::size_t>{1, 2}));
  EXPECT_FALSE(house.mesh.has_value());
  ExpectNear(house.translation, {1, 2, 3});
  ExpectNear(house.scale, {2, 2, 2});
  // Rotations are checked by what they do to a vector, because a quaternion and its negative are
  // the same turn and comparing components would reject one of them.
  ExpectNear(house.rotation * glm::vec3(0, 0, 1), {1, 0, 0});  // +z turned onto +x

  const Node& door = model.nodes[1];
  EXPECT_EQ(door.name, "piece:door");
  EXPECT_EQ(door.mesh, std::optional<std::size_t>(0));
  // The matrix must come back as separate parts. Its second column, (-2, 0, 0), has length 2,
  // which is the y scale; divided by that it is where the turn takes +y, and the first column is
  // where it takes +x.
  ExpectNear(door.translation, {0.5f, 0, 0});
  ExpectNear(door.scale, {1, 2, 1});
  ExpectNear(door.rotation * glm::vec3(1, 0, 0), {0, 1, 0});
  EXPECT_EQ(model.nodes[2].name, "piece:window");
  // A node without any transform gives the identity, so the importer's defaults have to include a
  // scale of 1 and a unit rotation.
  ExpectNear(model.nodes[2].LocalMatrix(), glm::mat4(1.0f));
}

// An image no material uses is not decoded (so a damaged one does no harm); the one a material
// uses through any of its textures is.
TEST(GltfImporter, OnlyTheImagesAMaterialUsesAreDecoded) {
  Doc d = BoxHouse();
  // Starts with the PNG signature, so it counts as a PNG and would fail when decoded: the case
  // "image_data_damaged" uses the same bytes and is refused, because there a material shows the
  // image.
  const Bytes damaged = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4};
  d.images.push_back(R"({"uri":"data:image/png;base64,)" + Base64(damaged) + R"("})");
  d.images.push_back(R"({"uri":"data:image/png;base64,)" + Base64(EncodePng(2, 2, PngPixels)) + R"("})");
  // Textures 2 and 3 lead to images 2 and 3. Material 0 then takes texture 3 as its occlusion map
  // and nothing takes texture 2, so the only difference between the two images is whether a
  // material leads to them.
  d.textures.push_back(R"({"source":2})");
  d.textures.push_back(R"({"source":3})");
  d.materials[0] = R"({"name":"Oak","pbrMetallicRoughness":{"baseColorTexture":{"index":0}},"occlusionTexture":{"index":3}})";
  Model model = LoadOk(d.Glb());
  // The image that was not decoded keeps its place in the list, with a width of 0 and no pixels.
  // Dropping it would shift the images behind it and leave the textures pointing at the wrong
  // ones.
  ASSERT_EQ(model.images.size(), 4u);
  EXPECT_EQ(model.images[0].width, 2u);
  EXPECT_EQ(model.images[2].width, 0u) << "used by a texture, but by no material";
  EXPECT_TRUE(model.images[2].pixels.empty());
  EXPECT_EQ(model.images[3].pixels, PngPixels) << "an occlusion map's image";
}

// Every factor and texture of the metallic-roughness model, the emissive strength, texture
// transforms on any texture, and TEXCOORD_1, TANGENT and COLOR_0.
TEST(GltfImporter, ReadsTheWholeMetallicRoughnessMaterial) {
  Doc d = BoxHouse();
  Bin bin;
  // Goes on from the house's data rather than starting afresh, so the offsets in the existing
  // views still hold. Add pads after the PNG, whose length need not be a multiple of 4.
  bin.bytes = *d.bin;
  std::vector<float> tangents, colours;
  for (int i = 0; i < 8; ++i) tangents.insert(tangents.end(), {1, 0, 0, -1});
  for (int i = 0; i < 8; ++i) colours.insert(colours.end(), {0.5f, 0.25f, 1});
  const std::size_t t = bin.Add(tangents), c = bin.Add(colours);
  // The chunk and the buffer's byteLength have to be renewed together. The new views are 5 and 6,
  // with 8 × 16 = 128 and 8 × 12 = 96 bytes, and the new accessors are 4 and 5.
  d.bin = bin.bytes;
  d.buffers = {R"({"byteLength":)" + std::to_string(bin.bytes.size()) + "}"};
  d.bufferViews.push_back(R"({"buffer":0,"byteOffset":)" + std::to_string(t) + R"(,"byteLength":128})");
  d.bufferViews.push_back(R"({"buffer":0,"byteOffset":)" + std::to_string(c) + R"(,"byteLength":96})");
  d.accessors.push_back(R"({"bufferView":5,"componentType":5126,"count":8,"type":"VEC4"})");
  d.accessors.push_back(R"({"bufferView":6,"componentType":5126,"count":8,"type":"VEC3"})");
  // Both texture coordinate sets read accessor 2, so the test can ask for two equal arrays without
  // more data. COLOR_0 is given with three components, to see the fourth filled in.
  d.meshes[0] = R"({"name":"Box","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2,"TEXCOORD_1":2,)"
                R"("TANGENT":4,"COLOR_0":5},"indices":3,"material":0}]})";
  // The factors are numbers that binary floats hold exactly, such as 0.25 and 0.75, so they can be
  // compared for equality. The occlusion map gives its texCoord only inside the texture transform,
  // where it takes the place of the outer one.
  d.materials[0] =
      R"({"name":"Oak","pbrMetallicRoughness":{"baseColorFactor":[0.5,0.25,1,0.75],"metallicFactor":0.25,"roughnessFactor":0.5,)"
      R"("metallicRoughnessTexture":{"index":0,"texCoord":1}},"normalTexture":{"index":0,"scale":0.5},)"
      R"("occlusionTexture":{"index":1,"strength":0.75,"extensions":{"KHR_texture_transform":{"offset":[0.5,0],"texCoord":1}}},)"
      R"("emissiveTexture":{"index":0},"emissiveFactor":[1,0.5,0],"alphaMode":"MASK","alphaCutoff":0.25,)"
      R"("extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":4}}})";
  d.top = R"("scene":1,"extensionsUsed":["KHR_materials_unlit","KHR_texture_transform","KHR_materials_emissive_strength"],)";
  // The material must read the same in both frames; of the values checked here only the tangent
  // depends on the frame.
  for (Frame frame : {Frame::File, Frame::Engine}) {
    SCOPED_TRACE(frame == Frame::File ? "file frame" : "engine frame");
    auto loaded = frame == Frame::File ? Load(d.Glb()) : LoadForScene(d.Glb());
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().Text();
    const Model& model = loaded.Value();
    const Material& m = model.materials[0];
    EXPECT_EQ(m.baseColorFactor, glm::vec4(0.5f, 0.25f, 1, 0.75f));
    EXPECT_EQ(m.metallicFactor, 0.25f);
    EXPECT_EQ(m.roughnessFactor, 0.5f);
    ASSERT_TRUE(m.metallicRoughnessTexture && m.normalTexture && m.occlusionTexture && m.emissiveTexture);
    EXPECT_EQ(m.metallicRoughnessTexture->texCoord, 1u);
    EXPECT_EQ(m.normalScale, 0.5f);
    EXPECT_EQ(m.occlusionStrength, 0.75f);
    EXPECT_EQ(m.occlusionTexture->texCoord, 1u);
    ASSERT_TRUE(m.occlusionTexture->transform);
    EXPECT_EQ(m.occlusionTexture->transform->offset, glm::vec2(0.5f, 0));
    EXPECT_FALSE(m.emissiveTexture->transform);
    EXPECT_EQ(m.emissiveFactor, glm::vec3(1, 0.5f, 0));
    EXPECT_EQ(m.emissiveStrength, 4.0f);
    EXPECT_EQ(m.alphaMode, AlphaMode::Mask);
    EXPECT_EQ(m.alphaCutoff, 0.25f);
    const Primitive& p = model.meshes[0].primitives[0];
    EXPECT_EQ(p.texcoords1, p.texcoords0);
    ASSERT_EQ(p.tangents.size(), 8u);
    // The bitangent is cross(normal, tangent) × w. Mirroring x reverses the sense of a cross
    // product, so w has to change sign along with x: (1, 0, 0, -1) becomes (-1, 0, 0, 1).
    EXPECT_EQ(p.tangents[0], frame == Frame::File ? glm::vec4(1, 0, 0, -1) : glm::vec4(-1, 0, 0, 1))
        << "mirrored with the surface: x and the bitangent's sign turn";
    ASSERT_EQ(p.colors0.size(), 8u);
    // A colour given as VEC3 gets an alpha of 1.
    EXPECT_EQ(p.colors0[7], glm::vec4(0.5f, 0.25f, 1, 1));
  }
}

// A normal-mapped quad without tangents gets them made the MikkTSpace way: along +u, with the
// sign that makes cross(normal, tangent) × w run along the file's +v; they match what the file
// would give, (1, 0, 0, -1) for this quad, carried into the engine's frame.
TEST(GltfImporter, TangentsAreMadeForANormalMapWhenTheFileHasNone) {
  Doc d;
  Bin bin;
  // With these corners and uvs, u grows along +x and v along -y. cross(+z, +x) is +y, so w must be
  // -1 to make the bitangent follow v, which gives the (1, 0, 0, -1) named above.
  const std::vector<float> positions = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};  // facing +z
  const std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const std::vector<float> uvs = {0, 0, 1, 0, 0, 1, 1, 1};  // glTF's v runs down the image
  const std::vector<std::uint16_t> indices = {0, 2, 1, 1, 2, 3};
  const std::size_t p = bin.Add(positions), n = bin.Add(normals), t = bin.Add(uvs), x = bin.Add(indices);
  const Bytes png = EncodePng(2, 2, PngPixels);
  const std::size_t image = bin.Add(png);
  d.bin = bin.bytes;
  d.buffers = {R"({"byteLength":)" + std::to_string(bin.bytes.size()) + "}"};
  auto view = [](std::size_t offset, std::size_t length) {
    return R"({"buffer":0,"byteOffset":)" + std::to_string(offset) + R"(,"byteLength":)" + std::to_string(length) + "}";
  };
  // Four vertices of 12, 12 and 8 bytes, then six 2-byte indices, then the PNG. The image is there
  // because the material's normal map has to lead to one that decodes.
  d.bufferViews = {view(p, 48), view(n, 48), view(t, 32), view(x, 12), view(image, png.size())};
  d.accessors = {R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]})",
                 R"({"bufferView":1,"componentType":5126,"count":4,"type":"VEC3"})",
                 R"({"bufferView":2,"componentType":5126,"count":4,"type":"VEC2"})",
                 R"({"bufferView":3,"componentType":5123,"count":6,"type":"SCALAR"})"};
  d.images = {R"({"bufferView":4,"mimeType":"image/png"})"};
  d.textures = {R"({"source":0})"};
  d.materials = {R"({"normalTexture":{"index":0}})"};
  d.meshes = {R"({"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":0}]})"};
  d.nodes = {R"({"name":"quad","mesh":0})"};
  d.scenes = {R"({"nodes":[0]})"};
  Engine::World world;
  // A model in the file's frame is converted while it is instantiated, and one read for the scene
  // has been converted already. Either way the mesh must end up with the same tangents, so the
  // expected values do not depend on the round.
  for (bool forScene : {false, true}) {
    SCOPED_TRACE(forScene ? "read for the scene" : "read in the file's frame");
    auto loaded = forScene ? LoadForScene(d.Glb()) : Load(d.Glb());
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().Text();
    auto root = Engine::Object::Create("root");
    ASSERT_TRUE(InstantiateMainScene(loaded.Value(), root->GetTransform()).Ok());
    auto filters = root->GetComponentsInChildren<Engine::MeshFilter>(true);
    ASSERT_EQ(filters.size(), 1u);
    const auto& tangents = filters[0]->mesh->Tangents();
    ASSERT_EQ(tangents.size(), 4u);
    for (const glm::vec4& tangent : tangents) {
      // The file-frame tangent (1, 0, 0, -1) with x mirrored and the sign turned, the same at all
      // four corners because the quad is flat and its uvs are not distorted.
      ExpectNear(glm::vec3(tangent), {-1, 0, 0});
      EXPECT_EQ(tangent.w, 1.0f);
    }
    Engine::Object::Destroy(root);
  }
}

TEST(GltfImporter, ReadsMeshDataAndBoundsFromThePositions) {
  // The counts come from the accessors, 8 vertices and 36 indices, and the 16-bit index data must
  // arrive widened to 32 bits in `indices`, as Load reads into the file's frame.
  Model model = LoadOk(BoxHouse().Glb());
  ASSERT_EQ(model.meshes.size(), 1u);
  EXPECT_EQ(model.meshes[0].name, "Box");
  ASSERT_EQ(model.meshes[0].primitives.size(), 1u);
  const Primitive& box = model.meshes[0].primitives[0];
  EXPECT_EQ(box.topology, Topology::Triangles);
  EXPECT_EQ(box.positions.size(), 8u);
  EXPECT_EQ(box.normals.size(), 8u);
  ASSERT_EQ(box.texcoords0.size(), 8u);
  // Vertex 3 has bits 0 and 1 set, so its uv is (1, 1). A value where both parts are 1 would not
  // survive a flip of v to 1 - v, which must not happen in the file's frame.
  EXPECT_EQ(box.texcoords0[3], glm::vec2(1, 1));
  EXPECT_EQ(box.indices.size(), 36u);
  EXPECT_EQ(*std::max_element(box.indices.begin(), box.indices.end()), 7u);
  ExpectNear(box.min, {-1, 0, -0.5f});
  ExpectNear(box.max, {1, 2, 0.5f});
  EXPECT_EQ(box.material, std::optional<std::size_t>(0));
}

TEST(GltfImporter, ReadsMaterialsTexturesSamplersAndDecodesImages) {
  // Walks the chain from material to texture to sampler and image. The first material sets most
  // values and the second leaves some out, so both the reading and the defaults are seen.
  Model model = LoadOk(BoxHouse().Glb());
  ASSERT_EQ(model.materials.size(), 2u);
  const Material& oak = model.materials[0];
  EXPECT_EQ(oak.name, "Oak");
  EXPECT_EQ(oak.baseColorFactor, glm::vec4(0.5f, 0.25f, 1, 1));
  ASSERT_TRUE(oak.baseColorTexture.has_value());
  EXPECT_EQ(oak.baseColorTexture->texture, 0u);
  EXPECT_EQ(oak.alphaMode, AlphaMode::Opaque);
  EXPECT_FALSE(oak.unlit);
  const Material& glass = model.materials[1];
  EXPECT_EQ(glass.alphaMode, AlphaMode::Blend);
  EXPECT_TRUE(glass.doubleSided);
  EXPECT_TRUE(glass.unlit);
  // No factor in the file, so white: the texture's colours are shown unchanged.
  EXPECT_EQ(glass.baseColorFactor, glm::vec4(1.0f));
  ASSERT_TRUE(glass.baseColorTexture.has_value());
  EXPECT_EQ(glass.baseColorTexture->texCoord, 1u);

  ASSERT_EQ(model.textures.size(), 2u);
  EXPECT_EQ(model.textures[0].image, std::optional<std::size_t>(0));
  EXPECT_EQ(model.textures[0].sampler.magFilter, Filter::Nearest);
  EXPECT_EQ(model.textures[0].sampler.minFilter, Filter::LinearMipmapLinear);
  EXPECT_EQ(model.textures[0].sampler.wrapS, Wrap::ClampToEdge);
  EXPECT_EQ(model.textures[0].sampler.wrapT, Wrap::MirroredRepeat);
  EXPECT_EQ(model.textures[1].sampler.wrapS, Wrap::Repeat);  // no sampler: the default one
  EXPECT_EQ(model.textures[1].sampler.minFilter, Filter::Unset);

  ASSERT_EQ(model.images.size(), 2u);
  EXPECT_EQ(model.images[0].name, "oak");
  EXPECT_EQ(model.images[0].width, 2u);
  EXPECT_EQ(model.images[0].height, 2u);
  EXPECT_EQ(model.images[0].pixels, PngPixels);
  const Image& jpeg = model.images[1];
  EXPECT_EQ(jpeg.width, 8u);
  EXPECT_EQ(jpeg.height, 4u);
  // Images are held as four bytes a pixel whatever the file stores. The JPEG has no alpha, so the
  // fourth byte of its first pixel must be 255, and its grey may be off by 2 from the compression.
  ASSERT_EQ(jpeg.pixels.size(), 8u * 4 * 4);
  EXPECT_NEAR(jpeg.pixels[0], 128, 2);
  EXPECT_EQ(jpeg.pixels[3], 255);
}

// Quantized attributes, a sparse accessor without a view, strips and fans, a primitive without
// positions, and a buffer in a data: URI instead of a binary chunk.
Doc QuantizedAndSparse() {
  Bin bin;
  // SHORT positions padded to 8 bytes, BYTE normals padded to 4, USHORT uvs.
  std::size_t p = bin.Add(std::vector<std::int16_t>{0, 0, 0, 0, 100, 200, -50, 0, -300, 7, 9, 0});
  // Signed bytes, where both 127 and -128 have to give a whole unit: -128 / 127 is a little below
  // -1 and must be clamped. The fourth value of each row is filler up to the stride.
  std::size_t n = bin.Add(std::vector<std::int8_t>{127, 0, 0, 0, 0, -128, 0, 0, 0, 0, 127, 0});
  // Unsigned shorts divided by 65535, so the first u is exactly 1 and 32768 comes to a little more
  // than a half.
  std::size_t t = bin.Add(std::vector<std::uint16_t>{65535, 0, 0, 65535, 32768, 0});
  // Which elements the sparse accessor replaces. The fourth byte is filler outside the view, whose
  // length is 3.
  std::size_t si = bin.Add(std::vector<std::uint8_t>{1, 2, 3, 0});
  std::size_t sv = bin.Add(std::vector<float>{1, 0, 0, 0, 1, 0, 1, 1, 0});
  Doc d;
  d.top = R"("extensionsUsed":["KHR_mesh_quantization"],"extensionsRequired":["KHR_mesh_quantization"],)";
  // The whole buffer goes into the uri and `bin` is never set, so the file has a JSON chunk only.
  d.buffers = {R"({"byteLength":)" + std::to_string(bin.bytes.size()) +
               R"(,"uri":"data:application/octet-stream;base64,)" + Base64(bin.bytes) + R"("})"};
  // `extra` is pasted in behind byteLength, so it has to start with a comma.
  auto view = [](std::size_t offset, std::size_t length, const char* extra = "") {
    return R"({"buffer":0,"byteOffset":)" + std::to_string(offset) + R"(,"byteLength":)" + std::to_string(length) +
           extra + "}";
  };
  d.bufferViews = {view(p, 24, R"(,"byteStride":8)"), view(n, 12, R"(,"byteStride":4)"), view(t, 12),
                   view(si, 3), view(sv, 36)};
  // The last accessor names no view, so its four elements start as zeros and the sparse part fills
  // in 1, 2 and 3. The result is (0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0), the corners of a
  // square.
  d.accessors = {
      R"({"bufferView":0,"componentType":5122,"count":3,"type":"VEC3","min":[-300,0,-50],"max":[100,200,9]})",
      R"({"bufferView":1,"componentType":5120,"normalized":true,"count":3,"type":"VEC3"})",
      R"({"bufferView":2,"componentType":5123,"normalized":true,"count":3,"type":"VEC2"})",
      R"({"componentType":5126,"count":4,"type":"VEC3","min":[0,0,0],"max":[1,1,0],"sparse":{"count":3,)"
      R"("indices":{"bufferView":3,"componentType":5121},"values":{"bufferView":4}}})",
  };
  // The second mesh draws the same four corners as a strip (mode 5) and as a fan (mode 6). Neither
  // has indices, so the triangle lists the test expects are made entirely by the importer.
  d.meshes = {
      R"({"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2}}]})",
      R"({"primitives":[{"attributes":{"POSITION":3},"mode":5},{"attributes":{"POSITION":3},"mode":6},)"
      R"({"attributes":{"NORMAL":1}}]})",
  };
  return d;
}

TEST(GltfImporter, ReadsQuantizedAndSparseDataAndTurnsStripsAndFansIntoLists) {
  Doc d = QuantizedAndSparse();
  Model model = LoadOk(d.Glb());
  ASSERT_EQ(model.meshes.size(), 2u);
  const Primitive& q = model.meshes[0].primitives.at(0);
  ASSERT_EQ(q.positions.size(), 3u);
  // The positions are shorts without "normalized", so 100 stays 100; the normals and uvs have the
  // flag and are scaled into their unit ranges.
  ExpectNear(q.positions[1], {100, 200, -50});
  ExpectNear(q.min, {-300, 0, -50});
  ExpectNear(q.max, {100, 200, 9});
  ExpectNear(q.normals[0], {1, 0, 0});
  ExpectNear(q.normals[1], {0, -1, 0});  // −128 clamps to −1
  EXPECT_NEAR(q.texcoords0[0].x, 1.0f, 1e-6f);
  EXPECT_NEAR(q.texcoords0[2].x, 32768.0f / 65535.0f, 1e-6f);
  EXPECT_EQ(q.indices, (std::vector<std::uint32_t>{0, 1, 2}));  // generated

  const Mesh& sparse = model.meshes[1];
  ASSERT_EQ(sparse.primitives.size(), 2u);  // the one without positions is left out
  const Primitive& strip = sparse.primitives[0];
  ASSERT_EQ(strip.positions.size(), 4u);
  ExpectNear(strip.positions[0], {0, 0, 0});  // not substituted: zeros
  ExpectNear(strip.positions[3], {1, 1, 0});
  ExpectNear(strip.min, {0, 0, 0});
  ExpectNear(strip.max, {1, 1, 0});
  // Every second triangle of a strip runs the other way round, so its first two corners are
  // swapped: 1, 2, 3 is listed as 2, 1, 3. Without the swap it would face backwards.
  EXPECT_EQ(strip.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
  // In a fan every triangle starts at vertex 0, and none needs swapping.
  EXPECT_EQ(sparse.primitives[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
}

// LoadForScene reads the model Load reads, in the engine's frame: x mirrored (positions, normals,
// translations, rotations to match), v = 1 - v, the box mirrored, and 8- and 16-bit index data
// kept in 16 bits; all of it exactly, so that instantiating either gives the same meshes.
void ExpectTheSameModelInTheEngineFrame(const Model& file, const Model& engine) {
  // Compares two reads of the same bytes, one in each frame. The expected value is worked out from
  // the file's side with the same float operations, a sign change or one subtraction, so the
  // comparisons can be exact.
  EXPECT_EQ(file.frame, Frame::File);
  EXPECT_EQ(engine.frame, Frame::Engine);
  auto mirror = [](glm::vec3 v) { return glm::vec3(-v.x, v.y, v.z); };
  ASSERT_EQ(engine.nodes.size(), file.nodes.size());
  for (std::size_t n = 0; n < file.nodes.size(); ++n) {
    SCOPED_TRACE("nodes[" + std::to_string(n) + "]");
    const Node &f = file.nodes[n], &e = engine.nodes[n];
    EXPECT_EQ(e.name, f.name);
    EXPECT_EQ(e.translation, mirror(f.translation));
    // Mirroring x keeps a turn about the x axis and reverses turns about y and z, so only those
    // two components change sign. The house's quarter turn about +y, which takes +z to +x, then
    // takes +z to -x, the mirror image of that.
    EXPECT_EQ(e.rotation, glm::quat(f.rotation.w, f.rotation.x, -f.rotation.y, -f.rotation.z));
    // A scale along the axes is the same on both sides of the mirror.
    EXPECT_EQ(e.scale, f.scale);
    EXPECT_EQ(e.mesh, f.mesh);
    EXPECT_EQ(e.children, f.children);
  }
  EXPECT_EQ(engine.mainScene, file.mainScene);
  EXPECT_EQ(engine.materials.size(), file.materials.size());
  EXPECT_EQ(engine.textures.size(), file.textures.size());
  ASSERT_EQ(engine.meshes.size(), file.meshes.size());
  for (std::size_t m = 0; m < file.meshes.size(); ++m) {
    ASSERT_EQ(engine.meshes[m].primitives.size(), file.meshes[m].primitives.size());
    for (std::size_t k = 0; k < file.meshes[m].primitives.size(); ++k) {
      SCOPED_TRACE("meshes[" + std::to_string(m) + "].primitives[" + std::to_string(k) + "]");
      const Primitive &f = file.meshes[m].primitives[k], &e = engine.meshes[m].primitives[k];
      EXPECT_EQ(e.topology, f.topology);
      EXPECT_EQ(e.material, f.material);
      ASSERT_EQ(e.positions.size(), f.positions.size());
      // ASSERT rather than EXPECT, so that an array of many thousands stops at its first
      // difference instead of reporting every one.
      for (std::size_t i = 0; i < f.positions.size(); ++i) ASSERT_EQ(e.positions[i], mirror(f.positions[i])) << i;
      ASSERT_EQ(e.normals.size(), f.normals.size());
      for (std::size_t i = 0; i < f.normals.size(); ++i) ASSERT_EQ(e.normals[i], mirror(f.normals[i])) << i;
      ASSERT_EQ(e.texcoords0.size(), f.texcoords0.size());
      for (std::size_t i = 0; i < f.texcoords0.size(); ++i)
        ASSERT_EQ(e.texcoords0[i], glm::vec2(f.texcoords0[i].x, 1.0f - f.texcoords0[i].y)) << i;
      // The ends of the x range change places as well as sign: a box from 0 to 3 becomes one from
      // -3 to 0. Negating them in place would leave min above max.
      EXPECT_EQ(e.min, glm::vec3(-f.max.x, f.min.y, f.min.z));
      EXPECT_EQ(e.max, glm::vec3(-f.min.x, f.max.y, f.max.z));
      EXPECT_TRUE(f.indices16.empty());
      // A primitive keeps its indices in one of the two lists, never in both, and in the file's
      // frame that is always the 32-bit one.
      EXPECT_TRUE(e.indices.empty() || e.indices16.empty());
      // Whichever list is filled must hold the file's indices in the file's order: mirroring
      // changes the vertices and not the corner order.
      if (e.indices16.empty()) EXPECT_EQ(e.indices, f.indices);
      else EXPECT_EQ(std::vector<std::uint32_t>(e.indices16.begin(), e.indices16.end()), f.indices);
    }
  }
}

TEST(GltfImporter, LoadForSceneReadsTheSameModelInTheEnginesFrame) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    Bytes glb;
    bool sixteenBit;  // whether some index data is 8- or 16-bit
  };
  // In the second fixture no index data is stored at all, since its lists are generated, so there
  // is nothing to keep in 16 bits and the flag is false. The models from files all have some.
  std::vector<Case> cases = {{"box house", BoxHouse().Glb(), true}, {"quantized and sparse", QuantizedAndSparse().Glb(), false}};
  const fs::path source(TERVANE_SOURCE_DIR);
  // Draco, meshopt and quantized data, texture transforms (v flipped after them) and WebP.
  for (const char* name : {"examples/models/maison.glb", "examples/models/tapis.glb",
                           "tests/fixtures/compressed/maison-draco.glb", "tests/fixtures/compressed/canape-meshopt.glb",
                           "tests/fixtures/compressed/maison-quantized.glb", "tests/fixtures/compressed/tapis-texture.glb",
                           "tests/fixtures/compressed/tapis-webp.glb"})
  {
    // A stream that did not open reads as empty, which the ASSERT on an empty glb below turns into
    // a failure that names the model.
    std::ifstream in(source / name, std::ios::binary);
    cases.push_back({name, Bytes(std::istreambuf_iterator<char>(in), {}), true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.glb.empty());
    auto file = Load(c.glb);
    auto engine = LoadForScene(c.glb);
    ASSERT_TRUE(file.Ok()) << file.Error().Text();
    ASSERT_TRUE(engine.Ok()) << engine.Error().Text();
    ExpectTheSameModelInTheEngineFrame(file.Value(), engine.Value());
    // One primitive with 16-bit indices is enough, because a model may also hold 32-bit data or
    // lists made from strips.
    bool sixteenBit = false;
    for (const Mesh& mesh : engine.Value().meshes)
      for (const Primitive& p : mesh.primitives) sixteenBit = sixteenBit || !p.indices16.empty();
    EXPECT_EQ(sixteenBit, c.sixteenBit);
  }
}

// An in-place load gives exactly LoadForScene's model, its arrays viewing the file where it can.
void ExpectTheSameArrays(const Model& copied, const Model& inPlace) {
  // Compares contents only, so it does not matter whether an array is a view or a copy; Viewed
  // tells those apart. Nodes and materials are not looked at here.
  ASSERT_EQ(inPlace.meshes.size(), copied.meshes.size());
  for (std::size_t m = 0; m < copied.meshes.size(); ++m) {
    ASSERT_EQ(inPlace.meshes[m].primitives.size(), copied.meshes[m].primitives.size());
    for (std::size_t k = 0; k < copied.meshes[m].primitives.size(); ++k) {
      SCOPED_TRACE("meshes[" + std::to_string(m) + "].primitives[" + std::to_string(k) + "]");
      const Primitive &c = copied.meshes[m].primitives[k], &v = inPlace.meshes[m].primitives[k];
      // An array that was wrongly converted twice would show here: positions mirrored twice would
      // be back at the file's values.
      EXPECT_EQ(v.positions, c.positions);
      EXPECT_EQ(v.normals, c.normals);
      EXPECT_EQ(v.texcoords0, c.texcoords0);
      EXPECT_EQ(v.texcoords1, c.texcoords1);
      EXPECT_EQ(v.tangents, c.tangents);
      EXPECT_EQ(v.colors0, c.colors0);
      EXPECT_EQ(v.indices, c.indices);
      EXPECT_EQ(v.indices16, c.indices16);
      EXPECT_EQ(v.min, c.min);
      EXPECT_EQ(v.max, c.max);
      EXPECT_EQ(v.material, c.material);
    }
  }
}

// Whether each primitive's positions are a view into the file, as one string ("VVC": the first
// two viewed, the third copied).
std::string Viewed(const Model& model) {
  // Goes through the meshes in order and their primitives in order, so a letter's place says which
  // primitive it is. Only positions are asked about: a 'V' says nothing on the normals or indices
  // of that primitive.
  std::string out;
  for (const Mesh& mesh : model.meshes)
    for (const Primitive& p : mesh.primitives) out += p.positions.IsView() ? 'V' : 'C';
  return out;
}

// Plain float data shared and overlapping in the ways that converting in place could get wrong:
// one accessor used by two primitives, each time as positions and normals (converted once, not
// mirrored back and forth), two accessors over the same bytes read two ways, interleaved attributes,
// and a strip (read into new lists).
Doc SharedAndOverlappingViews() {
  Bin bin;
  std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0.5f};
  std::vector<float> interleaved;  // position, normal
  for (int i = 0; i < 3; ++i) interleaved.insert(interleaved.end(), {float(i), 2, 3, 0, 0, 1});
  // The two copies of the triangle lie apart, at 0 and 36, so the first can be shared by two
  // primitives while the second is read in two ways.
  std::size_t a = bin.Add(triangle), b = bin.Add(triangle), c = bin.Add(interleaved);
  std::size_t x = bin.Add(std::vector<std::uint16_t>{0, 1, 2, 2, 1, 0});
  std::size_t wide = bin.Add(std::vector<std::uint32_t>{0, 2, 1, 0});
  std::vector<float> floor;  // most of the chunk, so that keeping the file is worth it
  // 96 points of 12 bytes make 1152 of the chunk's 1324 bytes.
  for (int i = 0; i < 96; ++i) floor.insert(floor.end(), {float(i % 8), 0, float(i / 8)});
  std::size_t f = bin.Add(floor);
  Doc d;
  d.bin = bin.bytes;
  d.buffers = {R"({"byteLength":)" + std::to_string(bin.bytes.size()) + "}"};
  auto view = [](std::size_t offset, std::size_t length, const char* extra = "") {
    return R"({"buffer":0,"byteOffset":)" + std::to_string(offset) + R"(,"byteLength":)" + std::to_string(length) +
           extra + "}";
  };
  // View 2 alone has a stride: each 24-byte step holds a position and then a normal, so neither
  // attribute is a tightly packed array that could be used where it lies.
  d.bufferViews = {view(a, 36), view(b, 36), view(c, 72, R"(,"byteStride":24)"), view(x, 12), view(wide, 16), view(f, 1152)};
  // Accessors 1 and 2 overlap in view 1. Bytes 12 to 15 are the x of position 1, to be mirrored,
  // and also the u of texture coordinate 1, to be left alone, so one place in memory cannot serve
  // both.
  d.accessors = {
      R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})",
      R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"})",
      R"({"bufferView":1,"byteOffset":4,"componentType":5126,"count":3,"type":"VEC2"})",
      R"({"bufferView":2,"componentType":5126,"count":3,"type":"VEC3"})",
      R"({"bufferView":2,"byteOffset":12,"componentType":5126,"count":3,"type":"VEC3"})",
      R"({"bufferView":3,"componentType":5123,"count":6,"type":"SCALAR"})",
      R"({"bufferView":4,"componentType":5125,"count":4,"type":"SCALAR"})",
      R"({"bufferView":5,"componentType":5126,"count":96,"type":"VEC3"})",
  };
  // Mesh 0 names accessor 0 four times, which must lead to one conversion. Mesh 1 takes the
  // overlapped positions and the interleaved strip, mesh 2 the overlapped positions again with the
  // uvs over them, and then the large floor.
  d.meshes = {
      R"({"primitives":[{"attributes":{"POSITION":0,"NORMAL":0},"indices":5},{"attributes":{"POSITION":0,"NORMAL":0},"indices":5}]})",
      R"({"primitives":[{"attributes":{"POSITION":1},"indices":6},{"attributes":{"POSITION":3,"NORMAL":4},"mode":5,"indices":5}]})",
      R"({"primitives":[{"attributes":{"POSITION":1,"TEXCOORD_0":2}},{"attributes":{"POSITION":7}}]})",
  };
  d.nodes = {R"({"mesh":0})", R"({"mesh":1})", R"({"mesh":2})"};
  d.scenes = {R"({"nodes":[0,1,2]})"};
  return d;
}

TEST(GltfImporter, AnInPlaceLoadReadsWhatLoadForSceneReadsViewingTheFile) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    Bytes glb;
    // An empty text means that the models are compared but the views are not, as for the files,
    // where nothing is claimed about which arrays can stay in place.
    std::string viewed;  // as Viewed() gives it
  };
  // For the first model: both uses of the shared accessor are viewed, the overlapped, the
  // interleaved and again the overlapped positions are copied, and the floor is viewed. Shorts and
  // sparse data have to be turned into new floats, hence "CCC".
  std::vector<Case> cases = {
      {"shared and overlapping views", SharedAndOverlappingViews().Glb(), "VVCCCV"},
      {"box house", BoxHouse().Glb(), "V"},
      {"quantized and sparse", QuantizedAndSparse().Glb(), "CCC"},
      {"no binary chunk", Glb(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[]}]})"), ""},
  };
  const fs::path source(TERVANE_SOURCE_DIR);
  for (auto [name, viewed] : std::initializer_list<std::pair<const char*, const char*>>{
           {"examples/models/maison.glb", ""},
           {"examples/models/canape.glb", ""},
           {"tests/fixtures/compressed/maison-draco.glb", ""},
           {"tests/fixtures/compressed/maison-quantized.glb", ""},
           {"tests/fixtures/compressed/tapis-texture.glb", ""}}) {
    std::ifstream in(source / name, std::ios::binary);
    cases.push_back({name, Bytes(std::istreambuf_iterator<char>(in), {}), viewed});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.glb.empty());
    auto copied = LoadForScene(c.glb);
    // The in-place load takes over the bytes it is given, so it gets a copy of its own and the
    // case's data stays as it was for the other load.
    auto inPlace = LoadForSceneInPlace(Bytes(c.glb));
    ASSERT_TRUE(copied.Ok()) << copied.Error().Text();
    ASSERT_TRUE(inPlace.Ok()) << inPlace.Error().Text();
    ExpectTheSameArrays(copied.Value(), inPlace.Value());
    if (!c.viewed.empty()) {
      EXPECT_EQ(Viewed(inPlace.Value()), c.viewed);
    }
  }
}

TEST(GltfImporter, AnInPlaceLoadAskedToStopFailsAsCancelled) {
  std::stop_source stop;
  // Asked to stop before the load starts, so the result does not depend on timing. The last line
  // passes a token that is never asked, which must leave the load alone.
  stop.request_stop();
  auto loaded = LoadForSceneInPlace(BoxHouse().Glb(), stop.get_token());
  ASSERT_FALSE(loaded.Ok());
  EXPECT_EQ(loaded.Error().Text(), "model: cancelled");
  EXPECT_TRUE(LoadForSceneInPlace(BoxHouse().Glb(), std::stop_source().get_token()).Ok());
}

// The fuzzing corpus, which keeps the inputs that reached new code: each one loads for the
// scene (copied or in place) exactly when it loads, failing the same way, and what loads builds
// by taking its data.
TEST(GltfImporter, LoadForSceneAgreesWithLoadOverTheFuzzCorpus) {
  namespace fs = std::filesystem;
  const fs::path corpus = fs::path(TERVANE_SOURCE_DIR) / "fuzz/corpus/gltf";
  // A wrong path has to fail the test here, because the loop below would otherwise have nothing to
  // check.
  ASSERT_TRUE(fs::is_directory(corpus));
  Engine::World world;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    ++files;
    auto file = Load(bytes);
    auto engine = LoadForScene(bytes);
    auto inPlace = LoadForSceneInPlace(Bytes(bytes));
    // When the two disagree just one of them has an error, and the message picks that one: if Load
    // succeeded the failure is on the other side.
    ASSERT_EQ(engine.Ok(), file.Ok()) << (file.Ok() ? engine.Error().Text() : file.Error().Text());
    ASSERT_EQ(inPlace.Ok(), file.Ok()) << (file.Ok() ? inPlace.Error().Text() : file.Error().Text());
    if (!file.Ok()) {
      // The same text and not just the same outcome: the object and field named to the user must
      // not depend on which of the loads ran.
      EXPECT_EQ(engine.Error().Text(), file.Error().Text());
      EXPECT_EQ(inPlace.Error().Text(), file.Error().Text());
      continue;
    }
    ExpectTheSameModelInTheEngineFrame(file.Value(), engine.Value());
    ExpectTheSameArrays(engine.Value(), inPlace.Value());
    auto root = Engine::Object::Create("Import");
    // The build takes the model's data away, so both comparisons that read it come first.
    auto built = InstantiateMainScene(std::move(engine.Value()), root->GetTransform());
    // A file can load without having a main scene. Building it must then fail, and in every other
    // case succeed.
    EXPECT_EQ(built.Ok(), file.Value().MainScene() != nullptr);
    Engine::Object::Destroy(root);
    world.RunFrame({});
  }
  // An empty directory would otherwise pass without having tested anything.
  EXPECT_GT(files, 0);
}

// Double-sided surfaces get back faces on copies of their vertices, and primitives without
// normals get face normals: both built from a model read for the scene must be what converting
// the file's model builds, also where the copies take 16-bit index data past 16 bits.
Doc DoubleSidedSheets() {
  Doc d;
  Bin bin;
  // Appends an array together with a view over it and returns the view's index. The byte count is
  // passed in and has to agree with the values' element size: 4 for floats, 2 for the grid's
  // indices, 1 for the strip's.
  auto add = [&](const auto& values, std::size_t bytes, const char* target) {
    std::size_t offset = bin.Add(values);
    d.bufferViews.push_back(R"({"buffer":0,"byteOffset":)" + std::to_string(offset) + R"(,"byteLength":)" +
                            std::to_string(bytes) + target + "}");
    return d.bufferViews.size() - 1;
  };
  // A 200 × 200 grid: 40000 vertices, whose back-face copies need indices beyond 65535.
  const int side = 200;
  std::vector<float> positions, normals, uvs;
  std::vector<std::uint16_t> grid;
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      // A gently waved sheet, 0.01 between neighbours, running from -1 to 0.99 in x and from 0 to
      // 1.99 in z.
      positions.insert(positions.end(), {c * 0.01f - 1.0f, 0.1f * std::sin(c * 0.2f), r * 0.01f});
      normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
      uvs.insert(uvs.end(), {c / float(side - 1), r / float(side - 1)});
    }
  for (int r = 0; r + 1 < side; ++r)
    for (int c = 0; c + 1 < side; ++c) {
      // Row by row numbering. The last vertex is 199 × 200 + 199 = 39999, so every index fits in
      // 16 bits.
      auto at = [&](int rr, int cc) { return std::uint16_t(rr * side + cc); };
      // Two triangles a cell that share the edge from the next row's first corner to this row's
      // second. 199 × 199 cells give 237606 indices.
      grid.insert(grid.end(), {at(r, c), at(r + 1, c), at(r, c + 1), at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)});
    }
  // The fourth corner is lifted to z = 0.5, so the two triangles of the strip do not lie in one
  // plane and their face normals differ.
  std::vector<float> small = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5f};
  std::vector<std::uint8_t> strip = {0, 1, 2, 3};
  // Added from left to right, so these are views 0 to 5 in the order written. The strip's
  // single-byte indices go last.
  const std::size_t vp = add(positions, positions.size() * 4, ""), vn = add(normals, normals.size() * 4, ""),
                    vt = add(uvs, uvs.size() * 4, ""), vi = add(grid, grid.size() * 2, R"(,"target":34963)"),
                    sp = add(small, small.size() * 4, ""), si = add(strip, strip.size(), "");
  d.bin = bin.bytes;
  d.buffers = {R"({"byteLength":)" + std::to_string(bin.bytes.size()) + "}"};
  auto view = [](std::size_t v) { return std::to_string(v); };
  d.accessors = {
      R"({"bufferView":)" + view(vp) + R"(,"componentType":5126,"count":40000,"type":"VEC3"})",
      R"({"bufferView":)" + view(vn) + R"(,"componentType":5126,"count":40000,"type":"VEC3"})",
      R"({"bufferView":)" + view(vt) + R"(,"componentType":5126,"count":40000,"type":"VEC2"})",
      R"({"bufferView":)" + view(vi) + R"(,"componentType":5123,"count":)" + std::to_string(grid.size()) + R"(,"type":"SCALAR"})",
      R"({"bufferView":)" + view(sp) + R"(,"componentType":5126,"count":4,"type":"VEC3"})",
      R"({"bufferView":)" + view(si) + R"(,"componentType":5121,"count":4,"type":"SCALAR"})",
  };
  d.materials = {R"({"name":"Voile","doubleSided":true})"};
  // The second mesh draws one strip twice, with the double-sided material and with none. Neither
  // primitive gives normals, so both depend on the face normals being made.
  d.meshes = {R"({"name":"Grille","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":0}]})",
              R"({"name":"Bande","primitives":[{"attributes":{"POSITION":4},"indices":5,"mode":5,"material":0},)"
              R"({"attributes":{"POSITION":4},"indices":5,"mode":5}]})"};
  // The transforms are there so that the node conversion takes part as well; 0.6 and 0.8 make a
  // quaternion of length 1.
  d.nodes = {R"({"name":"grille","mesh":0,"translation":[0.5,0,-1]})", R"({"name":"bande","mesh":1,"rotation":[0,0.6,0,0.8]})"};
  d.scenes = {R"({"nodes":[0,1]})"};
  return d;
}

// Double-sided surfaces are drawn from both sides by their material: no copies of the vertices.
TEST(GltfImporter, AModelReadForTheSceneBuildsFaceNormalsAsTheFileModelDoes) {
  const Bytes glb = DoubleSidedSheets().Glb();
  Engine::World world;
  auto meshesOf = [](const Engine::Ref<Engine::Object>& root) {
    std::vector<std::shared_ptr<Engine::Mesh>> meshes;
    // The order in which children are visited decides which mesh is compared with which. It has to
    // be the same for the three roots, and is so when they were built with the same tree.
    for (const auto& filter : root->GetComponentsInChildren<Engine::MeshFilter>(true)) meshes.push_back(filter->mesh);
    return meshes;
  };
  // Reads the indices one at a time through the mesh, so that a mesh with 16-bit indices and one
  // with 32-bit indices compare equal when they draw the same triangles.
  auto indices = [](const Engine::Mesh& mesh) {
    std::vector<std::uint32_t> all(mesh.IndexCount());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = mesh.Index(i);
    return all;
  };
  auto file = Load(glb);
  auto engine = LoadForScene(glb);
  ASSERT_TRUE(file.Ok()) << file.Error().Text();
  ASSERT_TRUE(engine.Ok()) << engine.Error().Text();
  // Three ways to the same scene: from the file's model by converting it, from the engine-frame
  // model by copying, and from that model again by taking its arrays.
  auto converted = Engine::Object::Create("converted"), copied = Engine::Object::Create("copied"),
       taken = Engine::Object::Create("taken");
  ASSERT_TRUE(InstantiateMainScene(file.Value(), converted->GetTransform()));
  ASSERT_TRUE(InstantiateMainScene(engine.Value(), copied->GetTransform()));
  // Last of the three, because after the move the model no longer has the data that the copying
  // build needs.
  ASSERT_TRUE(InstantiateMainScene(std::move(engine.Value()), taken->GetTransform()));
  const auto expected = meshesOf(converted);
  // The grid and the two strips. Each primitive gets a mesh filter of its own.
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(expected[0]->Positions().size(), 40000u) << "the grid alone";
  for (const auto& built : {copied, taken}) {
    SCOPED_TRACE(built->Name());
    const auto actual = meshesOf(built);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t m = 0; m < actual.size(); ++m) {
      SCOPED_TRACE(expected[m]->name);
      EXPECT_EQ(actual[m]->Positions(), expected[m]->Positions());
      EXPECT_EQ(actual[m]->Normals(), expected[m]->Normals());
      EXPECT_EQ(actual[m]->Uv(), expected[m]->Uv());
      // Compared after widening, as the storage may differ between the two sides while the indices
      // may not.
      EXPECT_EQ(indices(*actual[m]), indices(*expected[m]));
      EXPECT_EQ(actual[m]->LocalBounds(), expected[m]->LocalBounds());
    }
    EXPECT_FALSE(actual[0]->Indices16().empty()) << "40000 vertices keep their 16-bit indices";
  }
  for (const auto& root : {converted, copied, taken}) Engine::Object::Destroy(root);
}

TEST(GltfImporter, DecomposesNodeMatrices) {
  // A turn about a slanted axis, so that no entry of the matrix is zero by luck and a mix-up of
  // rows and columns cannot go unseen.
  const glm::mat4 turn = glm::mat4_cast(glm::angleAxis(glm::radians(30.0f), glm::normalize(glm::vec3(1, 2, 3))));
  // The mirrored case can only be expressed with a negative scale, and the flattened one has a
  // column of length zero, from which no direction can be read.
  const std::vector<std::pair<const char*, glm::mat4>> cases = {
      {"identity", glm::mat4(1.0f)},
      {"translate, turn, scale",
       glm::translate(glm::mat4(1.0f), {4, -5, 6}) * turn * glm::scale(glm::mat4(1.0f), {0.5f, 3, 2})},
      {"mirrored", glm::scale(glm::mat4(1.0f), {-1, 1, 1})},
      {"flattened to a zero height", turn * glm::scale(glm::mat4(1.0f), {2, 0, 1})},
  };
  for (const auto& [name, matrix] : cases) {
    SCOPED_TRACE(name);
    std::ostringstream values;
    // Nine significant digits are enough to bring every float back exactly from text, so any
    // difference comes from the decomposition.
    values.precision(9);
    // Column by column, as glTF lists a matrix: entry 5 is matrix[1][1] and entry 12, the x of the
    // translation, is matrix[3][0].
    for (int i = 0; i < 16; ++i) values << (i ? "," : "") << matrix[i / 4][i % 4];
    Doc d;
    d.nodes = {R"({"matrix":[)" + values.str() + "]}"};
    Model model = LoadOk(d.Glb());
    ASSERT_EQ(model.nodes.size(), 1u);
    // Checked apart from the matrix, because a zero scale can hide a rotation that is not a proper
    // unit quaternion.
    EXPECT_NEAR(glm::length(model.nodes[0].rotation), 1.0f, 1e-5f);
    // The parts are put together again and compared as a matrix, since more than one choice of
    // scale and rotation can give the same result.
    ExpectNear(model.nodes[0].LocalMatrix(), matrix, 1e-4f);
  }
}

TEST(GltfImporter, AModelWithoutScenesHasNoMainScene) {
  Doc d;
  d.nodes = {R"({"name":"Loose"})"};
  Model model = LoadOk(d.Glb());
  // Null, not the first scene or a made-up one. The nodes are read all the same, although no scene
  // leads to them.
  EXPECT_EQ(model.MainScene(), nullptr);
  EXPECT_EQ(model.nodes.at(0).name, "Loose");
}

// The valid fixtures above pass the Khronos validator, when it is installed: NODE_PATH-style
// directory of node modules holding "gltf-validator" in TERVANE_GLTF_VALIDATOR_MODULES.
TEST(GltfImporter, ValidFixturesPassTheKhronosValidator) {
  // The validator is optional: without the setting, the package or node itself the test is
  // skipped, so a machine without them still passes.
  const char* modules = std::getenv("TERVANE_GLTF_VALIDATOR_MODULES");
  if (!modules || !std::filesystem::is_directory(std::filesystem::path(modules) / "gltf-validator") ||
      std::system("command -v node >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "node or the gltf-validator package is not installed (set TERVANE_GLTF_VALIDATOR_MODULES)";
  // The process number keeps two runs at the same time from writing to or deleting each other's
  // files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tervane-gltf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string files;
  Doc matrix;
  // The door's matrix on a node by itself, in a model with no buffers at all.
  matrix.nodes = {R"({"matrix":[0,1,0,0, -2,0,0,0, 0,0,1,0, 0.5,0,0,1]})"};
  matrix.scenes = {R"({"nodes":[0]})"};
  for (const auto& [name, doc] : std::vector<std::pair<std::string, Doc>>{
           {"box_house", BoxHouse()}, {"quantized_and_sparse", QuantizedAndSparse()}, {"matrix", matrix}}) {
    std::filesystem::path file = dir / (name + ".glb");
    Bytes glb = doc.Glb();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(glb.data()), std::streamsize(glb.size()));
    // Each path is quoted for the shell and led by a space, so the list can be put straight behind
    // the script's name.
    files += " '" + file.string() + "'";
  }
  // All three files go to one run of node. Its error output is joined to its normal output, so
  // that a crash message ends up in the text a failing check prints.
  const std::string command = "NODE_PATH='" + std::string(modules) + "' node '" TERVANE_SOURCE_DIR
                              "/tools/gltf-validate.cjs'" + files + " 2>&1";
  std::string output;
  // If the command cannot be started the output stays empty, and the line count below fails the
  // test.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
  }
  std::filesystem::remove_all(dir);
  if (std::getenv("TERVANE_GLTF_CORPUS_VERBOSE")) std::cout << output;
  // One line of output for each of the three files, so a file that was passed over is noticed too.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3) << output;
  // Looks for an error list that has at least one entry; warnings do not fail the test.
  EXPECT_EQ(output.find("\"errors\":[\""), std::string::npos) << output;
}

// ---- broken models --------------------------------------------------------------------------

struct Broken {
  // One way to spoil a model and how the importer must name it. `make` is a function so that the
  // bytes are built while the test runs, under the trace that names the fault, which is where a
  // failed Edit has to be reported.
  const char* fault;
  std::function<Bytes()> make;
  const char* where;    // the failure's `where` starts with this
  const char* message;  // and its message contains this
};

// BoxHouse with one edit.
std::function<Bytes()> House(std::function<void(Doc&)> edit) {
  // The edit is captured by value because the returned function is called long after this one has
  // ended. Each call starts from a fresh BoxHouse, so cases cannot affect one another.
  return [edit] {
    Doc d = BoxHouse();
    edit(d);
    return d.Glb();
  };
}

Bytes ManyNodes(std::size_t count) {
  std::string json = R"({"asset":{"version":"2.0"},"nodes":[)";
  // Reserved in advance because the text can pass three million bytes: each node after the first
  // adds the three characters ",{}".
  json.reserve(json.size() + count * 3 + 8);
  for (std::size_t i = 0; i < count; ++i) json += i ? ",{}" : "{}";
  return Glb(json + "]}");
}

// A chain of nodes, each the only child of the one before, under one scene.
Bytes NodeChain(std::size_t depth) {
  std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)";
  // Each node but the last names the next one as its child. A depth of 3 gives {"children":[1]},
  // {"children":[2]} and {}, which counts as 3 levels.
  for (std::size_t i = 0; i < depth; ++i)
    json += (i ? "," : "") + (i + 1 < depth ? R"({"children":[)" + std::to_string(i + 1) + "]}" : std::string("{}"));
  return Glb(json + "]}");
}

// Positions with a NaN, or a PNG larger than the importer accepts, in an otherwise valid model.
Bytes WithBinary(const std::function<void(Doc&, Bin&)>& build) {
  Doc d;
  Bin bin;
  // The callback fills in the views, accessors and meshes and adds its data to `bin`. The buffer
  // entry and the chunk are set afterwards from what it added, so anything it put there itself
  // would be overwritten.
  build(d, bin);
  d.bin = bin.bytes;
  d.buffers = {R"({"byteLength":)" + std::to_string(bin.bytes.size()) + "}"};
  return d.Glb();
}

const std::vector<Broken>& BrokenModels() {
  // Built on the first call and shared after that. The entries go from the outside in: container,
  // buffers, accessors, meshes, images, references and the node tree. In the container cases b[3]
  // is the last byte of the magic number, and b[12], just behind the 12-byte header, is the low
  // byte of the first chunk's length, so adding 8 to it makes the chunk claim more than the file
  // holds.
  static const std::vector<Broken> cases = {
      // The container.
      {"bad_magic", [] { Bytes b = Glb(R"({"asset":{"version":"2.0"}})"); b[3] = 'X'; return b; },
       "GLB header", "not a GLB"},
      {"gltf_text_instead_of_glb", [] { std::string t = R"({"asset":{"version":"2.0"}})"; return Bytes(t.begin(), t.end()); },
       "GLB header", "not a GLB"},
      {"empty_input", [] { return Bytes{}; }, "GLB header", "not a GLB"},
      {"truncated_header", [] { return Bytes{'g', 'l', 'T', 'F', 2, 0}; }, "GLB header", "truncated"},
      {"bad_version", [] { return Container({{JsonType, JsonChunkData(R"({"asset":{"version":"2.0"}})")}}, {}, 1); },
       "GLB header.version", "only version 2"},
      {"total_length_beyond_the_data",
       [] { Bytes b = Glb(R"({"asset":{"version":"2.0"}})"); return Container({{JsonType, JsonChunkData(R"({"asset":{"version":"2.0"}})")}}, std::uint32_t(b.size() + 4)); },
       "GLB header.length", "but the data has"},
      {"chunk_length_beyond_the_file",
       [] { Bytes b = Glb(R"({"asset":{"version":"2.0"}})"); b[12] += 8; return b; },
       "GLB chunks[0].chunkLength", "runs past the length"},
      {"chunk_length_unaligned",
       [] { return Container({{JsonType, Bytes{'{', '}', ' '}}}); }, "GLB chunks[0].chunkLength", "multiple of 4"},
      {"first_chunk_not_json", [] { return Container({{BinType, Bytes(4, 0)}}); }, "GLB chunks[0].chunkType", "must be JSON"},
      {"binary_chunk_after_an_unknown_chunk",
       [] { return Container({{JsonType, JsonChunkData(R"({"asset":{"version":"2.0"}})")}, {0x12345678, Bytes(4, 0)}, {BinType, Bytes(4, 0)}}); },
       "GLB chunks[2]", "directly follow"},
      {"two_json_chunks",
       [] { Bytes j = JsonChunkData(R"({"asset":{"version":"2.0"}})"); return Container({{JsonType, j}, {JsonType, j}}); },
       "GLB chunks[1]", "second JSON chunk"},
      {"json_chunk_not_json", [] { return Glb(R"({"asset":{"version":"2.0"},)"); }, "GLB JSON chunk", "not valid JSON"},
      {"json_chunk_with_byte_order_mark", [] { return Glb("\xEF\xBB\xBF{\"asset\":{\"version\":\"2.0\"}}"); },
       "GLB JSON chunk", "byte order mark"},
      {"json_top_level_not_an_object", [] { return Glb("[1]"); }, "GLB JSON chunk", "not a JSON object"},
      {"no_asset", [] { return Glb(R"({"nodes":[]})"); }, "asset", "required"},
      {"glTF_1_asset", House([](Doc& d) { d.asset = R"({"version":"1.0"})"; }), "asset.version", "only glTF 2.x"},
      {"unsupported_required_extension",
       House([](Doc& d) { d.top += R"("extensionsUsed":["KHR_texture_basisu"],"extensionsRequired":["KHR_texture_basisu"],)"; }),
       "extensionsRequired[0]", "\"KHR_texture_basisu\" is not supported"},
      // Buffers and their views.
      {"external_uri_for_a_buffer",
       House([](Doc& d) { Edit(d.buffers[0], "{", R"({"uri":"model.bin",)"); }), "buffers[0].uri", "external URI \"model.bin\" refused"},
      {"external_uri_for_an_image",
       House([](Doc& d) { d.images[1] = R"({"uri":"https://cdn.example/oak.jpg"})"; }), "images[1].uri", "external URI"},
      {"file_uri_for_an_image", House([](Doc& d) { d.images[1] = R"({"uri":"file:///etc/passwd"})"; }), "images[1].uri", "external URI"},
      {"malformed_base64_in_a_data_uri",
       House([](Doc& d) { d.images[1] = R"({"uri":"data:image/png;base64,iVBO*w0K"})"; }), "images[1].uri", "invalid base64"},
      {"buffer_without_binary_chunk", House([](Doc& d) { d.bin.reset(); }), "buffers[0]", "no binary chunk"},
      {"binary_chunk_shorter_than_the_buffer",
       House([](Doc& d) { d.buffers[0] = R"({"byteLength":100000})"; }), "buffers[0].byteLength", "exceeds the binary chunk"},
      {"view_beyond_its_buffer",
       House([](Doc& d) { Edit(d.bufferViews[2], R"("byteLength":64)", R"("byteLength":64000)"); }),
       "bufferViews[2].byteLength", "exceeds buffers[0].byteLength"},
      {"view_offset_overflows",
       House([](Doc& d) { d.bufferViews[2] = R"({"buffer":0,"byteOffset":18446744073709551615,"byteLength":2})"; }),
       "bufferViews[2].byteLength", "exceeds buffers[0].byteLength"},
      {"stride_not_a_multiple_of_4",
       House([](Doc& d) { Edit(d.bufferViews[0], R"("byteStride":12)", R"("byteStride":14)"); }), "bufferViews[0].byteStride", "multiple of 4"},
      {"stride_above_252",
       House([](Doc& d) { Edit(d.bufferViews[0], R"("byteStride":12)", R"("byteStride":256)"); }), "bufferViews[0].byteStride", "4 to 252"},
      {"stride_on_an_index_view",
       House([](Doc& d) { Edit(d.bufferViews[3], R"("target")", R"("byteStride":4,"target")"); }), "bufferViews[3].byteStride", "index data"},
      // Accessors.
      {"accessor_beyond_its_view",
       House([](Doc& d) { Edit(d.accessors[2], R"("count":8)", R"("count":9)"); }),
       "accessors[2].byteOffset", "0 + stride 8 × (count 9 − 1) + element 8 = 72 exceeds bufferViews[2].byteLength 64"},
      {"stride_smaller_than_the_element",
       House([](Doc& d) { Edit(d.bufferViews[0], R"("byteStride":12)", R"("byteStride":8)"); }),
       "accessors[0].bufferView", "byteStride 8 is smaller than the element size 12"},
      {"misaligned_accessor_offset",
       House([](Doc& d) { Edit(d.accessors[2], R"("bufferView":2,)", R"("bufferView":2,"byteOffset":2,)"); }),
       "accessors[2].byteOffset", "multiple of the component size 4"},
      {"misaligned_view_offset",
       House([](Doc& d) { d.bufferViews.push_back(R"({"buffer":0,"byteOffset":2,"byteLength":8})");
                          // The accessor's own offset is 0 and so aligned, but the view starts at
                          // byte 2 and the data therefore does too. This is view 5 and accessor 4,
                          // the first numbers BoxHouse leaves free.
                          d.accessors.push_back(R"({"bufferView":5,"componentType":5126,"count":1,"type":"SCALAR"})"); }),
       "accessors[4].byteOffset", "bufferViews[5].byteOffset 2 + 0 is not a multiple"},
      {"unknown_component_type", House([](Doc& d) { Edit(d.accessors[1], "5126", "5124"); }), "accessors[1].componentType", "5124"},
      {"normalized_float", House([](Doc& d) { Edit(d.accessors[1], R"("count")", R"("normalized":true,"count")"); }),
       "accessors[1].normalized", "FLOAT"},
      {"count_written_as_text", House([](Doc& d) { Edit(d.accessors[1], R"("count":8)", R"("count":"8")"); }),
       "accessors[1].count", "expected a non-negative integer, found a string"},
      {"huge_count_without_a_view",
       House([](Doc& d) { d.accessors.push_back(R"({"componentType":5126,"count":1099511627776,"type":"VEC3"})"); }),
       "accessors[4].count", "exceed the memory limit"},
      {"count_whose_byte_size_overflows",
       House([](Doc& d) { Edit(d.accessors[1], R"("count":8)", R"("count":4611686018427387904)"); }), "accessors[1].count", "exceed the memory limit"},
      {"more_than_a_million_nodes", [] { return ManyNodes(MaxObjects + 1); }, "nodes", "more than 1000000 entries"},
      {"more_nodes_than_the_node_limit", [] { return ManyNodes(MaxNodes + 1); }, "nodes", "50001 nodes exceed the limit of 50000"},
      {"node_chain_deeper_than_the_limit", [] { return NodeChain(MaxNodeDepth + 1); }, "nodes[512]", "513 levels deep"},
      {"sparse_indices_not_increasing",
       House([](Doc& d) {
         // The sparse part reads the box's own index data from byte 4, past the first two indices
         // 0 and 1, and two entries from there are 3 and 0.
         Edit(d.accessors[0], R"("max":[1,2,0.5])",
              R"("max":[1,2,0.5],"sparse":{"count":2,"indices":{"bufferView":3,"byteOffset":4,"componentType":5123},"values":{"bufferView":1}})");
       }),  // the index data there reads 3, 0
       "accessors[0].sparse.indices", "index 0 at position 1 does not increase on the one before (3)"},
      {"sparse_index_beyond_the_count",
       House([](Doc& d) {
         // The same place in the index data, but a single entry, which reads 3.
         Edit(d.accessors[0], R"("max":[1,2,0.5])",
              R"("max":[1,2,0.5],"sparse":{"count":1,"indices":{"bufferView":3,"byteOffset":4,"componentType":5123},"values":{"bufferView":1}})");
         // With three elements the highest valid index is 2, so 3 is the first one too far. The
         // comma in the pattern belongs to the accessor's own count, and the sparse count just
         // added is 1, so the pattern still matches once.
         Edit(d.accessors[0], R"("count":8,)", R"("count":3,)");
       }),
       "accessors[0].sparse.indices", "index 3 at position 0 is not below the accessor's count 3"},
      {"sparse_count_above_the_count",
       House([](Doc& d) {
         // Nine replacements for eight elements. The reported place is the count itself, not the
         // indices or values it would read.
         Edit(d.accessors[0], R"("max":[1,2,0.5])",
              R"("max":[1,2,0.5],"sparse":{"count":9,"indices":{"bufferView":3,"componentType":5123},"values":{"bufferView":1}})");
       }),
       "accessors[0].sparse.count", "not from 1 to the accessor's count 8"},
      // Meshes.
      {"index_beyond_the_vertices",
       House([](Doc& d) { Edit(d.accessors[0], R"("count":8,)", R"("count":7,)"); Edit(d.accessors[1], R"("count":8,)", R"("count":7,)");
                          // All three attributes are shortened to 7 together. Shortening only one
                          // would be refused for unequal counts, which is the next case, and index
                          // 7 would never be looked at.
                          Edit(d.accessors[2], R"("count":8,)", R"("count":7,)"); }),
       "meshes[0].primitives[0].indices", "is 7, not below the vertex count 7"},
      {"attribute_counts_differ",
       House([](Doc& d) { Edit(d.accessors[2], R"("count":8,)", R"("count":7,)"); }), "meshes[0].primitives[0].attributes.", "has count"},
      {"positions_not_vec3", House([](Doc& d) { Edit(d.meshes[0], R"("POSITION":0)", R"("POSITION":2)"); }),
       "meshes[0].primitives[0].attributes.POSITION", "accessors[2] is VEC2 of FLOAT"},
      {"quantized_positions_without_the_extension",
       House([](Doc& d) { d.accessors.push_back(R"({"bufferView":3,"componentType":5123,"count":8,"type":"VEC3"})");
                          // Accessor 4 reads the index bytes as 8 triples of shorts, 48 of the
                          // view's 72 bytes, so it is within bounds. The target is taken off
                          // because it marks the view as index data. What remains is a position
                          // type that plain glTF does not allow.
                          Edit(d.bufferViews[3], R"(,"target":34963)", ""); Edit(d.meshes[0], R"("POSITION":0)", R"("POSITION":4)"); }),
       "meshes[0].primitives[0].attributes.POSITION", "KHR_mesh_quantization"},
      {"index_accessor_of_floats", House([](Doc& d) { Edit(d.meshes[0], R"("indices":3)", R"("indices":1)"); }),
       "meshes[0].primitives[0].indices", "indices need SCALAR"},
      {"index_accessor_on_a_strided_view",
       House([](Doc& d) { d.accessors.push_back(R"({"bufferView":0,"componentType":5125,"count":3,"type":"SCALAR"})");
                          // Accessor 4 is in order as an accessor, three values within a view of
                          // stride 12. Only its use as indices is wrong, because index data has to
                          // be packed.
                          Edit(d.meshes[0], R"("indices":3)", R"("indices":4)"); }),
       "meshes[0].primitives[0].indices", "byteStride"},
      {"nan_position",
       [] { return WithBinary([](Doc& d, Bin& bin) {
              // The NaN is the fourth float, which is the x of element 1, and the message must
              // give that number. Three positions take 36 bytes.
              bin.Add(std::vector<float>{0, 0, 0, NAN, 1, 1, 2, 2, 2});
              d.bufferViews = {R"({"buffer":0,"byteLength":36})"};
              d.accessors = {R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})"};
              d.meshes = {R"({"primitives":[{"attributes":{"POSITION":0}}]})"};
            }); },
       "accessors[0]", "element 1 has a NaN component"},
      {"unknown_drawing_mode", House([](Doc& d) { Edit(d.meshes[0], R"("material":0)", R"("material":0,"mode":7)"); }),
       "meshes[0].primitives[0].mode", "not a drawing mode"},
      // Images.
      {"image_data_damaged",
       House([](Doc& d) { d.images[1] = R"({"uri":"data:image/png;base64,)" + Base64(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4}) + R"("})"; }),
       "images[1]", "PNG header unreadable"},
      {"jpeg_truncated",
       House([](Doc& d) { Bytes j = EncodeJpeg(8, 8, 50); j.resize(20); d.images[1] = R"({"uri":"data:image/jpeg;base64,)" + Base64(j) + R"("})"; }),
       "images[1]", "JPEG"},
      {"png_wider_than_the_limit",
       House([](Doc& d) { d.images[1] = R"({"uri":"data:image/png;base64,)" + Base64(EncodePng(MaxImageSide + 1, 1, Bytes((MaxImageSide + 1) * 4, 7))) + R"("})"; }),
       "images[1]", "PNG of 8193 × 1 pixels"},
      {"jpeg_taller_than_the_limit",
       House([](Doc& d) { d.images[1] = R"({"uri":"data:image/jpeg;base64,)" + Base64(EncodeJpeg(1, int(MaxImageSide) + 8, 7)) + R"("})"; }),
       "images[1]", "JPEG of 1 × 8200 pixels"},
      {"image_view_without_mime_type", House([](Doc& d) { Edit(d.images[0], R"(,"mimeType":"image/png")", ""); }),
       "images[0].mimeType", "required"},
      // Indices into arrays.
      {"node_mesh_out_of_range", House([](Doc& d) { Edit(d.nodes[2], R"("mesh":0)", R"("mesh":1)"); }),
       "nodes[2].mesh", "1 is out of range (meshes has 1 entry)"},
      {"child_out_of_range", House([](Doc& d) { Edit(d.nodes[0], "[1,2]", "[1,4]"); }), "nodes[0].children[1]", "out of range"},
      {"scene_node_out_of_range", House([](Doc& d) { Edit(d.scenes[0], "[3]", "[9]"); }), "scenes[0].nodes[0]", "out of range"},
      {"main_scene_out_of_range", House([](Doc& d) { Edit(d.top, R"("scene":1)", R"("scene":2)"); }), "scene", "out of range"},
      {"material_out_of_range", House([](Doc& d) { Edit(d.meshes[0], R"("material":0)", R"("material":2)"); }),
       "meshes[0].primitives[0].material", "out of range"},
      {"attribute_accessor_out_of_range", House([](Doc& d) { Edit(d.meshes[0], R"("NORMAL":1)", R"("NORMAL":1,"COLOR_0":40)"); }),
       "meshes[0].primitives[0].attributes.COLOR_0", "out of range"},
      {"texture_out_of_range", House([](Doc& d) { Edit(d.materials[0], R"("index":0)", R"("index":5)"); }),
       "materials[0].pbrMetallicRoughness.baseColorTexture.index", "out of range"},
      {"emissive_texture_out_of_range", House([](Doc& d) { Edit(d.materials[1], R"("name")", R"("emissiveTexture":{"index":2},"name")"); }),
       "materials[1].emissiveTexture.index", "out of range"},
      {"image_out_of_range", House([](Doc& d) { Edit(d.textures[1], R"("source":1)", R"("source":2)"); }), "textures[1].source", "out of range"},
      {"sampler_out_of_range", House([](Doc& d) { Edit(d.textures[0], R"("sampler":0)", R"("sampler":1)"); }), "textures[0].sampler", "out of range"},
      {"buffer_out_of_range", House([](Doc& d) { Edit(d.bufferViews[1], R"("buffer":0)", R"("buffer":1)"); }), "bufferViews[1].buffer", "out of range"},
      {"view_out_of_range", House([](Doc& d) { Edit(d.accessors[1], R"("bufferView":1)", R"("bufferView":5)"); }), "accessors[1].bufferView", "out of range"},
      {"indices_out_of_range", House([](Doc& d) { Edit(d.meshes[0], R"("indices":3)", R"("indices":4)"); }), "meshes[0].primitives[0].indices", "out of range"},
      // The node tree.
      {"node_loop",  // House → window → Lamp → House
       House([](Doc& d) { Edit(d.nodes[3], R"({"name")", R"({"children":[0],"name")"); Edit(d.nodes[2], R"("mesh":0)", R"("mesh":0,"children":[3])"); }),
       "nodes[", "a loop"},
      {"node_its_own_child", House([](Doc& d) { Edit(d.nodes[3], R"({"name")", R"({"children":[3],"name")"); }), "nodes[3].children[0]", "its own child"},
      {"shared_child", House([](Doc& d) { Edit(d.nodes[3], R"({"name")", R"({"children":[2],"name")"); }),
       "nodes[3].children[0]", "nodes[2] is already a child of nodes[0]"},
      {"scene_lists_a_child_node", House([](Doc& d) { Edit(d.scenes[0], "[3]", "[1]"); }), "scenes[0].nodes[0]", "nodes[1] is a child of nodes[0]"},
      {"matrix_with_trs", House([](Doc& d) { Edit(d.nodes[1], R"("mesh":0)", R"("mesh":0,"scale":[1,1,1])"); }), "nodes[1].matrix", "together with"},
      {"matrix_with_shear", House([](Doc& d) { Edit(d.nodes[1], "0,1,0,0, -2,0,0,0", "1,1,0,0, 0,1,0,0"); }), "nodes[1].matrix", "shears"},
      {"rotation_not_unit", House([](Doc& d) { Edit(d.nodes[0], "[0,0.70710678,0,0.70710678]", "[0,1,0,1]"); }), "nodes[0].rotation", "length"},
      {"translation_of_two_numbers", House([](Doc& d) { Edit(d.nodes[0], "[1,2,3]", "[1,2]"); }), "nodes[0].translation", "expected 3 numbers"},
  };
  return cases;
}

TEST(GltfImporter, RefusesBrokenModelsNamingTheObjectAndField) {
  for (const Broken& c : BrokenModels()) {
    SCOPED_TRACE(c.fault);
    Bytes glb = c.make();
    // An Edit that found no match has failed the test but not stopped it, and the bytes may then
    // be unbroken. The flag stays set for the rest of the test, so later cases are passed over as
    // well until the fixture matches again.
    if (::testing::Test::HasFatalFailure()) continue;
    auto result = Load(glb);
    ASSERT_FALSE(result.Ok());
    const Engine::Failure& f = result.Error();
    // rfind with a start of 0 can only match at the very beginning, so this asks whether `where`
    // starts with the expected text. The message is searched anywhere, which leaves its wording
    // free around the part that counts.
    EXPECT_EQ(f.where.rfind(c.where, 0), 0u) << "where: " << f.where << "\nmessage: " << f.message;
    EXPECT_NE(f.message.find(c.message), std::string::npos) << "where: " << f.where << "\nmessage: " << f.message;
    auto forScene = LoadForScene(glb);
    ASSERT_FALSE(forScene.Ok()) << "LoadForScene refuses what Load refuses";
    // The scene loads may not find a different fault first: where a model is refused, the text is
    // the same from all three.
    EXPECT_EQ(forScene.Error().Text(), f.Text());
    auto inPlace = LoadForSceneInPlace(Bytes(glb));
    ASSERT_FALSE(inPlace.Ok()) << "an in-place load refuses what Load refuses";
    EXPECT_EQ(inPlace.Error().Text(), f.Text());
  }
}

// Untrusted bytes: every truncation and a few thousand random corruptions of valid models load
// or fail, and nothing else (the sanitizer build turns a stray read into a failure here).
TEST(GltfImporter, SurvivesTruncatedAndCorruptedBytes) {
  // A fixed seed, and this generator gives the same numbers everywhere, so a failing round can be
  // repeated. The text for it has to be followed from the start, as all rounds draw from one
  // sequence.
  std::mt19937 random(20240601);
  for (const Bytes& valid : {BoxHouse().Glb(), QuantizedAndSparse().Glb(), SharedAndOverlappingViews().Glb()}) {
    // Every length up to 64 bytes, then in growing steps: 2 at 64, 11 at 640. The header and the
    // start of the JSON are cut at each byte, and long files do not take forever.
    for (std::size_t size = 0; size < valid.size(); size += 1 + size / 64) {
      Bytes cut(valid.begin(), valid.begin() + std::ptrdiff_t(size));
      // Must always fail, as the header still states the full length.
      EXPECT_FALSE(Load(cut).Ok()) << "truncated to " << size;
    }
    int loaded = 0;
    for (int round = 0; round < 1500; ++round) {
      Bytes bytes = valid;
      // From one to four bytes are overwritten. A place can be drawn twice or get the value it
      // already had, so a round may change fewer.
      int flips = 1 + int(random() % 4);
      for (int f = 0; f < flips; ++f) {
        std::size_t at = random() % bytes.size();
        // Mostly digits and JSON punctuation, where a flip changes a number or the structure.
        static const char choices[] = "0123456789,:[]{}\"-.e9";
        // Half of the time one of the characters above, otherwise any byte. The -1 leaves out the
        // zero that ends the string literal.
        bytes[at] = random() % 2 ? std::uint8_t(choices[random() % (sizeof choices - 1)]) : std::uint8_t(random());
      }
      auto result = Load(bytes);
      // Counts the rounds that still load, to show that the corruption is mild enough to get past
      // the first checks.
      loaded += result.Ok();
      auto forScene = LoadForScene(bytes);
      ASSERT_EQ(forScene.Ok(), result.Ok()) << (result.Ok() ? forScene.Error().Text() : result.Error().Text());
      auto inPlace = LoadForSceneInPlace(Bytes(bytes));
      ASSERT_EQ(inPlace.Ok(), result.Ok()) << (result.Ok() ? inPlace.Error().Text() : result.Error().Text());
      if (!result.Ok()) {
        EXPECT_EQ(forScene.Error().Text(), result.Error().Text());
        EXPECT_EQ(inPlace.Error().Text(), result.Error().Text());
      } else {
        // When a corrupted file loads, viewing its bytes in place must still give the arrays that
        // copying gives. This is where odd offsets and overlaps that no fixture has may turn up.
        ExpectTheSameArrays(forScene.Value(), inPlace.Value());
      }
    }
    EXPECT_GT(loaded, 0);  // some corruptions (inside names, unused bytes) are harmless
  }
}

TEST(GltfImporter, TheFixtureForEachFaultLoadsWithoutIt) {
  // Keeps the broken cases honest: the model they start from loads.
  LoadOk(BoxHouse().Glb());
  LoadOk(ManyNodes(1000));
  // Exactly at the limits, where the broken cases ask for one more: 50000 nodes and a chain of 512
  // levels must load. LoadOk does the checking, so its result can be dropped.
  LoadOk(ManyNodes(MaxNodes));
  LoadOk(NodeChain(MaxNodeDepth));
}

TEST(GltfImporter, LimitsDecodedDataAcrossPrimitivesSharingOneAccessor) {
  // With the copies there are nine meshes over one set of accessors, so the file hardly grows
  // while the decoded data does.
  Doc d = BoxHouse();
  // 8 meshes reading the same 8 vertices: well within any buffer, but over a small limit.
  for (int i = 0; i < 8; ++i) d.meshes.push_back(d.meshes[0]);
  // Positions, normals and uvs of 8 vertices take 96 + 96 + 64 = 256 bytes. Nine times that is
  // 2304, already over 2000 before any index is counted, so the limit has to cover the sum and not
  // each array alone.
  auto result = Detail::LoadWithLimit(d.Glb(), 2000);
  ASSERT_FALSE(result.Ok());
  EXPECT_NE(result.Error().message.find("more memory than the limit of 2000 bytes"), std::string::npos) << result.Error().Text();
  // The same file under a limit of 65536 bytes loads, which shows that the refusal came from the
  // limit and not from the repeated meshes.
  EXPECT_TRUE(Detail::LoadWithLimit(d.Glb(), 64 << 10).Ok());
}

// ---- the validator's test files -------------------------------------------------------------

namespace fs = std::filesystem;

const fs::path CorpusDir = fs::path(TERVANE_SHARED_DIR) / "testdata/gltf-validator/test/base/data";

// A path that cannot be opened gives an empty result and no error, so each caller has to notice
// that by what it does with the bytes.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One finding in a validator report. The severity starts at -1 so that an entry without one is not
// taken for an error, which is 0. The pointer is a JSON pointer to the object at fault, such as
// "/images/1".
struct ReportMessage {
  std::string code;
  std::int32_t severity = -1;
  std::string pointer;
};
struct ReportMessages {
  std::vector<ReportMessage> messages;
};
// Follows the nesting of the report file, in which the list lies under "issues" and then
// "messages"; the rest of the report is not declared.
struct Report {
  ReportMessages issues;
};

// What the wrapper needs of a glTF file: whether its first buffer has a uri, and its length.
constexpr const char* NoUri = "\x01none";
// The default uri tells a buffer without one from a buffer whose uri is present but empty, and
// only the first kind gets a made-up chunk. The length is a double so that odd numbers in the test
// files can still be read; WrapAsGlb checks its range.
struct GltfBuffer {
  std::string uri = NoUri;
  double byteLength = -1;
};
struct GltfBuffers {
  std::vector<GltfBuffer> buffers;
};

// What says which images a material uses: only those are decoded, so only their data errors
// must fail a load.
struct CorpusTextureRef {
  double index = -1;
};
struct CorpusMetallicRoughness {
  CorpusTextureRef baseColorTexture, metallicRoughnessTexture;
};
// The three maps a material has outside its metallic-roughness part. With the two inside it, these
// are all the places ImagesMaterialsUse looks.
struct CorpusMaterial {
  CorpusMetallicRoughness pbrMetallicRoughness;
  CorpusTextureRef normalTexture, occlusionTexture, emissiveTexture;
};
struct CorpusTexture {
  double source = -1;
};
// The two lists needed to get from a material to an image: the material gives a texture's index
// and the texture gives the image's.
struct CorpusImageUsers {
  std::vector<CorpusTexture> textures;
  std::vector<CorpusMaterial> materials;
};

}  // namespace
}  // namespace Tervane::Gltf

// These specialisations stand between two openings of Tervane::Gltf because a template of another
// namespace cannot be specialised inside it. They must also come before the first ReadRecord that
// needs them. Each one pairs the JSON key with the member it fills, so the strings have to match
// the file's keys letter for letter.
template <>
struct Tervane::Engine::Json::Fields<Tervane::Gltf::ReportMessage> {
  using T = Tervane::Gltf::ReportMessage;
  static constexpr auto List = std::tuple{Field{"code", &T::code}, Field{"severity", &T::severity},
                                          Field{"pointer", &T::pointer}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Gltf::ReportMessages> {
  static constexpr auto List = std::tuple{Field{"messages", &Tervane::Gltf::ReportMessages::messages}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Gltf::Report> {
  static constexpr auto List = std::tuple{Field{"issues", &Tervane::Gltf::Report::issues}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Gltf::CorpusTextureRef> {
  static constexpr auto List = std::tuple{Field{"index", &Tervane::Gltf::CorpusTextureRef::index}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Gltf::CorpusMetallicRoughness> {
  using T = Tervane::Gltf::CorpusMetallicRoughness;
  static constexpr auto List = std::tuple{Field{"baseColorTexture", &T::baseColorTexture},
                                          Field{"metallicRoughnessTexture", &T::metallicRoughnessTexture}};
};
// Nested records are listed like plain values; each of their types has its own specialisation
// above.
template <>
struct Tervane::Engine::Json::Fields<Tervane::Gltf::CorpusMaterial> {
  using T = Tervane::Gltf::CorpusMaterial;
  static constexpr auto List =
      std::tuple{Field{"pbrMetallicRoughness", &T::pbrMetallicRoughness}, Field{"normalTexture", &T::normalTexture},
                 Field{"occlusionTexture", &T::occlusionTexture}, Field{"emissiveTexture", &T::emissiveTexture}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Gltf::CorpusTexture> {
  static constexpr auto List = std::tuple{Field{"source", &Tervane::Gltf::CorpusTexture::source}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Gltf::CorpusImageUsers> {
  using T = Tervane::Gltf::CorpusImageUsers;
  static constexpr auto List = std::tuple{Field{"textures", &T::textures}, Field{"materials", &T::materials}};
};
// Both members keep their defaults when the key is absent, and WrapAsGlb relies on that to see
// that there is no uri.
template <>
struct Tervane::Engine::Json::Fields<Tervane::Gltf::GltfBuffer> {
  using T = Tervane::Gltf::GltfBuffer;
  static constexpr auto List = std::tuple{Field{"uri", &T::uri}, Field{"byteLength", &T::byteLength}};
};
template <>
struct Tervane::Engine::Json::Fields<Tervane::Gltf::GltfBuffers> {
  static constexpr auto List = std::tuple{Field{"buffers", &Tervane::Gltf::GltfBuffers::buffers}};
};

namespace Tervane::Gltf {
namespace {

// The errors (severity 0) of a validator report.
std::vector<ReportMessage> ReportErrors(const fs::path& path) {
  Bytes raw = ReadFile(path);
  auto report = Engine::Json::ReadRecord<Report>(std::string(raw.begin(), raw.end()));
  // A report that cannot be read fails the test here. The empty list returned after that only lets
  // the run go on to the next file; it does not mean the model was found valid.
  EXPECT_TRUE(report.Ok() && report.Value().has_value()) << path;
  std::vector<ReportMessage> errors;
  if (!report.Ok() || !report.Value()) return errors;
  for (const ReportMessage& m : report.Value()->issues.messages)
    if (m.severity == 0) errors.push_back(m);
  return errors;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  // The sizes are compared first because the subtraction is unsigned and would wrap for a string
  // shorter than the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The "/images/N" pointers of the images some material's texture shows, read from a GLB's JSON chunk.
std::set<std::string> ImagesMaterialsUse(const Bytes& glb) {
  std::set<std::string> used;
  // 20 bytes are the 12 of the header and the 8 of the first chunk's header, so anything shorter
  // has no JSON to read. The files given here include broken ones, and for those the answer is an
  // empty set.
  if (glb.size() < 20) return used;
  std::uint32_t length = 0;
  // The length of the first chunk stands right behind the header, at byte 12.
  std::memcpy(&length, glb.data() + 12, 4);
  // Written as a subtraction, which cannot wrap after the check above, where adding 20 to a huge
  // length might.
  if (length > glb.size() - 20) return used;
  auto users = Engine::Json::ReadRecord<CorpusImageUsers>(std::string(glb.begin() + 20, glb.begin() + 20 + length));
  if (!users.Ok() || !users.Value()) return used;
  const CorpusImageUsers& u = *users.Value();
  // Goes from each material's five possible maps to the texture and on to its image, and passes
  // over references that lead nowhere. For BoxHouse, textures 0 and 1 show images 0 and 1, so the
  // set is "/images/0" and "/images/1", in the form the reports use.
  for (const CorpusMaterial& m : u.materials)
    for (const CorpusTextureRef* t : {&m.pbrMetallicRoughness.baseColorTexture, &m.pbrMetallicRoughness.metallicRoughnessTexture,
                                &m.normalTexture, &m.occlusionTexture, &m.emissiveTexture})
      if (t->index >= 0 && t->index < double(u.textures.size()) && u.textures[std::size_t(t->index)].source >= 0)
        used.insert("/images/" + std::to_string(std::int64_t(u.textures[std::size_t(t->index)].source)));
  return used;
}

// Whether the importer checks what this validator error reports. It reads the asset, buffers,
// views, accessors, images, samplers, textures, materials, meshes (POSITION, NORMAL and
// TEXCOORD_0; the other attributes only for their index and count), nodes and scenes; it does
// not read animations, skins, cameras, morph targets or root extensions, nor check names,
// empty arrays, declared min/max, or values of accessors it does not read. Image data is decoded
// only for the images a material uses, so a damaged image (IMAGE_DATA_INVALID,
// IMAGE_UNEXPECTED_EOS) fails the load only then (Judge asks ImagesMaterialsUse).
bool Covered(const ReportMessage& e) {
  // Codes the importer has a matching check for. Being listed is necessary but not enough, because
  // the same code may be reported on an object the importer does not read; the tests on the
  // pointer below sort those out.
  static const std::set<std::string> codes = {
      "INVALID_JSON", "TYPE_MISMATCH", "ARRAY_TYPE_MISMATCH", "UNDEFINED_PROPERTY",
      "UNRESOLVED_REFERENCE", "VALUE_NOT_IN_RANGE", "VALUE_MULTIPLE_OF", "PATTERN_MISMATCH",
      "UNKNOWN_ASSET_MAJOR_VERSION", "ASSET_MIN_VERSION_GREATER_THAN_VERSION", "UNSATISFIED_DEPENDENCY",
      "UNUSED_EXTENSION_REQUIRED", "INVALID_URI", "ONE_OF_MISMATCH",
      "BUFFER_BYTE_LENGTH_MISMATCH", "BUFFER_MISSING_GLB_DATA", "BUFFER_VIEW_TOO_LONG",
      "BUFFER_VIEW_INVALID_BYTE_STRIDE", "BUFFER_VIEW_TOO_BIG_BYTE_STRIDE",
      "ACCESSOR_OFFSET_ALIGNMENT", "ACCESSOR_TOTAL_OFFSET_ALIGNMENT", "ACCESSOR_TOO_LONG",
      "ACCESSOR_SMALL_BYTESTRIDE", "ACCESSOR_SPARSE_COUNT_OUT_OF_RANGE", "ACCESSOR_NORMALIZED_INVALID",
      "ACCESSOR_SPARSE_INDICES_NON_INCREASING", "ACCESSOR_SPARSE_INDEX_OOB", "ACCESSOR_INDEX_OOB",
      "ACCESSOR_INDEX_PRIMITIVE_RESTART", "IMAGE_DATA_INVALID", "IMAGE_UNEXPECTED_EOS",
      "IMAGE_BUFFER_VIEW_WITH_BYTESTRIDE", "MESH_PRIMITIVE_ATTRIBUTES_ACCESSOR_INVALID_FORMAT",
      "MESH_PRIMITIVE_INDICES_ACCESSOR_INVALID_FORMAT", "MESH_PRIMITIVE_INDICES_ACCESSOR_WITH_BYTESTRIDE",
      "MESH_PRIMITIVE_UNEQUAL_ACCESSOR_COUNT", "MESH_PRIMITIVE_ACCESSOR_UNALIGNED", "NODE_LOOP",
      "NODE_PARENT_OVERRIDE", "NODE_MATRIX_TRS", "NODE_MATRIX_NON_TRS", "ROTATION_NON_UNIT",
      "SCENE_NON_ROOT_NODE"};
  // Faults of the container have no object in the JSON to point at, so the code alone decides.
  if (e.code.rfind("GLB_", 0) == 0) return true;
  if (!codes.count(e.code)) return false;
  // These prefixes match only from the start of the pointer, so "/extensions/" means the root's
  // extensions and not those of a material.
  for (const char* prefix : {"/animations", "/skins", "/cameras", "/extensions/"})
    if (e.pointer.rfind(prefix, 0) == 0) return false;
  if (e.pointer.find("/targets") != std::string::npos) return false;
  // References to things that are not read, made from objects that are: a node is read, but not
  // its camera or skin, and a mesh without its weights.
  for (const char* suffix : {"/camera", "/skin", "/weights"})
    if (EndsWith(e.pointer, suffix)) return false;
  // These two depend on the attribute: ".../attributes/POSITION" is covered and
  // ".../attributes/TANGENT" is not.
  if (e.code == "MESH_PRIMITIVE_ATTRIBUTES_ACCESSOR_INVALID_FORMAT" || e.code == "MESH_PRIMITIVE_ACCESSOR_UNALIGNED")
    return EndsWith(e.pointer, "/POSITION") || EndsWith(e.pointer, "/NORMAL") || EndsWith(e.pointer, "/TEXCOORD_0");
  return true;
}

// A glTF JSON file as a GLB: files beside it that it names by uri are inlined as data: URIs
// (so the importer itself still reads no file), and a first buffer without a uri gets a binary
// chunk of its byteLength, all zeros (`madeUp`): the validator saw no data there.
struct Wrapped {
  // `madeUp` goes on to Judge, which then forgives failures that come only from the zeros.
  Bytes glb;
  bool madeUp = false;
};

Wrapped WrapAsGlb(const fs::path& gltf) {
  Bytes raw = ReadFile(gltf);
  std::string json(raw.begin(), raw.end());
  // Works on the text and not on parsed JSON, so a test file with broken JSON keeps its fault when
  // wrapped. The "re" around the pattern is a raw string delimiter, needed because the pattern
  // itself contains a bracket followed by a quote.
  static const std::regex uri(R"re("uri"(\s*):(\s*)"([^"]*)")re");
  std::string out;
  auto begin = std::sregex_iterator(json.begin(), json.end(), uri);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    std::string name = m[3].str();
    out += json.substr(last, std::size_t(m.position(0)) - last);
    // `last` is the end of what has been dealt with. It moves past the match before the decision
    // below, so each branch has to write the uri member itself, either as it was or inlined.
    last = std::size_t(m.position(0) + m.length(0));
    fs::path file = gltf.parent_path() / name;
    // A colon means a scheme, as in data: or https:, and such a uri is left as it is. So is a name
    // with no file behind it, which the importer must then refuse as external.
    bool local = name.find(':') == std::string::npos && !name.empty() && fs::is_regular_file(file);
    if (!local) {
      out += m.str(0);
      continue;
    }
    std::string ext = file.extension().string();
    // The type follows the extension, and everything else is taken for buffer data.
    std::string mime = ext == ".png" ? "image/png" : ext == ".jpg" ? "image/jpeg" : "application/octet-stream";
    out += "\"uri\":\"data:" + mime + ";base64," + Base64(ReadFile(file)) + "\"";
  }
  out += json.substr(last);

  std::optional<Bytes> bin;
  // Parses the text after inlining, so a first buffer whose file was found has a uri by now and
  // gets no zeros. If the text does not parse there is no chunk either, and the importer meets the
  // JSON fault itself.
  auto parsed = Engine::Json::ReadRecord<GltfBuffers>(out);
  if (parsed.Ok() && parsed.Value() && !parsed.Value()->buffers.empty()) {
    const GltfBuffer& first = parsed.Value()->buffers[0];
    // The range check keeps out negative and very large lengths before the conversion to a size,
    // at a limit of 1 MiB.
    if (first.uri == NoUri && first.byteLength >= 0 && first.byteLength < (1 << 20))
      bin = Bytes(std::size_t(first.byteLength), 0);
  }
  std::vector<Chunk> chunks{{JsonType, JsonChunkData(out)}};
  // Padding for the container only; the buffer's byteLength in the JSON stays as the file had it.
  if (bin) {
    while (bin->size() % 4) bin->push_back(0);
    chunks.push_back({BinType, *bin});
  }
  return {Container(chunks), bin.has_value()};
}

// Checks of data values, which zeros made up by the wrapper may fail where the validator had
// no data to check.
bool FailsOnValues(const Engine::Failure& f) {
  // Zeros can fail such a check where real data would not: two sparse indices that both read 0 do
  // not increase. The match is on the importer's own wording, so a changed message there has to be
  // followed here.
  return f.where.find(".sparse.indices") != std::string::npos ||
         f.message.find("not below the vertex count") != std::string::npos;
}

// Counts over one set of files. Each file is either loaded or failed; `unexpected` and `madeUp`
// are further marks on some of them. The notes hold one line for each file, for the verbose
// output.
struct Tally {
  int files = 0, loaded = 0, failed = 0, unexpected = 0, madeUp = 0;
  std::vector<std::string> notes;
};

// Each error as code@pointer with a space in front, so that the result can follow directly after a
// word.
std::string Describe(const std::vector<ReportMessage>& errors) {
  std::string s;
  for (const auto& e : errors) s += " " + e.code + "@" + e.pointer;
  return s.empty() ? " (none)" : s;
}

// Errors the importer checks must fail the load; a file without errors must load (or, once
// wrapped, fail only for a uri it refuses); anything else may go either way but must not crash.
void Judge(const std::string& name, const Bytes& glb, const std::vector<ReportMessage>& errors, bool mayNameExternal,
           bool madeUp, Tally& tally) {
  ++tally.files;
  auto result = Load(glb);
  auto forScene = LoadForScene(glb);
  // The two loads must agree in outcome and, when they fail, in text. This fails the test by
  // itself and is not counted in `unexpected`.
  if (forScene.Ok() != result.Ok() || (!result.Ok() && forScene.Error().Text() != result.Error().Text()))
    ADD_FAILURE() << name << ": LoadForScene " << (forScene.Ok() ? "loaded" : "failed: " + forScene.Error().Text())
                  << ", Load " << (result.Ok() ? "loaded" : "failed: " + result.Error().Text());
  const std::set<std::string> usedImages = ImagesMaterialsUse(glb);
  // One covered error is enough to demand a failure. For damaged image data the pointer must also
  // be among the images in use, since the others are never decoded.
  bool covered = std::any_of(errors.begin(), errors.end(), [&](const ReportMessage& e) {
    bool imageData = e.code == "IMAGE_DATA_INVALID" || e.code == "IMAGE_UNEXPECTED_EOS";
    return Covered(e) && (!imageData || usedImages.count(e.pointer));
  });
  if (result.Ok()) ++tally.loaded;
  else ++tally.failed;
  std::string outcome = result.Ok() ? "loaded" : "failed: " + result.Error().Text();
  // Two outcomes are wrong: loading in spite of a covered error, and failing without any error in
  // the report. A file whose errors are all outside what the importer checks, say in
  // "/animations", lands in neither branch and may do either.
  if (covered && result.Ok()) {
    ++tally.unexpected;
    ADD_FAILURE() << name << " loaded, but the validator reports" << Describe(errors);
  } else if (errors.empty() && !result.Ok()) {
    // Accepted only for wrapped files, which may name something that could not be inlined; a .glb
    // from the corpus gets no such allowance.
    bool external = mayNameExternal && result.Error().message.find("external URI") != std::string::npos;
    // Only where the chunk is zeros from the wrapper, and only for checks that look at values. Any
    // other refusal of a valid file still counts as unexpected.
    bool values = madeUp && FailsOnValues(result.Error());
    if (values) ++tally.madeUp;
    if (!external && !values) {
      ++tally.unexpected;
      ADD_FAILURE() << name << " is valid but " << outcome;
    }
  }
  // Noted for good and bad outcomes alike, so the verbose output can be used to look up a single
  // file.
  tally.notes.push_back(name + ": " + outcome + " | validator:" + Describe(errors));
}

std::vector<fs::path> CorpusFiles(const std::string& extension) {
  std::vector<fs::path> files;
  // Without the test files the list is empty, and the tests that call this skip themselves.
  if (!fs::is_directory(CorpusDir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(CorpusDir))
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  // A directory is listed in no fixed order, so sorting makes the output of two runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

void Summarise(const char* what, const Tally& t) {
  std::cout << what << ": " << t.files << " files, " << t.loaded << " load, " << t.failed << " fail, "
            << t.unexpected << " unexpected";
  if (t.madeUp) std::cout << " (" << t.madeUp << " valid ones fail only on the zeros the wrapper made up)";
  std::cout << "\n";
  // The per-file lines are many, so they are printed only when the variable is set, to any value.
  if (std::getenv("TERVANE_GLTF_CORPUS_VERBOSE"))
    for (const auto& n : t.notes) std::cout << "  " << n << "\n";
}

TEST(GltfImporterCorpus, GlbFilesLoadOrFailAsTheValidatorReports) {
  std::vector<fs::path> files = CorpusFiles(".glb");
  if (files.empty()) GTEST_SKIP() << "no validator test files under " << CorpusDir;
  // Each model has its report beside it under the full name with ".report.json" added. The two
  // false flags mean that nothing was wrapped, so neither allowance in Judge applies.
  Tally tally;
  for (const fs::path& file : files)
    Judge(fs::relative(file, CorpusDir).string(), ReadFile(file), ReportErrors(file.string() + ".report.json"), false, false, tally);
  Summarise("validator .glb files", tally);
  EXPECT_EQ(tally.unexpected, 0);
}

TEST(GltfImporterCorpus, GltfTextFilesFailAsNotAGlb) {
  std::vector<fs::path> files = CorpusFiles(".gltf");
  if (files.empty()) GTEST_SKIP() << "no validator test files under " << CorpusDir;
  for (const fs::path& file : files) {
    // A .gltf file is plain JSON without the container, so all of them, valid or not, must be
    // refused at the header with the same message.
    auto result = Load(ReadFile(file));
    ASSERT_FALSE(result.Ok()) << file;
    EXPECT_NE(result.Error().message.find("not a GLB"), std::string::npos) << file << ": " << result.Error().Text();
  }
}

TEST(GltfImporterCorpus, GltfFilesWrappedAsGlbLoadOrFailAsTheValidatorReports) {
  std::vector<fs::path> files = CorpusFiles(".gltf");
  if (files.empty()) GTEST_SKIP() << "no validator test files under " << CorpusDir;
  Tally tally;
  for (const fs::path& file : files) {
    // The reports were written for the .gltf files and not for the wrapped ones, so a valid file
    // may still fail for a uri that stayed external or for zeros in place of data. The flags
    // passed on tell Judge to allow for both.
    Wrapped wrapped = WrapAsGlb(file);
    Judge(fs::relative(file, CorpusDir).string(), wrapped.glb, ReportErrors(file.string() + ".report.json"), true,
          wrapped.madeUp, tally);
  }
  Summarise("validator .gltf files wrapped as GLB", tally);
  EXPECT_EQ(tally.unexpected, 0);
}

// The importer must never reach a file or the network: its sources hold no file or socket call.
TEST(GltfImporterSources, DoNoFileOrNetworkIo) {
  const fs::path dir = fs::path(TERVANE_SOURCE_DIR) / "host/gltf";
  // Matches a whole name followed by an opening bracket. The comparison is case-sensitive, so
  // `load(` is caught while the importer's own Load( is not, and a name that merely ends in one of
  // the words after an underscore does not match. Comments are searched as well, so even a mention
  // written like a call fails the test.
  static const std::regex io(
      R"(\b(fopen|freopen|fdopen|open|openat|creat|ifstream|ofstream|fstream|filebuf|mmap|popen|socket|connect|opendir|curl_\w+|tjLoadImage|png_image_begin_read_from_file|png_image_begin_read_from_stdio|png_init_io|load)\s*\()");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    Bytes raw = ReadFile(entry.path());
    std::string text(raw.begin(), raw.end());
    ++files;
    std::smatch m;
    EXPECT_FALSE(std::regex_search(text, m, io)) << entry.path() << " calls " << m.str(0);
    // Headers are checked too, as a stream could be declared with braces or through an alias and
    // escape the pattern for calls.
    EXPECT_EQ(text.find("<fstream>"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("<filesystem>"), std::string::npos) << entry.path();
  }
  // Guards against a directory that turns out empty, where the loop would approve of everything.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace Tervane::Gltf
