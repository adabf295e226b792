#pragma once
// The house model "maison.glb" and its link values "maison.json": a single-storey house of
// 10 x 8 m without a roof, six rooms with floor slabs, walls 2.5 m high with door openings,
// fixed fittings and ten movable pieces of furniture; and its maquette "maquette.glb", the same
// house at 1:25 under a scaled root, whose plan is the same.
//
//   House::Files house = House::Build();
//   House::Files maquette = House::Build(House::MaquetteScale);   // its json is the same
//   house.glb;    // the GLB bytes
//   house.json;   // {"rooms": {"items": [...]}, "pieces": {"items": [...]}}
//
// Plan coordinates are the file's own x and z (ModelFrame), as the app reads them: plan (x, z)
// is the file's point (x, 0, z) and, after our importer mirrors x, the engine's local point
// (-x, 0, z); the floor's top is at y = 0, the house's centre at plan (0, 0). The engine thus
// sees the plan mirrored left-right, as a right-handed drawing looks in a left-handed frame.
//
// Node tree: "Maison" (identity) holds "Sols" (one slab per room), "Murs", "Amenagement" and,
// as its direct children, one "piece:<id>" node per movable piece. A piece node's origin is the
// piece's plan position on the floor, turned by its rotation: in the plan, rotation 0 faces +z
// and 90 faces +x, which the engine sees as a yaw of -rotation (the app turns a piece by +d in
// the plan as a yaw of -d). Its geometry, centred on that origin, is the node's child. A piece's
// "w" and "d" are that geometry's extent along its own x and z; its "room" is the clear floor of
// its room inside the walls, which holds the drawn piece. No piece lies on plan x = 0 or z = 0,
// so the drawn positions show the app which way each plan axis runs.

#include <cstdint>
#include <string>
#include <vector>

namespace Tervane::ModelGen {

class House {
 public:
  struct Files {
    std::vector<std::uint8_t> glb;
    std::string json;
  };

  // The maquette's scale: the same house, 40 cm wide, to set on a table.
  static constexpr float MaquetteScale = 1.0f / 25;

  // The house at `scale` (1: real size), given to its root node "Maison", so that the plan
  // (and the link values, the same at every scale) stays in metres of the real house. Throws
  // std::logic_error if the layout contradicts itself (a piece outside its room, off centre, or
  // on a plan axis; a room's standing point on a piece or facing a wall close by).
  static Files Build(float scale = 1);
};

}  // namespace Tervane::ModelGen
