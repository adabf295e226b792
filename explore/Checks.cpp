/*
 * Tests one frame of the running app against fixed rules, and a finished run's trace against a few
 * more. After reads the AR mode controller and what it leads to, hands broken rules to Fail, which
 * keeps the first, and ends by hashing the frame's situation into the set of states. It carries
 * the controls' inputs from one call to the next, so it has to be called once per frame, in order.
 * CheckTrace shares no state with it: explore/main.cpp turns to it only when the frames brought no
 * failure and the runner ended with 0.
 */
#include "explore/Checks.h"

#include <cmath>
#include <functional>
#include <regex>

#include "arlink/DeepLinkHandler.h"
#include "arlink/GlbRuntimeLoader.h"
#include "arscene/ArSessionBootstrap.h"
#include "arscene/HousePiece.h"
#include "arscene/HousePieces.h"
#include "arscene/PlacedObjectController.h"
#include "arscene/PlaneTapToPlace.h"
#include "explore/Actions.h"
#include "host/headless/HeadlessApp.h"
#include "host/headless/HeadlessWebView.h"
#include "overlay/ArControls.h"

namespace Tervane::Explore {

using namespace Tervane::Engine;
using AR::ArMode;

namespace {

// Walks the text one character at a time: the lead byte's high bits give n, the number of
// continuation bytes (10xxxxxx) that must follow, and 9 marks a byte that cannot lead. Only this
// structure is tested, not which code point results.
bool ValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    // The text must still hold the n bytes after i: with 4 bytes, i = 2 and n = 2, the last one
    // would be at 4, past the end, so it fails. The added 1 lets a plain ASCII byte through, as it
    // needs nothing after it.
    if (n == 9 || i + n >= s.size() + (n == 0 ? 1 : 0)) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

// Every hint the app may show, names filled in.
const std::set<std::string>& Hints() {
  // Built once, on the first call, so a name that KnownNames gained later would not be accepted.
  static const std::set<std::string> hints = [] {
    std::vector<std::string> names = KnownNames();
    for (const char* n : {"ce meuble", "la maison", "le meuble"}) names.emplace_back(n);
    std::set<std::string> all = {
        "Visez le sol avec le téléphone.",
        "Impossible de charger ce meuble.",
        "Dans un grand espace dégagé, choisissez une pièce : la maison apparaît autour de vous, à taille réelle.",
        "Marchez pour visiter. Touchez un meuble pour le déplacer ; la bande tourne la maison autour de vous.",
        "Marchez pour visiter. La bande tourne la maison autour de vous ; une pièce vous y replace.",
        "Visez le sol devant vous en bougeant doucement le téléphone.",
        "Sol pas encore trouvé (rond orange) : bougez doucement le téléphone, ou touchez « Poser ici » quand même.",
        "Touchez un meuble pour le déplacer ou le tourner.",
        "Glissez pour déplacer, deux doigts ou la bande pour tourner au degré près.",
        "Touchez un meuble pour le déplacer. Glissez ailleurs pour déplacer la maquette, deux doigts pour la tourner et "
        "l'agrandir.",
        "Glissez pour déplacer la maquette, deux doigts pour la tourner et l'agrandir.",
        "Le meuble : glissez-le du doigt, deux doigts ou la bande pour le tourner. « OK » quand c'est fini : enregistré "
        "au retour sur le site."};
    for (const std::string& n : names) {
      // An empty name would make hints with nothing between the quotes pass as known.
      if (n.empty()) continue;
      all.insert("Chargement de « " + n + " »…");
      all.insert("« " + n +
                 " » : glissez-le du doigt, deux doigts ou la bande pour le tourner. « OK » quand c'est fini : "
                 "enregistré au retour sur le site.");
      for (const char* aim : {"Visez le sol", "Visez une table ou le sol"})
        all.insert(std::string(aim) + " : « " + n + " » apparaît au rond blanc. Touchez « Poser ici » ou l'endroit voulu.");
    }
    return all;
  }();
  return hints;
}

bool KnownError(const std::string& text) {
  return text == "Lien invalide." || text == "Impossible de charger le modèle 3D." ||
         text == AR::DeepLinkHandler::ArUnsupported || text == AR::DeepLinkHandler::ArNoCamera;
}

// A download figure: "42 %", "1 023 o reçus", "1,2 Ko reçus", with narrow no-break spaces.
bool KnownFigure(const std::string& text) {
  // The first form takes whole numbers, in groups of three after the first digits, and only the
  // byte units are followed by "reçus". The second needs exactly one decimal and has no plain "o",
  // so "1,2 o reçus" is refused.
  static const std::regex figure("^[0-9]{1,3}(\u202F[0-9]{3})*\u202F(%|(o|Ko|Mo) reçus)$|^[0-9]{1,2},[0-9]\u202F(Ko|Mo) reçus$");
  return std::regex_match(text, figure);
}

bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(glm::quat q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }

// A null reference counts as not shown. Only the object's own flag is read, so an active child of
// a hidden parent still counts as active.
bool Active(const Ref<Object>& o) { return o && o->ActiveSelf(); }
template <class C>
bool Active(const Ref<C>& c) {
  return c && c->GameObject().ActiveSelf();
}

// Depth first: a child's whole subtree is searched before its next sibling, and the first match
// wins. The root's own name is not tested.
Ref<Object> Find(const Ref<Object>& root, std::string_view name) {
  if (!root) return nullptr;
  for (auto& child : root->Children()) {
    if (child->Name() == name) return child;
    if (auto found = Find(child, name)) return found;
  }
  return nullptr;
}

const char* ModeName(ArMode m) {
  return m == ArMode::HouseReal ? "house-real" : m == ArMode::HouseMini ? "house-mini" : "pieces";
}

}  // namespace

// Later failures are dropped, so when one frame breaks several rules, the order of the checks in
// After decides which one names the failure, and shrinking then holds on to that name.
void FrameChecks::Fail(const std::string& check, const std::string& text) {
  if (!_first) _first = Failure{check, text, _frame};
}

void FrameChecks::After(Host::HeadlessApp& app) {
  ++_frames;
  _frame = app.FrameCount();
  const auto& scene = app.Scene();
  auto ar = scene.arMode;
  // Everything below reads through the controller, so the frame ends here and adds no state.
  if (!ar) return Fail("scene", "the AR mode controller is gone");
  const std::string panel = ar->ActivePanelName();
  const bool inAr = ar->InAr;

  // Panels: one at a time, and what goes with each.
  int shownPanels = 0;
  for (const Ref<Object>& p : {ar->WaitingPanel, ar->LoadingPanel, ar->ErrorPanel, ar->ArHintPanel}) shownPanels += Active(p);
  if (shownPanels > 1) Fail("panels", std::to_string(shownPanels) + " panels shown at once");
  // With no panel up, none of the button and toolbar rules below apply.
  if (!panel.empty()) {
    // Comparing with != tests both directions: the button missing where it belongs fails just as
    // one shown where it does not.
    if (Active(ar->BackButton) != (panel != "WaitingPanel")) Fail("panels", "back button with " + panel);
    if (Active(ar->Background) != (panel != "ArHintPanel")) Fail("panels", "backdrop with " + panel);
    const bool hintShown = panel == "ArHintPanel";
    if (Active(ar->Toolbar) != hintShown) Fail("toolbar", "toolbar with " + panel);
    const std::size_t count = ar->Pieces().items.size();
    if (Active(ar->NextButton) != (hintShown && count >= 2))
      Fail("toolbar", "next button " + std::string(Active(ar->NextButton) ? "shown" : "hidden") + " with " +
                          std::to_string(count) + " models and " + panel);
    // One direction only: the photo button may be hidden while the hint panel is up.
    if (Active(ar->PhotoButton) && !hintShown) Fail("toolbar", "photo button without the hint panel");
    // The label is brought up to date when a load ends (the button does nothing before).
    if (hintShown && count >= 2 && ar->NextLabel && !ar->Loading()) {
      // Current counts from 0 and the label from 1, wrapping at the end: of 3 models, current 1
      // gives 3/3 and current 2 gives 1/3.
      const std::size_t next = (static_cast<std::size_t>(ar->Current()) + 1) % count + 1;
      const std::string want = "Meuble suivant (" + std::to_string(next) + "/" + std::to_string(count) + ")";
      if (ar->NextLabel->text != want) Fail("texts", "next label \"" + ar->NextLabel->text + "\", not \"" + want + "\"");
    }
  }

  // Texts.
  const std::string hint = ar->HintLabel ? ar->HintLabel->text : std::string();
  // The hint is checked whichever panel is up. A missing label reads as an empty text, which is
  // not among the hints, so it fails too.
  if (!ValidUtf8(hint)) Fail("texts", "the hint is not UTF-8");
  else if (!Hints().count(hint)) Fail("texts", "hint \"" + hint + "\"");
  if (ar->ErrorPanel && ar->ErrorPanel->ActiveInHierarchy() && ar->ErrorLabel && !KnownError(ar->ErrorLabel->text))
    Fail("texts", "error \"" + ar->ErrorLabel->text + "\"");
  const std::string loading = ar->LoadingProgressText();
  if (!loading.empty()) {
    const std::string lead(AR::DeepLinkHandler::LoadingProgressLead);
    const bool onPanel = panel == "LoadingPanel";
    // On the loading panel the figure must follow the lead text, elsewhere it stands alone. A
    // missing lead leaves the length unchanged, which the test below takes as a failure.
    const std::string figure = onPanel && loading.rfind(lead, 0) == 0 ? loading.substr(lead.size()) : loading;
    if ((onPanel && figure.size() == loading.size()) || !KnownFigure(figure))
      Fail("texts", "download line \"" + loading + "\"");
  }

  // The web view hides exactly while AR mode runs.
  if (auto* view = app.WebView()) {
    if (inAr && view->Visible()) Fail("webview", "the web view shows during AR mode");
    // Outside AR mode with the loading or error panel up, the web view may be in either state.
    if (!inAr && (panel.empty() || panel == "WaitingPanel") && !view->Visible())
      Fail("webview", "the web view is hidden outside AR mode, panel " + (panel.empty() ? std::string("none") : panel));
  }

  // Models and pieces.
  auto loader = ar->Loader;
  auto placer = ar->Session ? ar->Session->Placer() : Ref<AR::PlaneTapToPlace>();
  std::size_t placed = 0;
  if (loader) {
    for (const auto& m : loader->Placed) {
      // Empty entries are skipped and not counted, so they do not trip the teardown rule below.
      if (!m) continue;
      ++placed;
      auto& t = m->GetTransform();
      if (!Finite(t.Position()) || !Finite(t.Rotation()) || !Finite(t.LocalScale()))
        Fail("finite", "placed model \"" + m->Name() + "\" is not finite");
    }
    if (!inAr && (placed > 0 || loader->Pending)) Fail("teardown", "models left outside AR mode");
  }
  // The pieces' list is static, so it is read whatever the mode. Plan coordinates and the scene
  // transform are tested separately, as either could go bad alone.
  for (const auto& p : AR::HousePieces::Pieces) {
    if (!p) continue;
    auto& t = p->GameObject().GetTransform();
    if (!std::isfinite(p->PlanX()) || !std::isfinite(p->PlanZ()) || !std::isfinite(p->Rotation()) ||
        !Finite(t.Position()) || !Finite(t.Rotation()))
      Fail("finite", "house piece \"" + p->Id() + "\" is not finite");
  }
  auto selected = AR::PlacedObjectController::Selected;
  auto piece = AR::HousePieces::Selected;
  if (!inAr && (selected || piece || placer)) Fail("teardown", "a selection or a placer outside AR mode");
  if (selected && loader) {
    bool listed = false;
    // Matched by object identity, since two placed models may share a name.
    for (const auto& m : loader->Placed) listed = listed || (m && m.Get() == &selected->GameObject());
    if (!listed) Fail("selection", "the selected model is not a placed one");
  }

  // The AR controls' table, once what it depends on held still over a frame.
  auto controls = ar->Controls();
  const ArMode mode = ar->Mode();
  const bool waiting = loader && loader->Pending;
  const bool reticle = placer && placer->HasReticle();
  // Whatever the rows below depend on has to be in this string, or a change during the frame would
  // be reported as a wrong control. The controls' own active flag is in it, so the frame where
  // they appear is not judged.
  std::string inputs = std::to_string(inAr) + ModeName(mode) + std::to_string(waiting) + std::to_string(reticle) +
                       std::to_string(static_cast<bool>(selected)) + std::to_string(static_cast<bool>(piece)) +
                       std::to_string(placed) + std::to_string(controls && controls->GameObject().ActiveSelf());
  std::string shown;
  if (controls && controls->GameObject().ActiveSelf()) {
    auto root = controls->GameObject().Self();
    // A group that is not found counts as hidden, so a renamed one fails wherever it should show.
    auto group = [&](std::string_view name) { return Active(Find(root, name)); };
    const bool houseReal = mode == ArMode::HouseReal, houseMini = mode == ArMode::HouseMini;
    // A selected house piece takes over in every mode: it shows PieceGroup and OK and hides the
    // rooms, remove and size buttons. House-mini with nothing waiting or selected gives "0000110"
    // in row order: just the two size buttons.
    struct Row {
      const char* name;
      bool want;
    } rows[] = {{"PlaceGroup", waiting && !houseReal && reticle},
                {"PieceGroup", piece || (!houseReal && !waiting && selected)},
                {"RoomsGroup", houseReal && !piece},
                {"Button_Retirer", !houseMini && !piece},
                {"Button_Plus petit", houseMini && !piece},
                {"Button_Plus grand", houseMini && !piece},
                {"Button_OK", static_cast<bool>(piece)}};
    for (const Row& r : rows) {
      const bool is = group(r.name);
      // Recorded even when the row is not judged, because the digest below uses it.
      shown += is ? '1' : '0';
      if (inputs == _lastInputs && placer && loader && is != r.want)
        Fail("controls", std::string(r.name) + (is ? " shown" : " hidden") + " in " + ModeName(mode) +
                             " mode, waiting " + std::to_string(waiting) + ", selected " +
                             std::to_string(static_cast<bool>(selected)) + ", piece " +
                             std::to_string(static_cast<bool>(piece)));
    }
  }
  // Must come after the table, which compares with the previous frame's value. It is updated even
  // while the controls are hidden.
  _lastInputs = inputs;

  const bool webVisible = app.WebView() && app.WebView()->Visible();
  // The download line counts only as empty or not; otherwise each new percentage would make a new
  // state. The error text counts only while its panel is up.
  const std::string digest = inputs + "|" + panel + "|" + std::to_string(webVisible) + "|" + shown + "|" +
                             std::to_string(Active(ar->PhotoButton)) + std::to_string(Active(ar->NextButton)) + "|" +
                             hint + "|" + (panel == "ErrorPanel" && ar->ErrorLabel ? ar->ErrorLabel->text : "") +
                             std::to_string(loading.empty());
  // Only the hash is kept, so two situations with the same hash count as one.
  _states.insert(std::hash<std::string>{}(digest));
}

// Stops at the first line that breaks a rule. Lines are searched as text, not parsed, so the
// patterns depend on the trace's exact key order and on its having no spaces around colons.
std::optional<Failure> CheckTrace(const std::vector<std::string>& lines) {
  // The web view counts as shown until the trace says otherwise.
  bool visible = true;
  for (const std::string& line : lines) {
    auto frameAt = line.find("\"frame\":");
    // 8 is the length of the key with its quotes and colon; atoll then stops at the first
    // character that is not a digit. A line without a frame reports 0.
    std::int64_t frame = frameAt == std::string::npos ? 0 : std::atoll(line.c_str() + frameAt + 8);
    // Visibility is updated before the eval test below, so that test sees the latest state up to
    // and including this line.
    if (line.find("\"webview\":{\"visible\":true}") != std::string::npos) visible = true;
    if (line.find("\"webview\":{\"visible\":false}") != std::string::npos) visible = false;
    if (line.find("lunavoArMoved") != std::string::npos && line.find("\"webview\":{\"eval\"") != std::string::npos &&
        !visible)
      return Failure{"arMoved", "lunavoArMoved sent while the web view is hidden", frame};
    if (line.find(",\"java\":") != std::string::npos) return Failure{"java", line.substr(0, 300), frame};
    static const std::string toastHead = ",\"toast\":{\"text\":\"";
    if (auto at = line.find(toastHead); at != std::string::npos) {
      static const std::set<std::string> toasts = {"Impossible d'enregistrer le fichier.", "Impossible d'ouvrir le partage.",
                                                   "Photo enregistrée dans Galerie \u203A Lunavo.",
                                                   "Impossible d'enregistrer la photo."};
      const std::size_t begin = at + toastHead.size();
      // The text runs to the next quote, or to the end of the line if there is none.
      const std::string text = line.substr(begin, line.find('"', begin) - begin);
      if (!toasts.count(text)) return Failure{"texts", "toast \"" + text + "\"", frame};
    }
    // A Java call made to fail may escape the frame work of the back key, which lets it (the
    // engine logs it); any other error that escapes is a fault.
    if (line.find("\"level\":\"error\"") != std::string::npos &&
        (line.find("uncaught error") != std::string::npos || line.find("nobody awaited") != std::string::npos) &&
        line.find("simulated failure (in com.tervane.engine.PlayerActivity.moveTaskToBack)") == std::string::npos)
      return Failure{"uncaught", line.substr(0, 300), frame};
  }
  return std::nullopt;
}

}  // namespace Tervane::Explore
