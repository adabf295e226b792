#pragma once
// The app's one scene, as a phone build would set it up: the web shell, the AR mode controller
// with its panels, labels, buttons, backdrop, toolbar and overlay canvas, the UI event system,
// the tap router, the AR session bootstrap and the model loader, and the references between
// them. Hosts build it after installing their services (web view factory, Java bridge, HTTP
// client, AR device) and the launch URL.
//
//   Engine::World world(hooks);
//   world.SetLaunchUrl(link);
//   auto scene = AppScene::BuildStartScene();

#include "arlink/DeepLinkHandler.h"
#include "platform/engine.h"
#include "platform/ui.h"
#include "shell/WebShellController.h"

namespace Tervane::AppScene {

struct StartScene {
  Engine::Ref<AR::WebShellController> shell;
  Engine::Ref<AR::DeepLinkHandler> arMode;
  Engine::Ref<Engine::Object> background;
  Engine::Ref<Engine::Canvas> canvas;
};

StartScene BuildStartScene();

}  // namespace Tervane::AppScene
