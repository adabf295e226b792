#pragma once
// The furniture models, built from boxes and cylinders in the engine's frame: each one centred
// on x and z, standing on y = 0, its front towards +z, in metres. A builder registers the
// materials it uses in the given GLB (by name, so two pieces share them) and returns the mesh.
//
//   GlbWriter glb;
//   MeshBuilder sofa = Furniture::Sofa(glb);
//   std::size_t mesh = glb.AddMesh("Canape", sofa.Primitives());
//   float width = sofa.Max().x - sofa.Min().x;   // 2.1

#include <cstdint>

#include <glm/glm.hpp>

#include "tools/modelgen/GlbWriter.h"
#include "tools/modelgen/MeshBuilder.h"

namespace Tervane::ModelGen {

class Furniture {
 public:
  // A colour as a screen shows it (0xRRGGBB, sRGB) as the linear factor a GLB holds.
  static glm::vec4 Colour(std::uint32_t srgb);

  static MeshBuilder Sofa(GlbWriter& glb);      // 3 seats, 2.1 wide, 0.85 high, 0.9 deep
  static MeshBuilder Armchair(GlbWriter& glb);  // 1 seat, 0.9 x 0.85 x 0.9
  static MeshBuilder Chair(GlbWriter& glb);     // 0.45 x 0.9 x 0.5
  static MeshBuilder Table(GlbWriter& glb);     // 1.6 x 0.75 x 0.9
  static MeshBuilder FloorLamp(GlbWriter& glb); // 0.44 x 1.62 x 0.44
  // 2.0 x 0 x 1.4: one quad at height y (a rug on a floor whose top is at 0 needs a few mm to
  // show above it).
  static MeshBuilder Rug(GlbWriter& glb, float y = 0.0f);
  static MeshBuilder Bed(GlbWriter& glb);       // 1.6 x 1.0 x 2.0, the headboard at the back
  static MeshBuilder Desk(GlbWriter& glb);      // 1.2 x 0.75 x 0.6, drawers on its +x side

 private:
  static MeshBuilder Seating(GlbWriter& glb, int seats, float width, std::size_t frame, std::size_t cushion);
};

}  // namespace Tervane::ModelGen
