#pragma once
// `tervane check-link 'tervane://…'`: what the app does with one link of its scheme, told by the
// app's own link reading (the AR link reader, the AR mode controller's mode, rooms and names,
// the house pieces' rule for a usable piece, the sign-in return's callback), with every line the
// app would log on the way.
//
//   tervane check-link 'tervane://ar?modelUrl=https%3A%2F%2Fshop.example%2Fsofa.glb' [--json]
//                      [--url https://host]
//
// Exit code: 0 when the app acts on the link (AR mode opens, or a sign-in return loads its
// callback), 1 when it does not ("Lien invalide.", an unreadable sign-in return), 2 for a usage
// error. Main thread; runs its own engine world for the log.

namespace Tervane::AppCommands {

int CheckLink(int argc, char** argv);

}  // namespace Tervane::AppCommands
