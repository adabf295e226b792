#pragma once
// One load: the JSON chunk is parsed, the binary layout checked, then meshes, materials,
// textures, images and the node tree are read into a Model.

#include <span>
#include <string>
#include <vector>

#include <simdjson.h>

#include "host/gltf/AccessorReader.h"
#include "host/gltf/Document.h"
#include "host/gltf/GlbContainer.h"
#include "host/gltf/ImportError.h"
#include "host/gltf/JsonFields.h"
#include "platform/gltf.h"

namespace Tervane::Gltf::Detail {

class Importer {
 public:
  // `frame` is the model's: Frame::Engine converts the vertex data and the node transforms as
  // they are read (Gltf::LoadForScene).
  Importer(const GlbChunks& chunks, std::uint64_t maxDecodedBytes, Frame frame = Frame::File);
  // Throws ImportError at the first fault.
  Model Run();

 private:
  std::optional<JsonArray> TopArray(std::string_view key) const;
  void ReadAsset();
  void ReadExtensions();
  void ReadBuffers();
  void ReadBufferViews();
  void ReadAccessors();
  void ReadAccessor(const JsonObject& json, AccessorData& a);
  void ReadSparse(const JsonObject& sparse, AccessorData& a);
  void ReadImages();
  void DecodeUsedImages();
  void ReadSamplers();
  void ReadTextures();
  void ReadMaterials();
  void ReadMeshes();
  std::optional<Primitive> ReadPrimitive(const JsonObject& json);
  std::size_t VertexAttribute(const JsonObject& attributes, std::string_view name,
                              std::uint32_t components, bool allowFloat,
                              std::initializer_list<std::pair<std::uint32_t, int>> integerTypes) const;
  void ReadNodes();
  void ReadNode(const JsonObject& json, Node& node);
  void CheckNodeGraph();
  void ReadScenes();

  GlbChunks _chunks;
  simdjson::dom::document _json;  // the JSON chunk's tree; the parser that built it is gone
  std::optional<JsonObject> _root;
  bool _quantization = false;
  Frame _frame;
  // Frame::Engine: v flips as TEXCOORD_0 is read, unless a texture transform is still to apply
  // in the file's frame (then all at once after it).
  bool _flipUvWhileReading = false;
  Document _document;
  DecodeBudget _budget;
  AccessorReader _accessors;
  std::vector<Sampler> _samplers;
  // Each image's encoded bytes (in the GLB or decoded from its data: URI), decoded only once the
  // materials say which are used.
  struct ImageSource {
    std::vector<std::uint8_t> owned;
    std::span<const std::uint8_t> bytes;
    std::string mediaType;
    std::string where;
  };
  std::vector<ImageSource> _imageSources;
  std::vector<std::optional<std::size_t>> _parents;
  Model _model;
};

}  // namespace Tervane::Gltf::Detail
