#pragma once
// One load: the JSON chunk is parsed, the binary layout checked, then meshes, materials,
// textures, images and the node tree are read into a Model.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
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
  // `file`, when given with Frame::Engine, holds the bytes `chunks` view and is the caller's to
  // give away: vertex and index data that can be is converted and viewed where it lies in it
  // (Gltf::LoadForSceneInPlace), the primitives sharing its ownership.
  // A set `stop` ends the load with Fail("model", "cancelled") before the next image or
  // primitive is read.
  Importer(const GlbChunks& chunks, std::uint64_t maxDecodedBytes, Frame frame = Frame::File,
           std::shared_ptr<std::vector<std::uint8_t>> file = {}, std::stop_token stop = {});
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
  void PlanInPlace();
  void CheckStop() const;
  std::optional<Primitive> ReadPrimitive(const JsonObject& json);
  // An accessor's elements viewed in the file, converted there on first use; nullopt when the
  // plan reads it by copy.
  template <int N>
  std::optional<Engine::MeshArray<glm::vec<N, float>>> VectorsInPlace(std::size_t accessor,
                                                                      AccessorReader::Conversion conversion,
                                                                      glm::vec3* min = nullptr, glm::vec3* max = nullptr);
  template <class Index>
  std::optional<Engine::MeshArray<Index>> IndicesInPlace(
      std::size_t accessor, std::uint64_t mode, const std::function<void(std::span<const Index>, std::size_t)>& check);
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
  // In place: the file, and what reads its bytes where they lie. A range of the file is read in
  // place by one kind of read only (its first bytes, last byte + 1 and the kind), and converted
  // once; the plan leaves out any range that another read overlaps.
  std::shared_ptr<std::vector<std::uint8_t>> _file;
  std::stop_token _stop;
  struct InPlaceKey {
    std::uint64_t begin = 0, end = 0;
    int kind = 0;
    auto operator<=>(const InPlaceKey&) const = default;
  };
  struct InPlaceRead {
    const void* elements = nullptr;
    glm::vec3 min{0.0f}, max{0.0f};
    bool bounded = false;  // min and max are the box of the vec3 elements
  };
  std::map<InPlaceKey, std::optional<InPlaceRead>> _inPlace;  // planned; set once converted
  Model _model;
};

}  // namespace Tervane::Gltf::Detail
