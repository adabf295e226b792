#pragma once
// The model generator: writes the GLB models that the tests and the demo use, and the link
// values of the house, into examples/models. The files there are committed; a test checks that
// they are exactly what the generator writes now, so after changing the generator, regenerate:
//
//   build/default/tools/modelgen/tervane_modelgen examples/models
//
//   for (const ModelGen::GeneratedFile& file : ModelGen::ModelSet::Generate())
//     Save(dir / file.name, file.bytes);
//
// Models: canape.glb (a three-seat sofa), chaise.glb (a chair), table.glb (a dining table),
// lampe.glb (a floor lamp), tapis.glb (a rug of zero height: one quad), maison.glb (a house
// with movable pieces, see House.h), maquette.glb (the same house at 1:25, for a table) and
// maison.json (the house's "rooms" and "pieces" values,
// as the page puts them in an AR link); and the documents the demo scenario downloads,
// plan-du-salon.pdf and visite.mp4 (DemoMedia.h).
//
// Axes: every model is designed in the engine's frame and written so that the engine sees that
// frame again after import: +x right, +y up, +z the model's front, metres, standing on y = 0,
// a positive yaw turning +z onto +x. Our importer mirrors the file's x (the file is
// right-handed, the engine left-handed), so the file holds x negated (ModelFrame.h). The
// house's plan is the exception: plan x and z are the file's x and z, so the engine sees plan
// x along the house's -x (House.h).
//
// Output is deterministic: the same program writes the same bytes on every run.

#include <cstdint>
#include <string>
#include <vector>

namespace Tervane::ModelGen {

struct GeneratedFile {
  std::string name;  // a file name, no folder
  std::vector<std::uint8_t> bytes;
};

class ModelSet {
 public:
  static std::vector<GeneratedFile> Generate();
};

}  // namespace Tervane::ModelGen
