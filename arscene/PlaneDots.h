#pragma once
// Draws every detected upward-facing plane as a translucent field of small white dots, so that
// the user sees where a floor or a table top has been found.
//
//   planes->trackablesChanged.Add(&PlaneDots::OnChanged);   // done by the session bootstrap
//
// Static, main thread only (the plane manager raises its event from its frame work). The dot
// texture and material are built on first use and shared by every plane for the rest of the
// process; a plane's renderer and mesh live and die with the plane's object.

#include <memory>

#include "platform/ar.h"
#include "platform/render.h"

namespace Tervane::AR {

class PlaneDots {
 public:
  PlaneDots() = delete;

  // For each added plane that exists, faces up and has no mesh visualizer yet: a mesh filter,
  // a renderer on the shared dot material without shadows, then the visualizer that fills the
  // mesh. Updated and removed planes are the AR framework's business.
  static void OnChanged(const Ar::PlanesChangedArgs& args);

 private:
  // Sprite shader (UI shader if missing), a 32 x 32 repeating dot tile scaled 8 times per uv
  // unit, colour white at 0.45 alpha.
  static std::shared_ptr<Engine::Material> Material();

  static inline std::shared_ptr<Engine::Material> _material;
};

}  // namespace Tervane::AR
