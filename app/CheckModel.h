#pragma once
// `tervane check-model FILE.glb | https://…`: whether the app loads one model, by the app's own
// model loader (the same download, importer, limits and scene building as in AR mode), and what
// the model holds: its extensions, nodes, meshes, triangles, vertices, materials, textures and
// their memory, its size in metres and whether it stands on the floor, for a house its rooms and
// movable pieces against a pieces file, the download's size and time, and the import's time and
// peak memory on this machine.
//
//   tervane check-model examples/models/canape.glb
//   tervane check-model https://shop.example/models/maison.glb --pieces maison.json --json
//   tervane check-model maquette.glb --as maquette --pieces maison.json
//
// --as says what the model is for (furniture by default, a house with --pieces): the size it
// should have, and whether rooms and pieces are checked.
//
// Exit code: 0 when the app loads it (warnings are printed; with --strict a warning gives 1), 1
// when it does not, 2 for a usage error (a missing or unreadable file, a bad option). Main
// thread; runs its own engine world. `client` (tests) replaces the HTTP client for addresses.

namespace Tervane::Http {
class Client;
}

namespace Tervane::AppCommands {

int CheckModel(int argc, char** argv, Http::Client* client = nullptr);

}  // namespace Tervane::AppCommands
