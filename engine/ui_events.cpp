// The event system: handlers, delivery, raycasts, buttons, and the lookup of shown controls.

#include <algorithm>

#include "engine/ui_internal.h"
#include "platform/ui.h"

namespace Tervane::Engine {

namespace {

// The enabled event systems in the order they were enabled. OnEnable and OnDisable maintain the
// list, and Current reads it.
std::vector<Ref<EventSystem>>& Systems() {
  static std::vector<Ref<EventSystem>> systems;
  return systems;
}

// A component takes part in an event by also deriving from the matching handler interface, which
// the cast finds at run time. No registration is needed.
bool Implements(Component* c, PointerEventKind kind) {
  switch (kind) {
    case PointerEventKind::PointerDown: return dynamic_cast<PointerDownHandler*>(c) != nullptr;
    case PointerEventKind::PointerUp: return dynamic_cast<PointerUpHandler*>(c) != nullptr;
    case PointerEventKind::Click: return dynamic_cast<PointerClickHandler*>(c) != nullptr;
    case PointerEventKind::InitializePotentialDrag: return dynamic_cast<InitializePotentialDragHandler*>(c) != nullptr;
    case PointerEventKind::BeginDrag: return dynamic_cast<BeginDragHandler*>(c) != nullptr;
    case PointerEventKind::Drag: return dynamic_cast<DragHandler*>(c) != nullptr;
    case PointerEventKind::EndDrag: return dynamic_cast<EndDragHandler*>(c) != nullptr;
  }
  return false;
}

// Call this only after Implements has returned true for the same component and kind: the cast
// results are used without a null test.
void Deliver(Component* c, PointerEventKind kind, PointerEvent& event) {
  switch (kind) {
    case PointerEventKind::PointerDown: dynamic_cast<PointerDownHandler*>(c)->OnPointerDown(event); break;
    case PointerEventKind::PointerUp: dynamic_cast<PointerUpHandler*>(c)->OnPointerUp(event); break;
    case PointerEventKind::Click: dynamic_cast<PointerClickHandler*>(c)->OnPointerClick(event); break;
    case PointerEventKind::InitializePotentialDrag:
      dynamic_cast<InitializePotentialDragHandler*>(c)->OnInitializePotentialDrag(event);
      break;
    case PointerEventKind::BeginDrag: dynamic_cast<BeginDragHandler*>(c)->OnBeginDrag(event); break;
    case PointerEventKind::Drag: dynamic_cast<DragHandler*>(c)->OnDrag(event); break;
    case PointerEventKind::EndDrag: dynamic_cast<EndDragHandler*>(c)->OnEndDrag(event); break;
  }
}

}  // namespace

const char* KindName(PointerEventKind kind) {
  switch (kind) {
    case PointerEventKind::PointerDown: return "pointer-down";
    case PointerEventKind::PointerUp: return "pointer-up";
    case PointerEventKind::Click: return "click";
    case PointerEventKind::InitializePotentialDrag: return "initialize-potential-drag";
    case PointerEventKind::BeginDrag: return "begin-drag";
    case PointerEventKind::Drag: return "drag";
    case PointerEventKind::EndDrag: return "end-drag";
  }
  return "?";
}

// ---- event system ------------------------------------------------------------------------------

Ref<EventSystem> EventSystem::Current() {
  // The system enabled earliest wins as long as it is active; when it stops being so, the next one
  // in the list takes over without further steps.
  for (auto& s : Systems())
    if (s && s->ActiveAndEnabled()) return s;
  return nullptr;
}

bool EventSystem::PastDragThreshold(glm::vec2 pressPosition, glm::vec2 position) const {
  const glm::vec2 d = position - pressPosition;
  const float t = static_cast<float>(_dragThreshold);
  // Comparing squares saves the square root. Reaching the threshold is enough: with a threshold of
  // 10, a move of (6, 8) gives 100 >= 100 and counts as a drag.
  return glm::dot(d, d) >= t * t;
}

void EventSystem::RaycastAll(const PointerEvent& event, std::vector<UiRaycastResult>& results) const {
  Ui::RaycastAll(event.position, results);
}

void EventSystem::OnEnable() {
  auto& systems = Systems();
  // References to systems that no longer exist are swept out first, so the list does not grow with
  // dead entries.
  std::erase_if(systems, [](const Ref<EventSystem>& s) { return !s; });
  systems.push_back(Self<EventSystem>());
}

void EventSystem::OnDisable() {
  std::erase_if(Systems(), [this](const Ref<EventSystem>& s) { return !s || s.Raw() == this; });
}

// ---- delivery ----------------------------------------------------------------------------------

namespace Ui {

// Disabled components do not count, so an object whose only handler is switched off lets the
// search in HandlerFor go on to its parent.
bool Handles(const Object& object, PointerEventKind kind) {
  for (auto& c : UiDetail::ComponentsOn<Component>(object))
    if (c->ActiveAndEnabled() && Implements(c.Get(), kind)) return true;
  return false;
}

Ref<Object> HandlerFor(Ref<Object> from, PointerEventKind kind) {
  // The search begins with the object itself, so the nearest handler wins. A null start gives
  // null.
  for (Ref<Object> o = from; o; o = o->Parent())
    if (Handles(*o, kind)) return o;
  return nullptr;
}

// Delivers to each matching component on this one object and does not climb to parents. True means
// at least one component received the event.
bool Send(Ref<Object> target, PointerEventKind kind, PointerEvent& event) {
  if (!target) return false;
  bool delivered = false;
  for (auto& c : UiDetail::ComponentsOn<Component>(*target)) {
    // A handler may destroy or disable the ones after it.
    if (!c || !c->ActiveAndEnabled() || !Implements(c.Get(), kind)) continue;
    Deliver(c.Get(), kind, event);
    delivered = true;
  }
  return delivered;
}

// The target is chosen before delivery and returned as found, so the caller learns who got the
// event. A handler may have changed or destroyed that object by then.
Ref<Object> SendUpwards(Ref<Object> from, PointerEventKind kind, PointerEvent& event) {
  auto target = HandlerFor(std::move(from), kind);
  if (target) Send(target, kind, event);
  return target;
}

void RaycastAll(glm::vec2 screenPoint, std::vector<UiRaycastResult>& results) {
  results.clear();
  int depth = 0;
  for (const auto& visit : UiDetail::ShownObjectsInDrawOrder()) {
    // Depth counts every object visited, not just the hits, so values can have gaps. A larger
    // depth means drawn later.
    ++depth;
    auto graphic = visit.object->GetComponent<Graphic>();
    if (!graphic || !graphic->raycastTarget || !graphic->Drawn()) continue;
    if (!graphic->Rectangle()->ContainsScreenPoint(screenPoint)) continue;
    UiRaycastResult hit;
    hit.object = visit.object->Self();
    hit.graphic = graphic;
    hit.canvas = visit.root->Self<Canvas>();
    hit.sortingOrder = visit.root->sortingOrder;
    hit.depth = depth;
    hit.screenPosition = screenPoint;
    results.push_back(std::move(hit));
  }
  // Objects were visited in draw order, from back to front, so turning the list round puts the
  // topmost hit first.
  std::reverse(results.begin(), results.end());
}

std::optional<ShownControl> FindShownControl(std::string_view nameOrLabel) {
  const auto order = UiDetail::ShownObjectsInDrawOrder();
  // Going backwards makes the topmost match win. Name and label are both tried on one object
  // before the next, so a label in front beats a name further back.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Object& object = *it->object;
    Ref<Object> control;
    if (object.Name() == nameOrLabel) {
      control = object.Self();
    } else if (auto label = object.GetComponent<Label>(); label && label->ActiveAndEnabled() && label->text == nameOrLabel) {
      // A caption usually sits below the control it describes, so the nearest object that handles
      // clicks is reported. A label with no such ancestor stands for itself.
      control = HandlerFor(object.Self(), PointerEventKind::Click);
      if (!control) control = object.Self();
    }
    if (!control) continue;
    ShownControl found;
    found.object = control;
    found.screenRect = UiDetail::ScreenRectOf(*control);
    found.center = {found.screenRect.x + found.screenRect.width / 2, found.screenRect.y + found.screenRect.height / 2};
    return found;
  }
  return std::nullopt;
}

}  // namespace Ui

// ---- buttons -----------------------------------------------------------------------------------

Button::ListenerId Button::AddListener(std::function<void()> listener) {
  // Ids count upwards and are not handed out again after a removal, so an old id cannot remove a
  // newer listener.
  const ListenerId id = _nextListener++;
  _listeners.emplace_back(id, std::move(listener));
  return id;
}

bool Button::RemoveListener(ListenerId id) {
  return std::erase_if(_listeners, [id](const auto& l) { return l.first == id; }) > 0;
}

void Button::RemoveAllListeners() { _listeners.clear(); }

void Button::Press() {
  if (!ActiveAndEnabled() || !interactable) return;
  auto self = Self<Button>();
  // Listeners may add or remove others while they run, which would invalidate an iterator over the
  // list. Working from a copy of the ids and looking each one up again skips removed listeners and
  // leaves added ones for the next press.
  std::vector<ListenerId> ids;
  for (auto& l : _listeners) ids.push_back(l.first);
  for (ListenerId id : ids) {
    if (!self) return;  // a listener destroyed the button
    auto it = std::find_if(_listeners.begin(), _listeners.end(), [id](const auto& l) { return l.first == id; });
    if (it == _listeners.end()) continue;
    auto listener = it->second;  // the listener may remove itself while it runs
    if (listener) listener();
  }
}

SelectionState Button::State() const {
  // The order sets the priority: a button that is not interactable shows as disabled even while
  // held down, and a held one shows as pressed even when it is selected.
  if (!interactable) return SelectionState::Disabled;
  if (_pointerDown) return SelectionState::Pressed;
  auto system = EventSystem::Current();
  if (system && system->Selected().Get() == &GameObject()) return SelectionState::Selected;
  return SelectionState::Normal;
}

void Button::OnPointerDown(PointerEvent&) {
  _pointerDown = true;
  // The press is recorded in either case, but only an interactable button takes the selection.
  if (interactable)
    if (auto system = EventSystem::Current()) system->SetSelected(GameObject().Self());
  ApplyState(false);
}

void Button::OnPointerUp(PointerEvent&) {
  _pointerDown = false;
  ApplyState(false);
}

void Button::OnPointerClick(PointerEvent&) { Press(); }

// Ends the pressed look without running any listener, since those run only through Press.
void Button::CancelPress() {
  _pointerDown = false;
  ApplyState(false);
}

void Button::Awake() {
  // A graphic assigned beforehand is kept; the object's own graphic is just the default.
  if (!targetGraphic) targetGraphic = GameObject().GetComponent<Graphic>();
}

// The tint is set with no fade, so the button appears at once in the look of its current state.
void Button::OnEnable() { ApplyState(true); }

void Button::OnDisable() {
  _pointerDown = false;
  // Gives the graphic back its normal tint at once, since Update will not correct it while the
  // button is disabled.
  if (auto graphic = targetGraphic) {
    const Color m = tints.normal;
    const float k = tints.colorMultiplier;
    graphic->CrossFadeTint(Color{m.r * k, m.g * k, m.b * k, m.a * k}, 0);
  }
  // Forces the next ApplyState to send its tint even if it equals the last one remembered, because
  // the graphic was changed above without recording that.
  _applied = false;
}

// The selection, interactable and the tints can change without a call to this button, so the state
// is compared again on each update.
void Button::Update() { ApplyState(false); }

void Button::ApplyState(bool instant) {
  Color tint = tints.normal;
  switch (State()) {
    case SelectionState::Normal: tint = tints.normal; break;
    case SelectionState::Highlighted: tint = tints.highlighted; break;
    case SelectionState::Pressed: tint = tints.pressed; break;
    case SelectionState::Selected: tint = tints.selected; break;
    case SelectionState::Disabled: tint = tints.disabled; break;
  }
  const float k = tints.colorMultiplier;
  // The multiplier also scales alpha: with a multiplier of 2, an alpha of 0.5 becomes 1.
  tint = Color{tint.r * k, tint.g * k, tint.b * k, tint.a * k};
  Graphic* graphic = targetGraphic.Get();
  // Without this test each update would start another fade. The graphic is part of the comparison
  // so that a newly assigned target gets the current tint; the remembered pointer is only
  // compared, never followed.
  if (_applied && graphic == _appliedGraphic && tint == _appliedTint) return;
  if (graphic) graphic->CrossFadeTint(tint, instant ? 0.0f : tints.fadeDuration);
  _applied = true;
  _appliedGraphic = graphic;
  _appliedTint = tint;
}

}  // namespace Tervane::Engine
