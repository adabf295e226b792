/*
 * Builds the objects the app starts with and wires them together in one pass. BuildStartScene
 * makes the web shell, input, AR session and model loader, then the canvas and its panels,
 * collecting references in a DeepLinkHandler::Scene. That record must be complete before the
 * handler is added, since it is passed at construction. The returned StartScene gives the caller
 * the shell, canvas, background and handler.
 */
#include "app/StartScene.h"

#include "arlink/GlbRuntimeLoader.h"
#include "arscene/ArSessionBootstrap.h"
#include "overlay/SimpleTapClicker.h"
#include "overlay/UiFactory.h"
#include "shell/DpiDragThresholdFixup.h"
#include "shell/ScreenSafeAreaFitter.h"

namespace Tervane::AppScene {

using namespace Tervane::Engine;
using UI::UiFactory;

namespace {

constexpr Color White{1, 1, 1, 1};
constexpr Color Card{1, 1, 1, 0.94f};
constexpr Color Veil{0, 0, 0, 0.55f};

// A centred card in the middle of the safe area, with a title line and a body label.
Ref<Object> MakeCard(const Ref<Object>& parent, const char* name, const char* title, Ref<Label>* body,
                     const char* bodyText) {
  auto card = UiFactory::CreatePanel(parent, name, Card);
  // Both anchors sit at mid-height, so the offsets alone set the height, 220 each way or 440 in
  // all; the width is 84 % of the parent (0.08 to 0.92).
  UiFactory::SetAnchoredRect(card, {0.08f, 0.5f}, {0.92f, 0.5f}, {0, -220}, {0, 220});
  card->GameObject().AddComponent<DropShadow>()->distance = {0, -6};
  auto heading = UiFactory::CreateText(card, title, 40, UiFactory::ColorPrimary, TextAlignment::UpperCenter);
  UiFactory::SetAnchoredRect(heading->GameObject().GetComponent<UiRect>(), {0, 1}, {1, 1}, {32, -110}, {-32, -36});
  auto text = UiFactory::CreateText(card, bodyText, 30, std::nullopt, TextAlignment::UpperCenter);
  // Fills the card under the heading: its top is 130 down, 20 below the heading's lower edge at
  // 110.
  UiFactory::SetAnchoredRect(text->GameObject().GetComponent<UiRect>(), {0, 0}, {1, 1}, {32, 32}, {-32, -130});
  // Null is for a card whose text stays as built.
  if (body) *body = text;
  return card->GameObject().Self();
}

Ref<Button> MakeButton(const Ref<Object>& parent, const char* name, const std::string& label, Color background,
                       std::optional<Color> text, glm::vec2 anchorMin, glm::vec2 anchorMax, glm::vec2 offsetMin,
                       glm::vec2 offsetMax) {
  auto button = UiFactory::CreateButton(parent, label, background, text);
  button->GameObject().SetName(name);
  UiFactory::SetAnchoredRect(button->GameObject().GetComponent<UiRect>(), anchorMin, anchorMax, offsetMin, offsetMax);
  button->GameObject().AddComponent<DropShadow>()->distance = {0, -4};
  return button;
}

}  // namespace

StartScene BuildStartScene() {
  StartScene scene;

  auto shellObject = Object::Create("WebShell");
  scene.shell = shellObject->AddComponent<AR::WebShellController>();

  // The UI event system, with the drag threshold from the screen's density.
  auto events = Object::Create("EventSystem");
  events->AddComponent<EventSystem>();
  events->AddComponent<UI::DpiDragThresholdFixup>();
  Object::Create("TapRouter")->AddComponent<UI::SimpleTapClicker>();

  auto session = Object::Create("ArSessionBootstrap")->AddComponent<AR::ArSessionBootstrap>();
  auto loader = Object::Create("ModelLoader")->AddComponent<AR::GlbRuntimeLoader>();

  // The AR mode controller's screen, all on the overlay canvas, so that a photo hides it all.
  auto canvasObject = Object::Create("UiCanvas");
  scene.canvas = canvasObject->AddComponent<Canvas>();
  // A child of the canvas, not of the safe area, so it also covers the screen's edges outside that
  // area.
  auto background = UiFactory::CreatePanel(canvasObject, "Background", White);
  UiFactory::Stretch(background, 0, 0);
  scene.background = background->GameObject().Self();

  auto safe = UiFactory::CreateEmpty(canvasObject, "SafeArea");
  safe->GameObject().AddComponent<UI::ScreenSafeAreaFitter>()->Apply();
  auto safeObject = safe->GameObject().Self();

  AR::DeepLinkHandler::Scene refs;
  refs.Session = session;
  refs.Loader = loader;
  refs.WebShell = scene.shell;
  refs.Background = scene.background;
  refs.UiCanvas = scene.canvas;

  refs.WaitingPanel = MakeCard(safeObject, "WaitingPanel", "Lunavo", nullptr, "Retour à la boutique…");
  refs.LoadingPanel = MakeCard(safeObject, "LoadingPanel", "Chargement…", nullptr,
                               "Le modèle 3D se télécharge. Pendant ce temps, visez le sol avec le téléphone.");
  // The one card whose label is kept, so that its text can be set later.
  Ref<Label> errorLabel;
  refs.ErrorPanel = MakeCard(safeObject, "ErrorPanel", "Oups", &errorLabel, "");
  refs.ErrorLabel = errorLabel;

  // The hint line of AR mode, at the top, clear of the back button and the toolbar.
  auto hintPanel = UiFactory::CreatePanel(safeObject, "ArHintPanel", Veil);
  // Spans 140 to 250 below the top, 20 under the back button and the toolbar, which both end at
  // 120.
  UiFactory::SetAnchoredRect(hintPanel, {0, 1}, {1, 1}, {24, -250}, {-24, -140});
  refs.HintLabel = UiFactory::CreateText(hintPanel, "Visez le sol avec le téléphone.", 30, White,
                                         TextAlignment::MiddleCenter);
  UiFactory::Stretch(refs.HintLabel->GameObject().GetComponent<UiRect>(), 20, 0);
  refs.ArHintPanel = hintPanel->GameObject().Self();

  refs.BackButton = MakeButton(safeObject, "BackButton", "\u2039 Retour", White, UiFactory::ColorPrimary, {0, 1}, {0, 1},
                               {24, -120}, {264, -24});

  auto toolbar = UiFactory::CreateEmpty(safeObject, "Toolbar");
  UiFactory::SetAnchoredRect(toolbar, {1, 1}, {1, 1}, {-424, -120}, {-24, -24});
  refs.Toolbar = toolbar->GameObject().Self();
  refs.PhotoButton = MakeButton(refs.Toolbar, "PhotoButton", "Photo", UiFactory::ColorPrimary, White, {0, 0}, {0, 1},
                                {0, 0}, {150, 0});
  // Starts 16 after the photo button's end at 150 and stretches to the right edge of the 400 wide
  // toolbar, so it is 234 wide.
  refs.NextButton = MakeButton(refs.Toolbar, "NextButton", "Meuble suivant", White, UiFactory::ColorPrimary, {0, 0},
                               {1, 1}, {166, 0}, {0, 0});
  // "Text" must match the name of the label child that UiFactory::CreateButton makes, as the
  // result is used directly.
  refs.NextLabel = refs.NextButton->GameObject().FindChild("Text")->GetComponent<Label>();

  // No panel is set before the first link: the web view covers the screen; the controller's
  // panels come up with its first link.
  for (const Ref<Object>& o : {refs.WaitingPanel, refs.LoadingPanel, refs.ErrorPanel, refs.ArHintPanel, refs.Toolbar})
    o->SetActive(false);
  // A Ref<Button>, so it does not fit the list above. The photo and next buttons need no call:
  // they are hidden with their parent, the toolbar.
  refs.BackButton->GameObject().SetActive(false);

  scene.arMode = Object::Create("ArMode")->AddComponent<AR::DeepLinkHandler>(refs);
  // The two refer to each other: the handler received the shell through refs, and the shell can be
  // given the handler only now that it exists.
  scene.shell->DeepLink = scene.arMode;
  return scene;
}

}  // namespace Tervane::AppScene
