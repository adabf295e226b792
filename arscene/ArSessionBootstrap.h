#pragma once
// Builds the AR scene objects when AR mode opens and destroys them when it ends: the "AR Session",
// the "XR Origin" with its "AR Camera" (the main camera, with the live camera image, the device
// pose and light estimation), plane detection, raycasting and the placement component, and the
// "AR Light" with the scene's flat ambient light.
//
//   auto session = sceneObject->AddComponent<ArSessionBootstrap>();
//   session->StartSession(loader);           // a second start while started builds nothing
//   session->Placer()->Mode = ArMode::HouseReal;
//   session->StopSession();                  // Placer() reads null again
//
// Main thread only. Owns what it builds from a start to the next stop; the objects are scene
// roots, not children of its own object.

#include "platform/engine.h"

namespace Tervane::AR {

class GlbRuntimeLoader;
class PlaneTapToPlace;

class ArSessionBootstrap : public Engine::Component {
 public:
  // Builds the AR scene objects unless started; hands `loader` to the new placement component.
  void StartSession(const Engine::Ref<GlbRuntimeLoader>& loader);
  // Destroys what StartSession built; nothing while stopped.
  void StopSession();
  // The placement component of the running session; null before the first start and after a
  // stop.
  Engine::Ref<PlaneTapToPlace> Placer() const { return _placer; }

 private:
  bool _started = false;
  Engine::Ref<Engine::Object> _arSessionGo;
  Engine::Ref<Engine::Object> _originGo;
  Engine::Ref<Engine::Object> _lightGo;
  Engine::Ref<PlaneTapToPlace> _placer;
};

}  // namespace Tervane::AR
