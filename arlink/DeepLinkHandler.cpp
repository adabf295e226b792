/*
 * Takes the app from a link into AR mode and back to the web shell. HandleUrl stores what the link
 * says, starts the session and the camera watch and begins the first load; NextPiece begins later
 * ones, and ReturnToWeb ends it all. _link is raised when a link starts and when it ends, so a
 * load that finds another number on waking knows that its link is over. SetPanel picks the visible
 * panel, and the toolbar is worked out from that.
 */
#include "arlink/DeepLinkHandler.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "arlink/ArLinkPlaces.h"
#include "arlink/DownloadProgressText.h"
#include "arlink/GlbRuntimeLoader.h"
#include "arscene/ArSessionBootstrap.h"
#include "arscene/HousePieces.h"
#include "arscene/PlaneTapToPlace.h"
#include "overlay/ArControls.h"
#include "overlay/ArPhoto.h"
#include "overlay/ArUi.h"
#include "overlay/UiFactory.h"
#include "shell/AppConfig.h"
#include "shell/GoogleSignIn.h"
#include "shell/WebShellController.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {

void SetActive(const Ref<Object>& o, bool active) {
  if (o) o->SetActive(active);
}

// For components; a Ref to an Object takes the overload above, since a plain function wins over a
// template on an equal match.
template <class C>
void SetActive(const Ref<C>& c, bool active) {
  if (c) c->GameObject().SetActive(active);
}

}  // namespace

// Follows nested load errors down to the innermost cause, then adds the stage and address of each
// level behind it. A LoadError with nothing nested falls through rethrow_if_nested and is
// described by type and message like any other exception.
std::string DeepLinkHandler::Describe(const std::exception& e) {
  if (const auto* where = dynamic_cast<const GlbRuntimeLoader::LoadError*>(&e)) {
    try {
      std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
      return Describe(cause) + " (" + where->Stage + " of " + where->Url + ")";
    } catch (...) {
      return "unknown error (" + where->Stage + " of " + where->Url + ")";
    }
  }
  int status = 0;
  const char* mangled = typeid(e).name();
  // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return std::string(status == 0 && name ? name.get() : mangled) + ": " + e.what();
}

void DeepLinkHandler::Awake() {
  GameObject().KeepAcrossLoads();
  _deepLinks = App::DeepLinkSubscription([this](const std::string& url) { HandleUrl(url); });
  if (BackButton) BackButton->AddListener([this] { ReturnToWeb(); });
  if (PhotoButton) PhotoButton->AddListener([this] { TakePhoto(); });
  if (NextButton) NextButton->AddListener([this] { NextPiece(); });
  for (const Ref<Button>& b : {BackButton, PhotoButton, NextButton})
    if (b) ArUi::Register(b->GameObject().GetComponent<UiRect>());
  if (LoadingPanel) {
    // A line along the bottom of the loading panel, under whatever text the scene gave it.
    _loadingProgress = UI::UiFactory::CreateText(LoadingPanel, "", 28, UI::UiFactory::ColorPrimary,
                                                 TextAlignment::MiddleCenter);
    _loadingProgress->GameObject().SetName("LoadingProgress");
    UI::UiFactory::SetAnchoredRect(_loadingProgress->GameObject().GetComponent<UiRect>(), {0, 0}, {1, 0}, {32, 28},
                                   {-32, 76});
  }
  if (ArHintPanel) {
    // A later model's figure: a small band of its own just under the hint, shown while it downloads.
    _hintProgressPanel = UI::UiFactory::CreatePanel(ArHintPanel, "HintProgress", HintProgressVeil);
    UI::UiFactory::SetAnchoredRect(_hintProgressPanel, {0, 0}, {1, 0}, {0, -52}, {0, -4});
    _hintProgress = UI::UiFactory::CreateText(_hintProgressPanel, "", 26, Color{1, 1, 1, 1}, TextAlignment::MiddleCenter);
    UI::UiFactory::Stretch(_hintProgress->GameObject().GetComponent<UiRect>(), 20, 0);
    _hintProgressPanel->GameObject().SetActive(false);
  }
  // Last, so that a launch link finds the listeners and progress labels in place.
  if (!App::LaunchUrl().empty()) HandleUrl(App::LaunchUrl());
}

// Both subscriptions call back into this object, so they end with it. A running load is not
// stopped here; it notices through its own reference.
void DeepLinkHandler::OnDestroy() {
  _deepLinks.Reset();
  UnsubscribePlaced();
}

void DeepLinkHandler::HandleUrl(const std::string& url) {
  // Sign-in returns are handed over before any parsing and leave an open AR mode as it is.
  if (GoogleSignIn::IsReturn(url)) {
    WebShellController::OpenAuthReturn(url);
    return;
  }
  auto query = ArPieceList::ParseQuery(url);
  ArPieceList pieces = ArPieceList::FromQuery(query);
  if (pieces.items.empty()) {
    _pieces = pieces;
    ShowError("Lien invalide.");
    return;
  }
  // A new link while AR mode is open first ends the current one as the back button would, so
  // the page gets its moved pieces and nothing of the old link stays behind.
  if (InAr) ReturnToWeb();
  _pieces = std::move(pieces);
  // After ReturnToWeb this is the second step up for one new link, which does no harm: numbers are
  // only compared for equality.
  ++_link;

  InAr = true;
  if (WebShell) WebShell->Show(false);
  ArLinkPlaces places = ArLinkPlaces::FromQuery(query);
  _mode = places.mode;
  _rooms = std::move(places.rooms);
  _housePieces = std::move(places.housePieces);
  _arFailed = false;
  _current = _pieces.index;

  EndProgress();
  SetPanel(LoadingPanel);
  if (Session) Session->StartSession(Loader);
  if (_arWatch) StopRoutine(_arWatch);
  _arWatch = StartRoutine(WatchArStart());
  SubscribePlaced();
  // If a load was still running, ReturnToWeb has cleared _loading, so this call is not turned
  // away.
  LoadCurrentAsync(true, _link);
}

// Drops the earlier subscription first, so OnPlaced is not registered twice. The id is kept with
// the placer that issued it, because removal needs both.
void DeepLinkHandler::SubscribePlaced() {
  UnsubscribePlaced();
  auto placer = Session ? Session->Placer() : Ref<PlaneTapToPlace>();
  if (!placer) return;
  placer->Mode = _mode;
  _placedId = placer->Placed.Add([this](const Ref<Object>& model) { OnPlaced(model); });
  _placedSource = placer;
}

void DeepLinkHandler::UnsubscribePlaced() {
  if (auto placer = RefCast<PlaneTapToPlace>(_placedSource)) placer->Placed.Remove(_placedId);
  _placedSource = nullptr;
  _placedId = 0;
}

// Looks every half second for a first camera frame, and fails when AR is unsupported or the
// counted time reaches ArStartTimeout. Time spent looking for the camera manager, checking
// availability or installing is left out, so a slow install does not use up the limit.
Routine DeepLinkHandler::WatchArStart() {
  // Unsubscribes however the watch ends, stopped from outside included.
  struct Subscription {
    Ref<Ar::ArCameraManager> manager;
    Ar::ListenerId id = 0;
    ~Subscription() {
      if (manager && id) manager->frameReceived.Remove(id);
    }
  } subscription;
  // Shared with the listener, so the flag outlives whichever of the two goes first.
  auto frame = std::make_shared<bool>(false);
  double counted = 0;
  for (;;) {
    if (*frame) break;
    if (!subscription.manager) {
      auto manager = Object::FindFirst<Ar::ArCameraManager>();
      if (!manager) {
        co_await Wait::Seconds{0.5};
        continue;
      }
      subscription.manager = manager;
      subscription.id = manager->frameReceived.Add([frame](const Ar::CameraFrameArgs&) { *frame = true; });
    }
    auto state = Ar::ArSession::State();
    if (state == Ar::SessionState::CheckingAvailability || state == Ar::SessionState::NeedsInstall ||
        state == Ar::SessionState::Installing) {
      // Waiting for the device does not count.
    } else if (state == Ar::SessionState::Unsupported) {
      Fail(ArUnsupported);
      break;
    } else {
      // Counted before the wait: with a limit of 10 seconds, the 20th counted look fails, about
      // 9.5 seconds after the first if none was left out.
      counted += 0.5;
    }
    if (counted >= ArStartTimeout) {
      Fail(ArNoCamera);
      break;
    }
    co_await Wait::Seconds{0.5};
  }
  // Forgets the finished routine, so that nobody tries to stop it later.
  _arWatch = {};
}

void DeepLinkHandler::Fail(std::string_view message) {
  Log::Warning(std::string("DeepLinkHandler: AR not available (") + Ar::StateName(Ar::ArSession::State()) + ") - " +
               std::string(message));
  // Holds until the next link: a model that arrives after this does not replace the error with the
  // hint panel.
  _arFailed = true;
  ShowError(message);
}

// Loads the model at _current, one at a time; a call during a load returns at once. A first model
// reports failure on the error panel, a later one in the hint, where the AR view stays. Once its
// link has ended, a load leaves without touching _loading, which may by then belong to the next
// link's load.
Task<> DeepLinkHandler::LoadCurrentAsync(bool first, std::uint64_t link) {
  if (_loading) co_return;
  _loading = true;
  // The task outlives the wait: this controller may be destroyed by the time the model is in.
  const Ref<DeepLinkHandler> self = Self<DeepLinkHandler>();
  try {
    // A copy, because a new link can replace _pieces during the wait. The list is not empty here:
    // HandleUrl and NextPiece both check it before calling.
    ArPieceItem item = _pieces.items[static_cast<std::size_t>(_current)];
    if (!first) {
      SetHint("Chargement de « " + NameOf(item) + " »…");
    }
    auto onProgress = [self = Self<DeepLinkHandler>(), link, first](const GlbRuntimeLoader::Progress& p) {
      if (self && self->_link == link) self->ShowProgress(first, p.received, p.expected);
    };
    Ref<Object> model = co_await Loader->LoadAsync(item.url, NameOf(item), std::move(onProgress));
    // The order matters: _link may only be read once self is known to be alive.
    if (!self || link != _link) {
      // This link has ended meanwhile: nothing of its load may show or stay.
      if (model) Object::Destroy(model);
      co_return;
    }
    EndProgress();
    // A load can end without a model as well as with an exception; both lead to the same messages.
    if (!model) {
      if (first)
        ShowError(FirstModelFailed);
      else
        SetHint(std::string(LaterModelFailed));
    } else {
      if (first && _mode != ArMode::Pieces) {
        int n = HousePieces::Attach(model, _housePieces);
        if (!_housePieces.empty())
          Log::Info("DeepLinkHandler: " + std::to_string(n) + "/" + std::to_string(_housePieces.size()) +
                    " pieces of the house can be moved");
      }
      if (!_arFailed) {
        SetPanel(ArHintPanel);
        auto placer = Session ? Session->Placer() : Ref<PlaneTapToPlace>();
        if (first && placer && UiCanvas) {
          // Created once and kept for later links. Begin hands over this link's mode, rooms and
          // placer, and ReturnToWeb calls End.
          if (!_controls) _controls = ArControls::Create(UiCanvas);
          _controls->Begin(
              _mode, _rooms, placer, Loader, [this](const std::string& hint) { SetHint(hint); },
              [this] { return CurrentName(); });
        }
      }
    }
  } catch (const std::exception& e) {
    if (!self || link != _link) co_return;
    EndProgress();
    Log::Error("DeepLinkHandler: model load failed - " + Describe(e));
    if (first)
      ShowError(FirstModelFailed);
    else
      SetHint(std::string(LaterModelFailed));
  }
  if (link != _link) co_return;
  // Also reached after a failure of the current link's load, so NextPiece can go on to another
  // model.
  _loading = false;
  RefreshToolbar();
}

std::string DeepLinkHandler::NameOf(const ArPieceItem& item) const { return ArLinkPlaces::NameOf(item, _mode); }

// The rest follows from the chosen panel: the back button goes with any but the waiting panel, and
// the backdrop is hidden only for the hint panel.
void DeepLinkHandler::SetPanel(const Ref<Object>& active) {
  for (const Ref<Object>& panel : {WaitingPanel, LoadingPanel, ErrorPanel, ArHintPanel})
    SetActive(panel, panel == active);
  SetActive(BackButton, !(active == WaitingPanel));
  SetActive(Background, !(active == ArHintPanel));
  RefreshToolbar();
}

void DeepLinkHandler::ShowError(std::string_view message) {
  if (ErrorLabel) ErrorLabel->text = std::string(message);
  SetPanel(ErrorPanel);
}

// Changes the text only; whether the hint is visible is up to SetPanel.
void DeepLinkHandler::SetHint(const std::string& text) {
  if (HintLabel) HintLabel->text = text;
}

// Works everything out afresh from the panel, the list and the loader, so it can be called after
// any change to them.
void DeepLinkHandler::RefreshToolbar() {
  if (!Toolbar) return;
  bool shown = ArHintPanel && ArHintPanel->ActiveSelf();
  Toolbar->SetActive(shown);
  std::size_t count = _pieces.items.size();
  SetActive(PhotoButton, shown && Loader && !Loader->Placed.empty());
  SetActive(NextButton, shown && count >= 2);
  if (NextLabel && count >= 2) {
    // _current counts from 0 and the label from 1, naming the model that comes next: with three
    // models and _current at 2, (2 + 1) % 3 + 1 gives "1/3".
    std::size_t next = (static_cast<std::size_t>(_current) + 1) % count + 1;
    NextLabel->text = "Meuble suivant (" + std::to_string(next) + "/" + std::to_string(count) + ")";
  }
}

void DeepLinkHandler::OnPlaced(const Ref<Object>&) { RefreshToolbar(); }

void DeepLinkHandler::ShowProgress(bool first, std::uint64_t received, std::optional<std::uint64_t> expected) {
  const std::string figure = DownloadProgressText::Format(received, expected);
  if (first) {
    if (!_loadingProgress) return;
    std::string text = std::string(LoadingProgressLead) + figure;
    // Reports that format to the same text leave the label untouched.
    if (_loadingProgress->text != text) _loadingProgress->text = std::move(text);
    return;
  }
  if (!_hintProgress) return;
  if (_hintProgress->text != figure) _hintProgress->text = figure;
  _hintProgressPanel->GameObject().SetActive(true);
}

// The loading label disappears with its panel, so clearing it is enough; the band under the hint
// has to be hidden itself.
void DeepLinkHandler::EndProgress() {
  if (_loadingProgress) _loadingProgress->text.clear();
  if (_hintProgress) {
    _hintProgress->text.clear();
    _hintProgressPanel->GameObject().SetActive(false);
  }
}

std::string DeepLinkHandler::LoadingProgressText() const {
  if (_loadingProgress && LoadingPanel && LoadingPanel->ActiveInHierarchy()) return _loadingProgress->text;
  if (_hintProgress && _hintProgressPanel->Shown()) return _hintProgress->text;
  return {};
}

// Goes round the list: with three models 0, 1, 2, then 0 again. _loading is tested before _current
// moves, since LoadCurrentAsync would refuse the call and leave _current on a model that was never
// requested.
void DeepLinkHandler::NextPiece() {
  std::size_t count = _pieces.items.size();
  if (count <= 1 || _loading) return;
  _current = static_cast<int>((static_cast<std::size_t>(_current) + 1) % count);
  LoadCurrentAsync(false, _link);
}

std::optional<std::string> DeepLinkHandler::CurrentName() const {
  // An invalid link empties the list while the controls of the link before it still ask.
  const auto index = static_cast<std::size_t>(_current);
  if (index >= _pieces.items.size()) return std::nullopt;
  return NameOf(_pieces.items[index]);
}

// NameOf always finds some name, so the shorter text is for when there is no current model.
void DeepLinkHandler::TakePhoto() {
  std::string name = CurrentName().value_or(std::string());
  std::string text = name.empty() ? "Chez moi, vu avec Lunavo : " + AppConfig::WebUrl()
                                  : "« " + name + " » chez moi, vu avec Lunavo : " + AppConfig::WebUrl();
  StartRoutine(ArPhoto::Capture(UiCanvas, text));
}

void DeepLinkHandler::ReturnToWeb() {
  InAr = false;
  // Read before Clear and Unload take the pieces away, and sent at the very end, when the web
  // shell is showing again.
  std::optional<std::string> json = HousePieces::MovedJson();
  HousePieces::Clear();
  if (_controls) _controls->End();
  UnsubscribePlaced();
  if (_arWatch) StopRoutine(_arWatch);
  _arWatch = {};
  if (Session) Session->StopSession();
  if (Loader) Loader->Unload();
  // A load still running belongs to the link that just ended: it is discarded when it finishes.
  ++_link;
  EndProgress();
  // The discarded load will not clear this flag itself, and while it is set the next link could
  // not load.
  _loading = false;
  SetPanel(WaitingPanel);
  if (WebShell) WebShell->Show(true);
  if (json && WebShell) WebShell->SendArMoved(*json);
}

Ref<Object> DeepLinkHandler::ActivePanel() const {
  for (const Ref<Object>& panel : {WaitingPanel, LoadingPanel, ErrorPanel, ArHintPanel})
    if (panel && panel->ActiveSelf()) return panel;
  return nullptr;
}

// Empty when no panel is active.
std::string DeepLinkHandler::ActivePanelName() const {
  auto active = ActivePanel();
  if (!active) return {};
  if (active == WaitingPanel) return "WaitingPanel";
  if (active == LoadingPanel) return "LoadingPanel";
  if (active == ErrorPanel) return "ErrorPanel";
  return "ArHintPanel";
}

}  // namespace Tervane::AR
