#pragma once
// AR mode from a link to the return to the web app, and the app's single entry for links of its
// scheme: sign-in returns go to the web shell, every other link is read as an AR link.
//
//   DeepLinkHandler::Scene scene;              // what the app's scene hands the controller
//   scene.Session = bootstrap; scene.Loader = loader; scene.WaitingPanel = waiting; ...
//   auto controller = holder->AddComponent<DeepLinkHandler>(scene);   // binds, subscribes,
//                                                                     // handles the launch URL
//   controller->HandleUrl("tervane://ar?modelUrl=https%3A%2F%2Fshop.example%2Fsofa.glb");
//
// Main thread only: links, button clicks, the AR-start watch (a frame routine), the model load
// (a task) and camera frame events all run there. The deep-link subscription ends with the
// component.
//
// Download progress: while the first model of a link downloads, a line under the loading panel's
// text (made by the controller at creation) reads "Chargement du modèle… 42 %", or "… 1,2 Mo
// reçus" when the size is unknown. While a later model downloads, its loading hint stays exactly
// "Chargement de « Canapé »…" and the figure alone ("42 %") shows in a band of its own under the
// hint panel. Each is updated at most once per frame, only when its figure changes, and goes when
// the download ends.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arlink/ArHousePiece.h"
#include "arlink/ArMode.h"
#include "arlink/ArPieceList.h"
#include "arlink/ArRoom.h"
#include "platform/ar.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace Tervane::AR {

class ArControls;
class ArSessionBootstrap;
class GlbRuntimeLoader;
class WebShellController;

// The references the scene sets, in declaration order. Session, Loader, UiCanvas and the four
// panels are needed; every other one may be empty.
struct DeepLinkHandlerScene {
  Engine::Ref<ArSessionBootstrap> Session;
  Engine::Ref<GlbRuntimeLoader> Loader;
  Engine::Ref<WebShellController> WebShell;
  Engine::Ref<Engine::Object> WaitingPanel;
  Engine::Ref<Engine::Object> LoadingPanel;
  Engine::Ref<Engine::Object> ErrorPanel;
  Engine::Ref<Engine::Object> ArHintPanel;
  Engine::Ref<Engine::Label> ErrorLabel;
  Engine::Ref<Engine::Label> HintLabel;
  Engine::Ref<Engine::Button> BackButton;
  Engine::Ref<Engine::Object> Background;
  Engine::Ref<Engine::Object> Toolbar;
  Engine::Ref<Engine::Button> PhotoButton;
  Engine::Ref<Engine::Button> NextButton;
  Engine::Ref<Engine::Label> NextLabel;
  Engine::Ref<Engine::Canvas> UiCanvas;
};

class DeepLinkHandler : public Engine::Component, public DeepLinkHandlerScene {
 public:
  static constexpr double ArStartTimeout = 15.0;
  static constexpr std::string_view ArUnsupported =
      "La réalité augmentée n'est pas disponible sur ce téléphone (ARCore n'y est pas pris en charge). Vous pouvez "
      "voir le modèle en 3D sur le site, ou essayer avec un autre téléphone.";
  static constexpr std::string_view ArNoCamera =
      "La caméra ne démarre pas. Vérifiez que Lunavo a le droit d'utiliser l'appareil photo (Paramètres \u203A "
      "Applications \u203A Lunavo \u203A Autorisations), puis réessayez.";
  // What the user sees when a model does not load: the link's first one (error panel), a later one (hint).
  static constexpr std::string_view FirstModelFailed = "Impossible de charger le modèle 3D.";
  static constexpr std::string_view LaterModelFailed = "Impossible de charger ce meuble.";
  // Before the figure on the loading panel's progress line.
  static constexpr std::string_view LoadingProgressLead = "Chargement du modèle… ";
  static constexpr Engine::Color HintProgressVeil{0.0f, 0.0f, 0.0f, 0.55f};
  using Scene = DeepLinkHandlerScene;

  // An error thrown by a model load, as the log line after "DeepLinkHandler: model load failed - "
  // gives it: its type and message, and where the loader says it was raised.
  static std::string Describe(const std::exception& e);

  DeepLinkHandler() = default;
  explicit DeepLinkHandler(Scene scene) : DeepLinkHandlerScene(std::move(scene)) {}

  // True while AR mode runs; written only here.
  bool InAr = false;

  void HandleUrl(const std::string& url);
  void ReturnToWeb();
  void TakePhoto();
  void NextPiece();
  void SetHint(const std::string& text);

  // For the host's state report.
  Engine::Ref<Engine::Object> ActivePanel() const;
  std::string ActivePanelName() const;
  const ArPieceList& Pieces() const { return _pieces; }
  int Current() const { return _current; }
  ArMode Mode() const { return _mode; }
  bool Loading() const { return _loading; }
  Engine::Ref<ArControls> Controls() const { return _controls; }
  // The download figure shown now: the loading panel's progress line while that panel shows,
  // else the hint panel's band while it shows; empty when no download is reported.
  std::string LoadingProgressText() const;

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  Engine::Routine WatchArStart();
  Engine::Task<> LoadCurrentAsync(bool first, std::uint64_t link);
  void Fail(std::string_view message);
  std::string NameOf(const ArPieceItem& item) const;
  // NameOf the current item; none while the list holds no such item.
  std::optional<std::string> CurrentName() const;
  void SetPanel(const Engine::Ref<Engine::Object>& active);
  void ShowError(std::string_view message);
  void RefreshToolbar();
  void OnPlaced(const Engine::Ref<Engine::Object>& model);
  void ShowProgress(bool first, std::uint64_t received, std::optional<std::uint64_t> expected);
  void EndProgress();
  void SubscribePlaced();
  void UnsubscribePlaced();

  ArPieceList _pieces;
  int _current = 0;
  bool _loading = false;
  ArMode _mode = ArMode::Pieces;
  std::vector<ArRoom> _rooms;
  std::vector<ArHousePiece> _housePieces;
  Engine::Ref<ArControls> _controls;
  Engine::RoutineHandle _arWatch;
  bool _arFailed = false;

  Engine::App::DeepLinkSubscription _deepLinks;
  // Which link a running load belongs to: a load whose link has ended (back to the web app, or a
  // newer link) is discarded when it finishes.
  std::uint64_t _link = 0;
  // The placer and subscription id of our OnPlaced handler, so it is removed from that placer.
  Engine::Ref<Engine::Component> _placedSource;
  std::uint64_t _placedId = 0;
  // The loading panel's progress line, made at creation under LoadingPanel.
  Engine::Ref<Engine::Label> _loadingProgress;
  // A later model's figure, in a band under ArHintPanel made at creation; hidden but while it downloads.
  Engine::Ref<Engine::UiRect> _hintProgressPanel;
  Engine::Ref<Engine::Label> _hintProgress;
};

}  // namespace Tervane::AR
