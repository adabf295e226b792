#pragma once
// The app's single entry for links of its scheme: sign-in returns go to the web shell; AR links
// open AR mode.
//
//   auto controller = Engine::Object::Create("ArMode")->AddComponent<DeepLinkHandler>();
//   controller->Background = backdropObject;      // scene reference (has an Image)
//   controller->HandleUrl("tervane://ar?modelUrl=https%3A%2F%2Fshop.example%2Fsofa.glb");
//
// Main thread only. At creation it subscribes to the engine's deep-link event and handles the
// launch URL; the subscription ends with the component.

#include <string>

#include "platform/engine.h"

namespace Tervane::AR {

class DeepLinkHandler : public Engine::Component {
 public:
  // True while AR mode runs.
  bool InAr = false;
  // The backdrop of the controller's panels (a scene object with an Image).
  Engine::Ref<Engine::Object> Background;

  void HandleUrl(const std::string& url);

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  Engine::App::DeepLinkSubscription _deepLinks;
};

}  // namespace Tervane::AR
