// The decoders inside a model, where a small payload can ask for the most: the fuzzer's bytes
// become the Draco mesh or point cloud, the meshopt-compressed vertices or indices, or the PNG,
// JPEG or WebP base colour image of a fixed, otherwise valid GLB. The first byte chooses which
// and the declared counts; the rest is the payload. The model loads or fails with a message
// within the memory budget, and one that loads is built as the model loader builds it.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "arlink/GlbRuntimeLoader.h"
#include "fuzz/FuzzCheck.h"
#include "platform/engine.h"
#include "platform/gltf.h"
#include "tests/HostileModels.h"

using namespace Tervane;
using HostileModels::Bytes;
using HostileModels::Glb;

namespace {

std::string N(std::uint64_t v) { return std::to_string(v); }

void Append(Bytes& out, const void* data, std::size_t size) {
  const std::size_t at = out.size();
  out.resize(at + size);
  std::memcpy(out.data() + at, data, size);
}

// Positions (VEC3) or indices (SCALAR of 16 bits) of `count` elements decoded from the payload.
Bytes MeshoptGlb(const Bytes& payload, bool indices, std::uint64_t count, const char* filter) {
  const std::uint64_t stride = indices ? 2 : 12;
  const std::string mode = indices ? "TRIANGLES" : "ATTRIBUTES";
  const std::string positions = indices ? R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"})"
                                        : R"({"bufferView":0,"componentType":5126,"count":)" + N(count) + R"(,"type":"VEC3"})";
  const std::string index = indices ? R"(,{"bufferView":0,"componentType":5123,"count":)" + N(count) + R"(,"type":"SCALAR"})" : "";
  Bytes bin = payload;
  while (bin.size() % 4) bin.push_back(0);
  const std::uint64_t plain = bin.size();
  const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  Append(bin, corners, sizeof corners);
  return Glb(R"({"asset":{"version":"2.0"},"extensionsUsed":["EXT_meshopt_compression"],)"
             R"("extensionsRequired":["EXT_meshopt_compression"],"scene":0,"scenes":[{"nodes":[0]}],)"
             R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0})" +
                 std::string(indices ? R"(,"indices":1)" : "") +
                 R"(}]}],"buffers":[{"byteLength":)" + N(bin.size()) + R"(},{"byteLength":)" + N(count * stride + 4) +
                 R"(,"extensions":{"EXT_meshopt_compression":{"fallback":true}}}],"bufferViews":[{"buffer":1,"byteLength":)" +
                 N(count * stride) + (indices ? "" : R"(,"byteStride":12)") +
                 R"(,"extensions":{"EXT_meshopt_compression":{"buffer":0,"byteLength":)" + N(payload.size()) +
                 R"(,"byteStride":)" + N(stride) + R"(,"count":)" + N(count) + R"(,"mode":")" + mode + R"(","filter":")" +
                 filter + R"("}}},{"buffer":0,"byteOffset":)" + N(plain) + R"(,"byteLength":36}],"accessors":[)" +
                 (indices ? R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"})" + index : positions) + "]}",
             bin);
}

// A triangle with uvs whose material's base colour texture is the payload, as this image type.
Bytes ImageGlb(const Bytes& payload, const char* mime) {
  Bytes bin;
  const float data[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  Append(bin, data, sizeof data);
  while (bin.size() % 4) bin.push_back(0);
  const std::uint64_t at = bin.size();
  Append(bin, payload.data(), payload.size());
  const bool webp = std::string(mime) == "image/webp";
  return Glb(std::string(R"({"asset":{"version":"2.0"},)") +
                 (webp ? R"("extensionsUsed":["EXT_texture_webp"],"extensionsRequired":["EXT_texture_webp"],)" : "") +
                 R"("scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                 R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],)"
                 R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)" +
                 (webp ? R"("textures":[{"extensions":{"EXT_texture_webp":{"source":0}}}],)" : R"("textures":[{"source":0}],)") +
                 R"("images":[{"bufferView":2,"mimeType":")" + mime + R"("}],)"
                 R"("buffers":[{"byteLength":)" + N(bin.size()) + R"(}],)"
                 R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":24},)"
                 R"({"buffer":0,"byteOffset":)" + N(at) + R"(,"byteLength":)" + N(std::max<std::size_t>(payload.size(), 1)) + "}]," +
                 R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
                 R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}]})",
             bin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t choice = data[0];
  const std::uint64_t count = 1 + data[1];  // declared elements, where the form has a count
  Bytes payload(data + 2, data + size);
  if (payload.empty()) payload.push_back(0);
  Bytes glb;
  static const char* const Filters[] = {"NONE", "OCTAHEDRAL", "QUATERNION", "EXPONENTIAL"};
  static const char* const Images[] = {"image/png", "image/jpeg", "image/webp"};
  switch (choice % 4) {
    case 0: glb = HostileModels::DracoGlb(payload, count, (choice >> 2) & 1, count * 3, (choice >> 3) & 1); break;
    case 1: glb = MeshoptGlb(payload, false, count, Filters[(choice >> 2) % 4]); break;
    case 2: glb = MeshoptGlb(payload, true, count * 3, "NONE"); break;
    default: glb = ImageGlb(payload, Images[(choice >> 2) % 3]); break;
  }
  auto loaded = Gltf::LoadForScene(glb);
  if (!loaded) {
    Fuzz::Check(!loaded.Error().Text().empty(), "a failure without a message");
    return 0;
  }
  Engine::World world;
  Engine::Ref<Engine::Object> model = AR::GlbRuntimeLoader::BuildModel(std::move(glb), "");
  if (model) {
    model->SetActive(true);
    world.RunFrame({});
    Engine::Object::Destroy(model);
  }
  world.RunFrame({});
  return 0;
}
