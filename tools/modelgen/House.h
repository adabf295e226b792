#pragma once
// The house model "maison.glb" and its link values "maison.json": a single-storey house of
// 10 x 8 m without a roof, six rooms with floor slabs, walls 2.5 m high with door openings,
// fixed fittings and ten movable pieces of furniture.
//
//   House::Files house = House::Build();
//   house.glb;    // the GLB bytes
//   house.json;   // {"rooms": {"items": [...]}, "pieces": {"items": [...]}}
//
// Plan coordinates are the house model's own x and z as the engine sees them after import
// (ModelFrame): plan (x, z) is the point (x, 0, z) of the model, the floor's top at y = 0,
// the house's centre at plan (0, 0). In the file, a plan point sits at (-x, 0, z).
//
// Node tree: "Maison" (identity) holds "Sols" (one slab per room), "Murs", "Amenagement" and,
// as its direct children, one "piece:<id>" node per movable piece. A piece node's origin is the
// piece's plan position on the floor, turned by its rotation (engine yaw); its geometry, centred
// on that origin, is the node's child. A piece's "w" and "d" are that geometry's extent along
// its own x and z; its "room" is the clear floor of its room inside the walls, which holds the
// drawn piece. No piece lies on plan x = 0 or z = 0, so the drawn positions show the engine
// which way each plan axis runs.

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

  // Throws std::logic_error if the layout contradicts itself (a piece outside its room, off
  // centre, or on a plan axis).
  static Files Build();
};

}  // namespace Tervane::ModelGen
