#pragma once
// Small model files built to hurt a reader: trees too deep or too wide, declared sizes far
// beyond the file, Draco payloads whose counts ask for gigabytes, a boolean attribute holding
// bytes other than 0 and 1. Each is a whole GLB, a few bytes to a few megabytes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include <draco/compression/encode.h>
#include <draco/point_cloud/point_cloud_builder.h>

namespace HostileModels {

using Bytes = std::vector<std::uint8_t>;

inline void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// A GLB of this JSON and binary chunk (padded as the format asks).
inline Bytes Glb(const std::string& json, const Bytes& bin = {}) {
  Bytes out;
  PutU32(out, 0x46546C67);
  PutU32(out, 2);
  PutU32(out, 0);
  Bytes text(json.begin(), json.end());
  while (text.size() % 4) text.push_back(' ');
  PutU32(out, std::uint32_t(text.size()));
  PutU32(out, 0x4E4F534A);
  out.insert(out.end(), text.begin(), text.end());
  if (!bin.empty()) {
    Bytes data = bin;
    while (data.size() % 4) data.push_back(0);
    PutU32(out, std::uint32_t(data.size()));
    PutU32(out, 0x004E4942);
    out.insert(out.end(), data.begin(), data.end());
  }
  const std::uint32_t total = std::uint32_t(out.size());
  std::memcpy(out.data() + 8, &total, 4);
  return out;
}

// RGBA pixels as a PNG file; empty when libpng refuses them.
inline Bytes EncodePng(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// A triangle with uvs, drawn with this PNG as its base colour texture.
inline Bytes TexturedTriangle(const Bytes& png) {
  const float data[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  Bytes bin(sizeof data);
  std::memcpy(bin.data(), data, sizeof data);
  bin.insert(bin.end(), png.begin(), png.end());
  return Glb(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
             R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],)"
             R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
             R"("textures":[{"source":0}],"images":[{"bufferView":2,"mimeType":"image/png"}],)"
             R"("buffers":[{"byteLength":)" + std::to_string(bin.size()) + R"(}],)"
             R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":24},)"
             R"({"buffer":0,"byteOffset":60,"byteLength":)" + std::to_string(png.size()) + "}]," +
             R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
             R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}]})",
             bin);
}

// `depth` nodes, each the only child of the one before.
inline Bytes NodeChain(std::size_t depth) {
  std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)";
  for (std::size_t i = 0; i < depth; ++i)
    json += (i ? "," : "") + (i + 1 < depth ? R"({"children":[)" + std::to_string(i + 1) + "]}" : std::string("{}"));
  return Glb(json + "]}");
}

// `count` nodes, every one a root of the scene.
inline Bytes FlatNodes(std::size_t count) {
  std::string nodes, roots;
  for (std::size_t i = 0; i < count; ++i) {
    nodes += i ? ",{}" : "{}";
    roots += (i ? "," : "") + std::to_string(i);
  }
  return Glb(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[)" + roots + R"(]}],"nodes":[)" + nodes +
             "]}");
}

// A triangle mesh whose positions accessor has no buffer view, so all `count` of them are
// zeros the reader must make itself.
inline Bytes ImpliedZeroPositions(std::uint64_t count) {
  return Glb(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
             R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
             R"("accessors":[{"componentType":5126,"count":)" +
             std::to_string(count) + R"(,"type":"VEC3","min":[0,0,0],"max":[0,0,0]}]})");
}

// A GLB of one primitive whose attributes come from this Draco payload: POSITION (Draco
// attribute 0, VEC3 float) and, with `withFlag`, a _FLAG attribute (Draco attribute 1, SCALAR
// of unsigned bytes); triangles read `indexCount` indices, points none.
inline Bytes DracoGlb(const Bytes& payload, std::uint64_t points, bool triangles, std::uint64_t indexCount,
                      bool withFlag = false) {
  std::string accessors = R"({"componentType":5126,"count":)" + std::to_string(points) +
                          R"(,"type":"VEC3","min":[-1,-1,-1],"max":[1,1,1]})";
  std::string attributes = R"("POSITION":1)";
  std::string dracoAttributes = R"("POSITION":0)";
  if (withFlag) {
    accessors += R"(,{"componentType":5121,"count":)" + std::to_string(points) + R"(,"type":"SCALAR"})";
    attributes += R"(,"_FLAG":2)";
    dracoAttributes += R"(,"_FLAG":1)";
  }
  std::string indices;
  if (triangles) indices = R"(,"indices":0)";
  std::string first = triangles ? R"({"componentType":5125,"count":)" + std::to_string(indexCount) + R"(,"type":"SCALAR"},)"
                                : R"({"componentType":5125,"count":1,"type":"SCALAR"},)";
  return Glb(R"({"asset":{"version":"2.0"},"extensionsUsed":["KHR_draco_mesh_compression"],)"
             R"("extensionsRequired":["KHR_draco_mesh_compression"],"scene":0,"scenes":[{"nodes":[0]}],)"
             R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"mode":)" +
                 std::string(triangles ? "4" : "0") + R"(,"attributes":{)" + attributes + "}" + indices +
                 R"(,"extensions":{"KHR_draco_mesh_compression":{"bufferView":0,"attributes":{)" + dracoAttributes +
                 R"(}}}}]}],"buffers":[{"byteLength":)" + std::to_string(payload.size()) +
                 R"(}],"bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(payload.size()) +
                 R"(}],"accessors":[)" + first + accessors + "]}",
             payload);
}

// Four points with a position and, with `flags`, a boolean attribute holding these bytes as
// they are (Draco keeps a boolean as one byte), encoded without loss by the sequential method.
inline Bytes DracoPoints(const std::vector<std::uint8_t>& flags = {}) {
  draco::PointCloudBuilder builder;
  builder.Start(4);
  const int position = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
  const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 4; ++i) builder.SetAttributeValueForPoint(position, draco::PointIndex(i), corners[i]);
  if (!flags.empty()) {
    const int flag = builder.AddAttribute(draco::GeometryAttribute::GENERIC, 1, draco::DT_BOOL);
    for (int i = 0; i < 4; ++i) builder.SetAttributeValueForPoint(flag, draco::PointIndex(i), &flags[std::size_t(i) % flags.size()]);
  }
  std::unique_ptr<draco::PointCloud> cloud = builder.Finalize(false);
  draco::Encoder encoder;
  encoder.SetEncodingMethod(draco::POINT_CLOUD_SEQUENTIAL_ENCODING);
  draco::EncoderBuffer out;
  if (!encoder.EncodePointCloudToBuffer(*cloud, &out).ok()) return {};
  return Bytes(out.data(), out.data() + out.size());
}

// A sequential point cloud's count of points is the 32-bit value after the 11-byte header.
inline Bytes DracoPointCloudDeclaring(std::uint32_t points) {
  Bytes payload = DracoPoints();
  if (payload.size() >= 15) std::memcpy(payload.data() + 11, &points, 4);
  return payload;
}

inline void PutVarint(Bytes& out, std::uint64_t v) {
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    out.push_back(std::uint8_t(b | (v ? 0x80 : 0)));
  } while (v);
}

// An edgebreaker triangle mesh of 44 bytes declaring `faces` faces and as many symbols: the
// decoder sizes its tables from them (100,000,000 take it to about 3 GB) before it finds the
// data missing.
inline Bytes DracoMeshDeclaring(std::uint64_t faces) {
  Bytes out = {'D', 'R', 'A', 'C', 'O', 2, 2, 1 /* triangular mesh */, 1 /* edgebreaker */, 0, 0,
               0 /* standard traversal */};
  PutVarint(out, 8);      // encoded vertices
  PutVarint(out, faces);  // faces
  out.push_back(0);       // attribute data
  PutVarint(out, faces);  // encoded symbols
  out.push_back(0);       // split symbols
  // The rest of a small mesh's connectivity as the encoder writes it.
  const Bytes tail = {0x00, 0x02, 0xdf, 0x07, 0xff, 0x01, 0x22, 0x01, 0xff, 0x00, 0x00, 0x01, 0x00, 0x09, 0x03,
                      0x00, 0x00, 0x02, 0x01, 0x01, 0x01, 0x00, 0x03, 0x03, 0x01, 0x18, 0x01, 0x28, 0x03, 0x00};
  out.insert(out.end(), tail.begin(), tail.end());
  out.resize(44);
  return out;
}

}  // namespace HostileModels
