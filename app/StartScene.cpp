#include "app/StartScene.h"

#include "platform/ui.h"

namespace Tervane::AppScene {

using namespace Tervane::Engine;

StartScene BuildStartScene() {
  StartScene scene;
  auto shellObject = Object::Create("WebShell");
  scene.shell = shellObject->AddComponent<AR::WebShellController>();

  auto arObject = Object::Create("ArMode");
  // The backdrop of the AR mode controller's panels; its colour follows the page's theme.
  scene.background = Object::Create("Background", arObject);
  scene.background->AddComponent<Image>()->color = Color{1, 1, 1, 1};
  scene.arMode = arObject->AddComponent<AR::DeepLinkHandler>();
  scene.arMode->Background = scene.background;

  scene.shell->DeepLink = scene.arMode;
  return scene;
}

}  // namespace Tervane::AppScene
