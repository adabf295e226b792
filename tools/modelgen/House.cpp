#include "tools/modelgen/House.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "tools/modelgen/Furniture.h"
#include "tools/modelgen/GlbWriter.h"
#include "tools/modelgen/JsonText.h"
#include "tools/modelgen/MeshBuilder.h"
#include "tools/modelgen/ModelFrame.h"

namespace Tervane::ModelGen {

namespace {

constexpr float HalfWidth = 5.0f;  // the outline: x from -5 to 5
constexpr float HalfDepth = 4.0f;  // z from -4 to 4
constexpr float OuterWall = 0.2f;  // inside the outline
constexpr float InnerWall = 0.1f;  // centred on its line
constexpr float WallHeight = 2.5f;
constexpr float DoorHeight = 2.1f;
constexpr float SlabThickness = 0.04f;  // below y = 0
constexpr float RugPile = 0.005f;       // the rug lies this much above the floor's top
constexpr float StandClearance = 0.3f;  // a standing point keeps this far from walls and pieces

// A box given in plan coordinates (the file's frame); MeshBuilder takes the engine's, in which
// plan x runs the other way, so the corners swap along x.
void PlanBox(MeshBuilder& mesh, glm::vec3 min, glm::vec3 max, std::size_t material) {
  mesh.Box(ModelFrame::FromPlan({max.x, min.y, min.z}), ModelFrame::FromPlan({min.x, max.y, max.z}), material);
}

// Millimetres: every length written to the link values is a short decimal.
float Mm(double metres) { return static_cast<float>(std::round(metres * 1000.0) / 1000.0); }

struct Room {
  const char* name;
  std::array<float, 4> outline;  // min x, min z, max x, max z, on the wall lines
  // Where the user stands in the real-size mode: free floor near the room's +z side, since the
  // app turns the house so that the user looks along plan -z, across the room.
  float standX, standZ;
  std::uint32_t floor;           // sRGB
  const char* floorName;
};

const Room Rooms[] = {
    {"Salon", {-5.0f, 0.0f, 1.0f, 4.0f}, -1.8f, 3.45f, 0xC8A27A, "Parquet"},
    {"Cuisine", {1.0f, 0.0f, 5.0f, 4.0f}, 2.6f, 3.45f, 0xD9D4CC, "Carrelage"},
    {"Couloir", {-1.5f, -1.5f, 1.0f, 0.0f}, -0.25f, -0.4f, 0xC8A27A, "Parquet"},
    {"Chambre", {-5.0f, -4.0f, -1.5f, 0.0f}, -3.2f, -0.45f, 0xD2B48C, "Parquet clair"},
    {"Salle de bain", {-1.5f, -4.0f, 1.0f, -1.5f}, -0.25f, -1.9f, 0xCFE0E8, "Carrelage bleu"},
    {"Bureau", {1.0f, -4.0f, 5.0f, 0.0f}, 2.8f, -0.45f, 0xB98B5E, "Parquet fonce"},
};

// A wall's inner face lies half an inner wall (or a whole outer wall) in from its line.
std::array<float, 4> ClearFloor(const Room& room) {
  auto inset = [](float line, float outer) { return std::abs(std::abs(line) - outer) < 1e-4f ? OuterWall : InnerWall / 2; };
  const auto& o = room.outline;
  return {Mm(o[0] + inset(o[0], HalfWidth)), Mm(o[1] + inset(o[1], HalfDepth)), Mm(o[2] - inset(o[2], HalfWidth)),
          Mm(o[3] - inset(o[3], HalfDepth))};
}

enum class Kind { Sofa, Armchair, Rug, Lamp, Table, Chair, Bed, Desk };

struct Piece {
  const char* id;
  const char* name;
  Kind kind;
  const char* room;
  float x, z, rotation;
};

// In plan coordinates the front faces +z at rotation 0; 90 turns it to face +x, 270 to face -x
// (the app turns a piece by +d in the plan as a yaw of -d in the engine, where plan x is -x).
const Piece Pieces[] = {
    {"canape-salon", "Canapé", Kind::Sofa, "Salon", -3.0f, 0.55f, 0.0f},
    {"fauteuil-salon", "Fauteuil", Kind::Armchair, "Salon", -0.6f, 1.6f, 290.0f},
    {"tapis-salon", "Tapis", Kind::Rug, "Salon", -2.6f, 2.2f, 0.0f},
    {"lampe-salon", "Lampadaire", Kind::Lamp, "Salon", -4.4f, 0.45f, 0.0f},
    {"table-cuisine", "Table", Kind::Table, "Cuisine", 2.6f, 2.0f, 90.0f},
    {"chaise-cuisine-1", "Chaise", Kind::Chair, "Cuisine", 1.95f, 2.0f, 90.0f},
    {"chaise-cuisine-2", "Chaise", Kind::Chair, "Cuisine", 3.25f, 2.0f, 270.0f},
    {"lit-chambre", "Lit", Kind::Bed, "Chambre", -3.2f, -2.8f, 0.0f},
    {"bureau", "Bureau", Kind::Desk, "Bureau", 4.5f, -2.4f, 270.0f},
    {"chaise-bureau", "Chaise de bureau", Kind::Chair, "Bureau", 3.95f, -2.4f, 90.0f},
};

struct Model {
  const char* node;
  std::function<MeshBuilder(GlbWriter&)> build;
};

const std::map<Kind, Model>& Models() {
  static const std::map<Kind, Model> models{
      {Kind::Sofa, {"Canape", Furniture::Sofa}},
      {Kind::Armchair, {"Fauteuil", Furniture::Armchair}},
      {Kind::Rug, {"Tapis", [](GlbWriter& glb) { return Furniture::Rug(glb, RugPile); }}},
      {Kind::Lamp, {"Lampadaire", Furniture::FloorLamp}},
      {Kind::Table, {"Table", Furniture::Table}},
      {Kind::Chair, {"Chaise", Furniture::Chair}},
      {Kind::Bed, {"Lit", Furniture::Bed}},
      {Kind::Desk, {"Bureau", Furniture::Desk}},
  };
  return models;
}

// A straight wall from `from` to `to` along x (at z between across0 and across1) or along z,
// full height except for its door openings, which keep a lintel above the door.
struct WallRun {
  bool alongX;
  float across0, across1;
  float from, to;
  std::vector<std::pair<float, float>> doors;
};

const WallRun Walls[] = {
    {true, HalfDepth - OuterWall, HalfDepth, -HalfWidth, HalfWidth, {{-0.6f, 0.3f}}},  // front, the entrance
    {true, -HalfDepth, -HalfDepth + OuterWall, -HalfWidth, HalfWidth, {}},
    {false, -HalfWidth, -HalfWidth + OuterWall, -HalfDepth + OuterWall, HalfDepth - OuterWall, {}},
    {false, HalfWidth - OuterWall, HalfWidth, -HalfDepth + OuterWall, HalfDepth - OuterWall, {}},
    // x = 1 runs from back to front: salon and kitchen (a wide opening), hall and study (a door).
    {false, 0.95f, 1.05f, -HalfDepth + OuterWall, HalfDepth - OuterWall, {{-1.3f, -0.4f}, {1.2f, 2.8f}}},
    // z = 0 on either side of it: salon, hall (a door) and bedroom; kitchen and study.
    {true, -0.05f, 0.05f, -HalfWidth + OuterWall, 0.95f, {{-0.65f, 0.25f}}},
    {true, -0.05f, 0.05f, 1.05f, HalfWidth - OuterWall, {}},
    // x = -1.5, bedroom against hall (a door) and bathroom; z = -1.5, hall against bathroom.
    {false, -1.55f, -1.45f, -HalfDepth + OuterWall, -0.05f, {{-1.3f, -0.4f}}},
    {true, -1.55f, -1.45f, -1.45f, 0.95f, {{-0.55f, 0.25f}}},
};

void AddWall(MeshBuilder& mesh, const WallRun& wall, std::size_t material) {
  auto box = [&](float a, float b, float y0, float y1) {
    if (wall.alongX)
      PlanBox(mesh, {a, y0, wall.across0}, {b, y1, wall.across1}, material);
    else
      PlanBox(mesh, {wall.across0, y0, a}, {wall.across1, y1, b}, material);
  };
  float start = wall.from;
  for (const auto& [d0, d1] : wall.doors) {
    box(start, d0, 0.0f, WallHeight);
    box(d0, d1, DoorHeight, WallHeight);
    start = d1;
  }
  box(start, wall.to, 0.0f, WallHeight);
}

const Room& RoomNamed(const char* name) {
  for (const Room& r : Rooms)
    if (std::string(r.name) == name) return r;
  throw std::logic_error(std::string("House: no room named ") + name);
}

// The half extents of a w x d footprint turned by `degrees` about the vertical.
std::pair<double, double> TurnedHalfExtents(float w, float d, float degrees) {
  double r = degrees * std::numbers::pi / 180.0, c = std::abs(std::cos(r)), s = std::abs(std::sin(r));
  return {(w * c + d * s) / 2, (w * s + d * c) / 2};
}

std::string PieceJson(const Piece& p, const std::array<float, 4>& room, float w, float d) {
  JsonText j;
  j.BeginObject().Key("id").String(p.id).Key("name").String(p.name);
  j.Key("x").Number(p.x).Key("z").Number(p.z).Key("rotation").Number(p.rotation);
  j.Key("room").BeginArray();
  for (float v : room) j.Number(v);
  j.EndArray().Key("w").Number(w).Key("d").Number(d).EndObject();
  return j.Text();
}

std::string RoomJson(const Room& r) {
  JsonText j;
  j.BeginObject().Key("name").String(r.name).Key("x").Number(r.standX).Key("z").Number(r.standZ).EndObject();
  return j.Text();
}

std::string ItemList(const std::vector<std::string>& items) {
  std::string out = "{\"items\": [\n";
  for (std::size_t i = 0; i < items.size(); ++i) out += "    " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  return out + "  ]}";
}

}  // namespace

House::Files House::Build(float scale) {
  GlbWriter glb;
  const std::size_t house = glb.AddNode({.name = "Maison", .scale = glm::vec3(scale)});

  const std::size_t floors = glb.AddNode({.name = "Sols"});
  glb.AddChild(house, floors);
  for (const Room& room : Rooms) {
    MeshBuilder slab;
    const auto& o = room.outline;
    PlanBox(slab, {o[0], -SlabThickness, o[1]}, {o[2], 0.0f, o[3]}, glb.AddMaterial(room.floorName, Furniture::Colour(room.floor)));
    const std::string name = std::string("Sol ") + room.name;
    glb.AddChild(floors, glb.AddNode({.name = name, .mesh = glb.AddMesh(name, slab.Primitives())}));
  }

  MeshBuilder walls;
  // A soft greige, so that the overlay's white buttons stand out against the walls.
  const std::size_t plaster = glb.AddMaterial("Mur", Furniture::Colour(0xB9B2A4));
  for (const WallRun& wall : Walls) AddWall(walls, wall, plaster);
  glb.AddChild(house, glb.AddNode({.name = "Murs", .mesh = glb.AddMesh("Murs", walls.Primitives())}));

  const std::size_t fittings = glb.AddNode({.name = "Amenagement"});
  glb.AddChild(house, fittings);
  MeshBuilder counter;
  PlanBox(counter, {4.2f, 0.0f, 0.6f}, {4.8f, 0.86f, 3.6f}, glb.AddMaterial("Meuble cuisine", Furniture::Colour(0x8A9BA8)));
  PlanBox(counter, {4.15f, 0.86f, 0.6f}, {4.8f, 0.9f, 3.6f}, glb.AddMaterial("Plan de travail", Furniture::Colour(0xE0DDD5)));
  glb.AddChild(fittings, glb.AddNode({.name = "Plan de travail", .mesh = glb.AddMesh("Plan de travail", counter.Primitives())}));
  MeshBuilder bath;
  PlanBox(bath, {-1.45f, 0.0f, -3.8f}, {0.25f, 0.55f, -3.05f}, glb.AddMaterial("Email blanc", Furniture::Colour(0xFAFAFA)));
  glb.AddChild(fittings, glb.AddNode({.name = "Baignoire", .mesh = glb.AddMesh("Baignoire", bath.Primitives())}));

  struct Built {
    std::size_t mesh;
    float w, d;
  };
  std::map<Kind, Built> built;
  std::vector<std::string> pieces;
  for (const Piece& p : Pieces) {
    auto found = built.find(p.kind);
    if (found == built.end()) {
      const Model& model = Models().at(p.kind);
      MeshBuilder mesh = model.build(glb);
      const glm::vec3 lo = mesh.Min(), hi = mesh.Max();
      if (std::abs(lo.x + hi.x) > 1e-3f || std::abs(lo.z + hi.z) > 1e-3f || lo.y < 0.0f || lo.y > RugPile)
        throw std::logic_error(std::string("House: ") + model.node + " is not centred on its origin on the floor");
      found = built.emplace(p.kind, Built{glb.AddMesh(model.node, mesh.Primitives()), Mm(hi.x - lo.x), Mm(hi.z - lo.z)}).first;
    }
    const auto [mesh, w, d] = found->second;
    const auto room = ClearFloor(RoomNamed(p.room));
    const auto [hx, hz] = TurnedHalfExtents(w, d, p.rotation);
    if (p.x - hx < room[0] - 1e-4 || p.x + hx > room[2] + 1e-4 || p.z - hz < room[1] - 1e-4 || p.z + hz > room[3] + 1e-4)
      throw std::logic_error(std::string("House: piece ") + p.id + " does not fit its room " + p.room);
    if (std::abs(p.x) < 0.01f || std::abs(p.z) < 0.01f)
      throw std::logic_error(std::string("House: piece ") + p.id + " lies on a plan axis");

    const std::size_t node = glb.AddNode({.name = std::string("piece:") + p.id,
                                          .translation = ModelFrame::Point(ModelFrame::FromPlan({p.x, 0.0f, p.z})),
                                          .rotation = ModelFrame::Yaw(ModelFrame::YawFromPlan(p.rotation))});
    glb.AddChild(node, glb.AddNode({.name = Models().at(p.kind).node, .mesh = mesh}));
    glb.AddChild(house, node);
    pieces.push_back(PieceJson(p, room, w, d));
  }
  glb.SetScene(scale == 1.0f ? "Maison" : "Maquette", {house});

  std::vector<std::string> rooms;
  for (const Room& r : Rooms) {
    // A standing point on free floor (a step from every piece), in the half of the room that
    // looks across it.
    const auto clear = ClearFloor(r);
    if (r.standX < clear[0] + StandClearance || r.standX > clear[2] - StandClearance ||
        r.standZ < (clear[1] + clear[3]) / 2 || r.standZ > clear[3] - StandClearance)
      throw std::logic_error(std::string("House: the standing point of ") + r.name + " does not look across its room");
    for (const Piece& p : Pieces) {
      const auto& model = built.at(p.kind);
      const auto [hx, hz] = TurnedHalfExtents(model.w, model.d, p.rotation);
      if (std::abs(r.standX - p.x) < hx + StandClearance && std::abs(r.standZ - p.z) < hz + StandClearance)
        throw std::logic_error(std::string("House: the standing point of ") + r.name + " is on " + p.id);
    }
    rooms.push_back(RoomJson(r));
  }
  Files files;
  files.glb = glb.Bytes();
  files.json = "{\n  \"rooms\": " + ItemList(rooms) + ",\n  \"pieces\": " + ItemList(pieces) + "\n}\n";
  return files;
}

}  // namespace Tervane::ModelGen
