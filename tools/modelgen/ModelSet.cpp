/*
 * Assembles the full list of output files in memory, as names with bytes. Furniture models go
 * through Single, which wraps one mesh in a one-node scene, while the house and the demo documents
 * come from their own generators.
 */
#include "tools/modelgen/ModelSet.h"

#include <functional>

#include "tools/modelgen/DemoMedia.h"
#include "tools/modelgen/Furniture.h"
#include "tools/modelgen/GlbWriter.h"
#include "tools/modelgen/House.h"

namespace Tervane::ModelGen {

namespace {

// A model of one node named `name` holding the built mesh.
std::vector<std::uint8_t> Single(const std::string& name, const std::function<MeshBuilder(GlbWriter&)>& build) {
  GlbWriter glb;
  // Runs first, on the same writer that then takes the mesh.
  MeshBuilder mesh = build(glb);
  const std::size_t root = glb.AddNode({.name = name, .mesh = glb.AddMesh(name, mesh.Primitives())});
  glb.SetScene(name, {root});
  return glb.Bytes();
}

}  // namespace

// If a generator throws, the caller gets no list at all, so main writes none of the files.
std::vector<GeneratedFile> ModelSet::Generate() {
  std::vector<GeneratedFile> files{
      {"canape.glb", Single("Canape", Furniture::Sofa)},  {"chaise.glb", Single("Chaise", Furniture::Chair)},
      {"table.glb", Single("Table", Furniture::Table)},   {"lampe.glb", Single("Lampe", Furniture::FloorLamp)},
      {"tapis.glb", Single("Tapis", [](GlbWriter& glb) { return Furniture::Rug(glb); })},
  };
  House::Files house = House::Build();
  files.push_back({"maison.glb", std::move(house.glb)});
  files.push_back({"maison.json", std::vector<std::uint8_t>(house.json.begin(), house.json.end())});
  // Only the GLB is kept, since the link values are the same at every scale.
  files.push_back({"maquette.glb", House::Build(House::MaquetteScale).glb});
  // Held in a variable so that begin and end belong to one string.
  const std::string plan = DemoMedia::SalonPlanPdf();
  files.push_back({"plan-du-salon.pdf", std::vector<std::uint8_t>(plan.begin(), plan.end())});
  files.push_back({"visite.mp4", DemoMedia::SofaFilm(0x2F5D50)});
  return files;
}

}  // namespace Tervane::ModelGen
