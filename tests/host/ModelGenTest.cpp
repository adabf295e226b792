// The model generator: its models load with our importer as the app will use them (sizes,
// orientation, winding, the house's pieces where its link values put them, the plan being the
// file's frame), the committed copies in examples/models are exactly what it writes now, and the
// Khronos validator finds no error in them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <turbojpeg.h>
#include <unistd.h>

#include "platform/engine.h"
#include "platform/gltf.h"
#include "platform/json.h"
#include "tools/modelgen/GlbWriter.h"
#include "tools/modelgen/ModelSet.h"

namespace {

struct LinkRoom {
  std::string name;
  float x = 0, z = 0;
};
struct LinkRooms {
  std::vector<LinkRoom> items;
};
struct LinkPiece {
  std::string id, name;
  float x = 0, z = 0, rotation = 0;
  std::vector<float> room;
  float w = 0, d = 0;
};
struct LinkPieces {
  std::vector<LinkPiece> items;
};
struct LinkValues {
  LinkRooms rooms;
  LinkPieces pieces;
};

}  // namespace

namespace Tervane::Engine::Json {
template <>
struct Fields<LinkRoom> {
  static constexpr auto List = std::tuple{Field{"name", &LinkRoom::name}, Field{"x", &LinkRoom::x}, Field{"z", &LinkRoom::z}};
};
template <>
struct Fields<LinkRooms> {
  static constexpr auto List = std::tuple{Field{"items", &LinkRooms::items}};
};
template <>
struct Fields<LinkPiece> {
  static constexpr auto List =
      std::tuple{Field{"id", &LinkPiece::id}, Field{"name", &LinkPiece::name}, Field{"x", &LinkPiece::x},
                 Field{"z", &LinkPiece::z},   Field{"rotation", &LinkPiece::rotation}, Field{"room", &LinkPiece::room},
                 Field{"w", &LinkPiece::w},   Field{"d", &LinkPiece::d}};
};
template <>
struct Fields<LinkPieces> {
  static constexpr auto List = std::tuple{Field{"items", &LinkPieces::items}};
};
template <>
struct Fields<LinkValues> {
  static constexpr auto List = std::tuple{Field{"rooms", &LinkValues::rooms}, Field{"pieces", &LinkValues::pieces}};
};
}  // namespace Tervane::Engine::Json

namespace Tervane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::vector<ModelGen::GeneratedFile>& Generated() {
  static const std::vector<ModelGen::GeneratedFile> files = ModelGen::ModelSet::Generate();
  return files;
}

const Bytes& BytesOf(const std::string& name) {
  for (const auto& f : Generated())
    if (f.name == name) return f.bytes;
  ADD_FAILURE() << "the generator writes no " << name;
  static const Bytes none;
  return none;
}

Gltf::Model Load(const std::string& name) {
  auto loaded = Gltf::Load(BytesOf(name));
  if (!loaded) {
    ADD_FAILURE() << name << ": " << loaded.Error().Text();
    return {};
  }
  return std::move(loaded.Value());
}

LinkValues HouseLink() {
  const Bytes& bytes = BytesOf("maison.json");
  auto read = Engine::Json::ReadRecord<LinkValues>(std::string(bytes.begin(), bytes.end()));
  if (!read || !read.Value()) {
    ADD_FAILURE() << "maison.json is unreadable: " << (read ? "empty" : read.Error().Text());
    return {};
  }
  return *read.Value();
}

// An axis-aligned box in the engine's frame.
struct Box {
  glm::vec3 min{std::numeric_limits<float>::max()};
  glm::vec3 max{std::numeric_limits<float>::lowest()};
  glm::vec3 Size() const { return max - min; }
  glm::vec3 Centre() const { return (min + max) / 2.0f; }
};

// The vertices of a node's subtree, in the frame `frame` maps the node's parent into, seen as
// the engine sees them after import (x mirrored).
void Collect(const Gltf::Model& model, std::size_t node, const glm::mat4& frame, Box& box) {
  const Gltf::Node& n = model.nodes[node];
  const glm::mat4 local = frame * n.LocalMatrix();
  if (n.mesh)
    for (const auto& p : model.meshes[*n.mesh].primitives)
      for (const auto& v : p.positions) {
        glm::vec3 file = glm::vec3(local * glm::vec4(v, 1.0f));
        glm::vec3 engine{-file.x, file.y, file.z};
        box.min = glm::min(box.min, engine);
        box.max = glm::max(box.max, engine);
      }
  for (std::size_t c : n.children) Collect(model, c, local, box);
}

Box SceneBox(const Gltf::Model& model) {
  Box box;
  for (std::size_t root : model.MainScene()->nodes) Collect(model, root, glm::mat4(1.0f), box);
  return box;
}

// The child of `parent` named `name`, which must be the only node of that name.
std::optional<std::size_t> Child(const Gltf::Model& model, std::size_t parent, const std::string& name) {
  std::optional<std::size_t> found;
  int named = 0;
  for (const auto& n : model.nodes) named += n.name == name;
  for (std::size_t c : model.nodes[parent].children)
    if (model.nodes[c].name == name) found = c;
  if (named != 1) return std::nullopt;
  return found;
}

void ExpectNear(glm::vec3 actual, glm::vec3 expected, float tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", axis " << i;
}

// ---- furniture ------------------------------------------------------------------------------

TEST(ModelGen, FurnitureStandsOnTheFloorCentredWithItsStatedSizeAndItsBackBehind) {
  struct Case {
    const char* file;
    const char* root;
    glm::vec3 size;   // width (x), height (y), depth (z), metres
    bool backBehind;  // its highest part is at its back (-z): it faces +z
  } cases[] = {
      {"canape.glb", "Canape", {2.1f, 0.85f, 0.9f}, true}, {"chaise.glb", "Chaise", {0.45f, 0.9f, 0.5f}, true},
      {"table.glb", "Table", {1.6f, 0.75f, 0.9f}, false},  {"lampe.glb", "Lampe", {0.44f, 1.62f, 0.44f}, false},
      {"tapis.glb", "Tapis", {2.0f, 0.0f, 1.4f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Gltf::Model model = Load(c.file);
    ASSERT_NE(model.MainScene(), nullptr);
    ASSERT_EQ(model.MainScene()->nodes.size(), 1u);
    EXPECT_EQ(model.nodes[model.MainScene()->nodes[0]].name, c.root);
    const Box box = SceneBox(model);
    EXPECT_NEAR(box.min.y, 0.0f, 1e-6f) << "stands on y = 0";
    ExpectNear(box.Size(), c.size, 1e-3f, "size");
    EXPECT_NEAR(box.Centre().x, 0.0f, 1e-3f);
    EXPECT_NEAR(box.Centre().z, 0.0f, 1e-3f);
    if (c.backBehind) {
      float topZ = std::numeric_limits<float>::lowest();
      for (const auto& p : model.meshes.at(0).primitives)
        for (const auto& v : p.positions)
          if (v.y > box.max.y - 0.01f) topZ = std::max(topZ, v.z);
      EXPECT_LT(topZ, 0.0f) << "the top of the back lies behind the middle";
    }
  }
}

TEST(ModelGen, TheRugIsOneFlatQuadFacingUp) {
  Gltf::Model model = Load("tapis.glb");
  ASSERT_EQ(model.meshes.size(), 1u);
  ASSERT_EQ(model.meshes[0].primitives.size(), 1u);
  const Gltf::Primitive& quad = model.meshes[0].primitives[0];
  EXPECT_EQ(quad.positions.size(), 4u);
  EXPECT_EQ(quad.indices.size(), 6u);
  for (const auto& v : quad.positions) EXPECT_EQ(v.y, 0.0f);
  for (const auto& n : quad.normals) ExpectNear(n, {0, 1, 0}, 1e-6f, "normal");
  ASSERT_EQ(quad.texcoords0.size(), 4u);
  std::set<std::pair<float, float>> corners;
  for (const auto& uv : quad.texcoords0) corners.insert({uv.x, uv.y});
  EXPECT_EQ(corners, (std::set<std::pair<float, float>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
}

// The file is right-handed: a front face runs counter-clockwise, so its cross product points
// the way of its normals. A face wound the other way would vanish in the engine, which draws
// front faces only.
TEST(ModelGen, EveryTriangleFacesTheWayItsNormalsPoint) {
  for (const auto& file : Generated()) {
    if (!file.name.ends_with(".glb")) continue;
    Gltf::Model model = Load(file.name);
    std::size_t triangles = 0, wrong = 0;
    for (const auto& mesh : model.meshes)
      for (const auto& p : mesh.primitives)
        for (std::size_t k = 0; k + 2 < p.indices.size(); k += 3) {
          const std::uint32_t a = p.indices[k], b = p.indices[k + 1], c = p.indices[k + 2];
          const glm::vec3 face = glm::cross(p.positions[b] - p.positions[a], p.positions[c] - p.positions[a]);
          ++triangles;
          if (glm::length(face) < 1e-12f || glm::dot(face, p.normals[a] + p.normals[b] + p.normals[c]) <= 0) ++wrong;
        }
    EXPECT_GT(triangles, 0u) << file.name;
    EXPECT_EQ(wrong, 0u) << file.name << ": of " << triangles << " triangles";
  }
}

// ---- the house ------------------------------------------------------------------------------

TEST(ModelGen, TheHouseIsTenByEightMetresOfFloorsAndWallsWithoutARoof) {
  Gltf::Model model = Load("maison.glb");
  ASSERT_NE(model.MainScene(), nullptr);
  ASSERT_EQ(model.MainScene()->nodes.size(), 1u);
  const std::size_t house = model.MainScene()->nodes[0];
  EXPECT_EQ(model.nodes[house].name, "Maison");
  const Box box = SceneBox(model);
  ExpectNear(box.min, {-5.0f, -0.04f, -4.0f}, 1e-4f, "house min");
  ExpectNear(box.max, {5.0f, 2.5f, 4.0f}, 1e-4f, "house max (walls 2.5 m, nothing above)");

  auto floors = Child(model, house, "Sols");
  ASSERT_TRUE(floors);
  ASSERT_TRUE(Child(model, house, "Murs"));
  for (const LinkRoom& room : HouseLink().rooms.items) {
    SCOPED_TRACE(room.name);
    auto slab = Child(model, *floors, "Sol " + room.name);
    ASSERT_TRUE(slab) << "every room of the link has its floor";
    Box floor;
    Collect(model, *slab, glm::mat4(1.0f), floor);
    EXPECT_NEAR(floor.max.y, 0.0f, 1e-6f) << "the floor's top is at y = 0";
    EXPECT_TRUE(-room.x > floor.min.x && -room.x < floor.max.x && room.z > floor.min.z && room.z < floor.max.z)
        << "the standing point (" << room.x << ", " << room.z << ") lies on the room's floor, plan x along -x";
  }
}

// Plan x and z are the file's own x and z: each "piece:" object stands at (x, 0, z) of the link
// values in the file, so at (-x, 0, z) in the engine, turned by their rotation (in the plan 0
// faces +z and 90 faces +x, the engine's front then pointing along (-sin, 0, cos)), its geometry
// as wide and deep as w and d, inside its room, and off both plan axes, so that its drawn
// position shows which way each axis runs.
TEST(ModelGen, TheHousePiecesAreWhereTheLinkValuesPutThemInThePlanFrame) {
  const LinkValues link = HouseLink();
  ASSERT_GE(link.pieces.items.size(), 4u);
  Gltf::Model model = Load("maison.glb");
  ASSERT_NE(model.MainScene(), nullptr);
  const std::size_t house = model.MainScene()->nodes.at(0);
  const auto floors = Child(model, house, "Sols");
  ASSERT_TRUE(floors);

  Engine::World world;
  auto root = Engine::Object::Create("Maison importee");
  auto built = Gltf::InstantiateMainScene(model, root->GetTransform());
  ASSERT_TRUE(built) << built.Error().Text();
  auto engineHouse = root->FindChild("Maison");
  ASSERT_TRUE(engineHouse);

  std::set<std::string> ids;
  for (const LinkPiece& piece : link.pieces.items) {
    SCOPED_TRACE(piece.id);
    EXPECT_TRUE(ids.insert(piece.id).second) << "ids are unique";
    EXPECT_FALSE(piece.name.empty());
    auto node = Child(model, house, "piece:" + piece.id);
    ASSERT_TRUE(node) << "one node \"piece:" << piece.id << "\", a child of the house";
    ExpectNear(model.nodes[*node].translation, {piece.x, 0.0f, piece.z}, 1e-6f, "the file holds the plan point");

    auto object = engineHouse->FindChild("piece:" + piece.id);
    ASSERT_TRUE(object);
    const Engine::Transform& t = object->GetTransform();
    ExpectNear(t.LocalPosition(), {-piece.x, 0.0f, piece.z}, 1e-5f, "position in the engine, plan x along -x");
    const double r = piece.rotation * std::numbers::pi / 180.0;
    ExpectNear(t.LocalRotation() * glm::vec3(0, 0, 1), {float(-std::sin(r)), 0.0f, float(std::cos(r))}, 1e-5f,
               "the front after the piece's turn, plan x along -x");

    Box geometry;
    for (std::size_t c : model.nodes[*node].children) Collect(model, c, glm::mat4(1.0f), geometry);
    EXPECT_NEAR(geometry.Size().x, piece.w, 1e-3f);
    EXPECT_NEAR(geometry.Size().z, piece.d, 1e-3f);
    EXPECT_NEAR(geometry.Centre().x, 0.0f, 1e-3f);
    EXPECT_NEAR(geometry.Centre().z, 0.0f, 1e-3f);
    EXPECT_GE(geometry.min.y, 0.0f);
    EXPECT_LT(geometry.min.y, 0.01f) << "stands on the floor";

    ASSERT_EQ(piece.room.size(), 4u);
    const double c = std::abs(std::cos(r)), s = std::abs(std::sin(r));
    const double hx = (piece.w * c + piece.d * s) / 2, hz = (piece.w * s + piece.d * c) / 2;
    EXPECT_GE(piece.x - hx, piece.room[0] - 1e-3);
    EXPECT_GE(piece.z - hz, piece.room[1] - 1e-3);
    EXPECT_LE(piece.x + hx, piece.room[2] + 1e-3);
    EXPECT_LE(piece.z + hz, piece.room[3] + 1e-3);
    EXPECT_GT(std::abs(piece.x), 0.01f);
    EXPECT_GT(std::abs(piece.z), 0.01f);

    // The room rectangle, plan x along -x, lies on one of the drawn floors.
    int under = 0;
    for (const LinkRoom& room : link.rooms.items)
      if (auto slab = Child(model, *floors, "Sol " + room.name)) {
        Box floor;
        Collect(model, *slab, glm::mat4(1.0f), floor);
        under += floor.min.x <= -piece.room[2] && -piece.room[0] <= floor.max.x && floor.min.z <= piece.room[1] &&
                 piece.room[3] <= floor.max.z;
      }
    EXPECT_EQ(under, 1) << "the room [" << piece.room[0] << ", " << piece.room[1] << ", " << piece.room[2] << ", "
                        << piece.room[3] << "] lies on one room's floor";

    for (const LinkRoom& stand : link.rooms.items) {
      if (geometry.Size().y < 0.05f) break;  // standing on a rug is fine
      EXPECT_FALSE(std::abs(stand.x - piece.x) < hx && std::abs(stand.z - piece.z) < hz)
          << "the standing point of " << stand.name << " is inside this piece";
    }
  }
  int pieceNodes = 0;
  for (const auto& n : model.nodes) pieceNodes += n.name.starts_with("piece:");
  EXPECT_EQ(pieceNodes, static_cast<int>(link.pieces.items.size())) << "every piece of the model is in the link";
}

// The maquette is the house at 1:25 under a scaled root: the same nodes and plan, 40 cm wide
// and walls 10 cm high, so that the link values of the house move its pieces too.
TEST(ModelGen, TheMaquetteIsTheSameHouseAtTableScale) {
  Gltf::Model house = Load("maison.glb"), maquette = Load("maquette.glb");
  ASSERT_NE(maquette.MainScene(), nullptr);
  ASSERT_EQ(maquette.MainScene()->nodes.size(), 1u);
  const Gltf::Node& root = maquette.nodes[maquette.MainScene()->nodes[0]];
  EXPECT_EQ(root.name, "Maison");
  const Box box = SceneBox(maquette);
  ExpectNear(box.min, glm::vec3{-5.0f, -0.04f, -4.0f} / 25.0f, 1e-5f, "maquette min");
  ExpectNear(box.max, glm::vec3{5.0f, 2.5f, 4.0f} / 25.0f, 1e-5f, "maquette max");
  ASSERT_EQ(maquette.nodes.size(), house.nodes.size());
  for (std::size_t i = 0; i < house.nodes.size(); ++i) {
    EXPECT_EQ(maquette.nodes[i].name, house.nodes[i].name);
    if (&maquette.nodes[i] != &root) {
      EXPECT_EQ(maquette.nodes[i].LocalMatrix(), house.nodes[i].LocalMatrix());
    }
  }
}

// From each room's standing point the user looks along plan -z (the app turns the house so):
// across free floor to the room's far wall, not at a wall or a piece close by.
TEST(ModelGen, EachRoomIsSeenFromFreeFloorAcrossIt) {
  const LinkValues link = HouseLink();
  for (const LinkRoom& room : link.rooms.items) {
    SCOPED_TRACE(room.name);
    const LinkPiece* inRoom = nullptr;
    for (const LinkPiece& piece : link.pieces.items)
      if (piece.room.size() == 4 && piece.room[0] <= room.x && room.x <= piece.room[2] && piece.room[1] <= room.z &&
          room.z <= piece.room[3])
        inRoom = &piece;
    if (!inRoom) continue;  // a room without pieces: its floor is free
    const auto& clear = inRoom->room;
    EXPECT_GE(room.z - clear[1], (clear[3] - clear[1]) / 2) << "the user stands in the half away from the far wall";
    EXPECT_GE(clear[3] - room.z, 0.3f) << "a step from the wall behind";
    for (const LinkPiece& piece : link.pieces.items) {
      const double r = piece.rotation * std::numbers::pi / 180.0, c = std::abs(std::cos(r)), s = std::abs(std::sin(r));
      const double hx = (piece.w * c + piece.d * s) / 2 + 0.3, hz = (piece.w * s + piece.d * c) / 2 + 0.3;
      EXPECT_FALSE(std::abs(room.x - piece.x) < hx && std::abs(room.z - piece.z) < hz) << "too close to " << piece.id;
    }
  }
}

// ---- the demo's documents -------------------------------------------------------------------

std::uint32_t U32At(const Bytes& b, std::size_t at) {
  return std::uint32_t(b.at(at)) << 24 | std::uint32_t(b.at(at + 1)) << 16 | std::uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}

// The film: an MP4 file whose one video track's samples, found through its sample table, are
// JPEG pictures a decoder reads, showing the sofa's blue where it ends up.
TEST(ModelGen, TheDemoFilmIsAnMp4OfJpegFramesThatDecode) {
  const Bytes& film = BytesOf("visite.mp4");
  ASSERT_GT(film.size(), 1000u);
  EXPECT_EQ(std::string(film.begin() + 4, film.begin() + 12), "ftypisom");
  auto find = [&](const char* type) {
    for (std::size_t i = 4; i + 4 <= film.size(); ++i)
      if (std::memcmp(&film[i], type, 4) == 0) return i - 4;  // the box's start
    return std::size_t(0);
  };
  const std::size_t stsz = find("stsz"), stco = find("stco"), entry = find("jpeg");
  ASSERT_TRUE(stsz && stco && entry);
  const std::uint32_t count = U32At(film, stsz + 16);
  EXPECT_EQ(count, 24u);
  std::size_t at = U32At(film, stco + 16);
  std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t k = 0; k < count; ++k) {
    SCOPED_TRACE(k);
    const std::uint32_t size = U32At(film, stsz + 20 + 4 * k);
    ASSERT_LE(at + size, film.size());
    int width = 0, height = 0, subsampling = 0, colours = 0;
    ASSERT_EQ(tjDecompressHeader3(decoder.get(), &film[at], size, &width, &height, &subsampling, &colours), 0)
        << tjGetErrorStr2(decoder.get());
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 192);
    rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    ASSERT_EQ(tjDecompress2(decoder.get(), &film[at], size, rgb.data(), width, 0, height, TJPF_RGB, 0), 0)
        << tjGetErrorStr2(decoder.get());
    at += size;
  }
  const std::uint8_t* sofa = &rgb[(120 * 320 + 180) * 3];  // the last frame, the sofa's seat
  EXPECT_GT(sofa[2], sofa[0] + 30);
  EXPECT_EQ(at, film.size()) << "the samples fill the media box to the end";
}

// The plan: a PDF file whose cross-reference table points at each of its objects.
TEST(ModelGen, TheDemoPlanIsAPdfWhoseTableFindsItsObjects) {
  const Bytes& bytes = BytesOf("plan-du-salon.pdf");
  const std::string pdf(bytes.begin(), bytes.end());
  ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  const std::size_t start = pdf.rfind("startxref\n");
  ASSERT_NE(start, std::string::npos);
  const std::size_t xref = std::stoul(pdf.substr(start + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  const int objects = std::stoi(pdf.substr(xref + 7));
  for (int k = 1; k < objects; ++k) {
    const std::size_t offset = std::stoul(pdf.substr(xref + 7 + pdf.substr(xref + 7).find('\n') + 1 + 20 * k, 10));
    EXPECT_EQ(pdf.compare(offset, std::to_string(k).size() + 6, std::to_string(k) + " 0 obj"), 0) << k;
  }
  EXPECT_NE(pdf.find("(Plan du salon)"), std::string::npos);
}

// ---- the writer -----------------------------------------------------------------------------

// 16-bit indices reach 65534: 0xFFFF restarts primitives in some readers.
TEST(ModelGen, MeshesOfMoreThan65535VerticesTake32BitIndices) {
  for (std::size_t vertices : {std::size_t(65535), std::size_t(65536)}) {
    SCOPED_TRACE(vertices);
    ModelGen::GlbWriter glb;
    ModelGen::GlbWriter::Primitive strip;
    strip.material = glb.AddMaterial("Gris", {0.5f, 0.5f, 0.5f, 1.0f});
    for (std::size_t i = 0; i < vertices; ++i) {
      strip.positions.push_back({float(i / 2) * 0.01f, 0.0f, float(i % 2) * 0.01f});
      strip.normals.push_back({0, 1, 0});
    }
    for (std::uint32_t i = 0; i + 2 < vertices; i += 2) strip.indices.insert(strip.indices.end(), {i, i + 1, i + 2});
    const auto indices = strip.indices;
    glb.SetScene("S", {glb.AddNode({.name = "Bande", .mesh = glb.AddMesh("Bande", {strip})})});
    const Bytes bytes = glb.Bytes();
    std::uint32_t jsonLength = 0;
    std::memcpy(&jsonLength, bytes.data() + 12, 4);
    const std::string json(bytes.begin() + 20, bytes.begin() + 20 + jsonLength);
    EXPECT_NE(json.find(vertices > 65535 ? "\"componentType\":5125" : "\"componentType\":5123"), std::string::npos)
        << json;
    auto loaded = Gltf::Load(bytes);
    ASSERT_TRUE(loaded) << loaded.Error().Text();
    EXPECT_EQ(loaded.Value().meshes.at(0).primitives.at(0).indices, indices);
  }
}

// ---- the committed files --------------------------------------------------------------------

TEST(ModelGen, TheCommittedModelsAreWhatTheGeneratorWritesNow) {
  const fs::path dir = fs::path(TERVANE_SOURCE_DIR) / "examples/models";
  const char* again = "; regenerate with build/default/tools/modelgen/tervane_modelgen examples/models";
  std::set<std::string> written;
  for (const auto& file : Generated()) {
    written.insert(file.name);
    EXPECT_LT(file.bytes.size(), 200u * 1024u) << file.name << " stays small";
    std::ifstream in(dir / file.name, std::ios::binary);
    ASSERT_TRUE(in) << file.name << " is not in " << dir << again;
    const Bytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(committed == file.bytes) << file.name << " differs from the generator's output" << again;
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".glb") || name.ends_with(".json") || name.ends_with(".pdf") || name.ends_with(".mp4")) {
      EXPECT_TRUE(written.contains(name)) << name << " in " << dir << " is no longer generated";
    }
  }
}

TEST(ModelGen, TheGeneratedModelsPassTheKhronosValidator) {
  const char* modules = std::getenv("TERVANE_GLTF_VALIDATOR_MODULES");
  if (!modules || !fs::is_directory(fs::path(modules) / "gltf-validator") ||
      std::system("command -v node >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "node or the gltf-validator package is not installed (set TERVANE_GLTF_VALIDATOR_MODULES)";
  const fs::path dir = fs::temp_directory_path() / ("tervane-modelgen-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string files;
  int count = 0;
  for (const auto& file : Generated()) {
    if (!file.name.ends_with(".glb")) continue;
    const fs::path path = dir / file.name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    files += " '" + path.string() + "'";
    ++count;
  }
  const std::string command =
      "NODE_PATH='" + std::string(modules) + "' node '" TERVANE_SOURCE_DIR "/tools/gltf-validate.cjs'" + files + " 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
  }
  fs::remove_all(dir);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), count) << output;
  EXPECT_EQ(output.find("\"errors\":[\""), std::string::npos) << output;
}

}  // namespace
}  // namespace Tervane
