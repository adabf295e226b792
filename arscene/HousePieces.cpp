/*
 * Links layout records to objects in a loaded house and turns touches into moves of those pieces.
 * Attach fills a static registry and puts a component on the house, whose Update passes each frame
 * to the one-finger or the two-finger handler. Both act on the single selection, and the static
 * touch flags carry a gesture from one frame to the next. MovedJson reads the result from the
 * registry, and OnDestroy removes what belonged to the house.
 */
#include "arscene/HousePieces.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "overlay/ArUi.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/text.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {
constexpr std::string_view PiecePrefix = "piece:";
constexpr float PickRayLength = 60.0f;

void CollectPieceObjects(const Ref<Object>& object, std::map<std::string, Ref<Object>, std::less<>>& found) {
  // Depth first, parents before children, so that a later duplicate name replaces an earlier one.
  std::vector<Ref<Object>> stack{object};
  while (!stack.empty()) {
    Ref<Object> o = stack.back();
    stack.pop_back();
    if (!o) continue;
    if (o->Name().starts_with(PiecePrefix)) found[o->Name()] = o;
    auto children = o->Children();
    // Pushed in reverse, so that the first child is popped first and the walk follows the child
    // order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

// A number too large for a float reads as an infinity: such a record would write Infinity or NaN
// into the moves sent to the page. Only the four room bounds are read; numbers past them are not.
bool AllFinite(const ArHousePiece& record) {
  auto finite = [](float v) { return std::isfinite(v); };
  // Capped at the list's own length, so a record with fewer than four bounds can be tested without
  // reading past the end.
  const auto bounds = record.room.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(record.room.size(), 4));
  return finite(record.x) && finite(record.z) && finite(record.rotation) && finite(record.w) &&
         finite(record.d) && std::all_of(record.room.begin(), bounds, finite);
}

bool IsUnder(const Object& object, const Object& ancestor) {
  // Starts at the object itself, so an object counts as lying under itself.
  for (Ref<Object> o = object.Self(); o; o = o->Parent())
    if (o.Get() == &ancestor) return true;
  return false;
}

// Degrees from `from` to `to`, -180..180, positive counter-clockwise with y up.
float SignedAngle(glm::vec2 from, glm::vec2 to) {
  // A vector of almost no length has no direction, so it gives no turn.
  if (glm::dot(from, from) * glm::dot(to, to) < 1e-30f) return 0.0f;
  // From (1, 0) to (0, 1) the cross product is 1 and the dot product 0, which gives 90 degrees;
  // swapped, it gives -90.
  float cross = from.x * to.y - from.y * to.x;
  return glm::degrees(std::atan2(cross, glm::dot(from, to)));
}
}  // namespace

bool HousePieces::Usable(const ArHousePiece& record) {
  return !record.id.empty() && record.room.size() >= 4 && AllFinite(record);
}

int HousePieces::Attach(const Ref<Object>& house, const std::vector<ArHousePiece>& layout) {
  // Runs before the early return, so an empty layout or a null house still leaves the registry
  // empty.
  Clear();
  if (layout.empty() || !house) return 0;

  std::map<std::string, Ref<Object>, std::less<>> named;
  CollectPieceObjects(house, named);

  for (const ArHousePiece& record : layout) {
    if (!Usable(record)) continue;
    auto found = named.find(std::string(PiecePrefix) + record.id);
    // The parent is required because a piece takes its floor plane and its local coordinates from
    // it.
    if (found == named.end() || !found->second || !found->second->Parent()) continue;
    Object& object = *found->second;
    auto piece = object.GetComponent<HousePiece>();
    if (!piece) piece = object.AddComponent<HousePiece>();
    piece->Init(record);
    _pieces.push_back(piece);
  }

  // A second component on the same house would run the static touch handling twice per frame, so
  // one that is already there is kept.
  if (!_pieces.empty() && !house->GetComponent<HousePieces>()) house->AddComponent<HousePieces>();
  return Count();
}

void HousePieces::Clear() {
  _pieces.clear();
  _selected = nullptr;
  _dragging = false;
}

void HousePieces::Select(const Ref<HousePiece>& piece) {
  // Touching the selected piece again leaves its highlight alone.
  if (piece == _selected) return;
  if (_selected) _selected->Highlight(false);
  _selected = piece;
  if (_selected) _selected->Highlight(true);
}

Ref<HousePiece> HousePieces::Under(glm::vec2 screenPoint) {
  if (_pieces.empty()) return nullptr;
  auto camera = Camera::Main();
  if (!camera) return nullptr;
  Ref<HousePiece> nearest;
  float nearestDistance = 0.0f;
  // Looks at all hits along the ray, not just the first, so walls and other objects without a
  // piece component do not hide a piece behind them.
  for (const RaycastHit& hit : Physics::RaycastAll(camera->ScreenPointToRay(screenPoint), PickRayLength)) {
    if (!hit.collider) continue;
    auto piece = hit.collider->GameObject().GetComponent<HousePiece>();
    if (!piece || !piece->ActiveAndEnabled()) continue;
    // The distances are compared here, so the order in which the hits arrive does not matter.
    if (!nearest || hit.distance < nearestDistance) {
      nearest = piece;
      nearestDistance = hit.distance;
    }
  }
  return nearest;
}

std::string HousePieces::Number(float value) { return Text::FormatNumber(value, 3); }

// Quotes and backslashes are among the dropped characters, which is why MovedJson can place the
// result between quotes without escaping it.
std::string HousePieces::SafeId(std::string_view id) {
  std::string out;
  Text::ForEachUtf16Unit(id, [&](char16_t unit, std::string_view character) {
    // A character above U+FFFF comes as two surrogate units, neither a letter: it is dropped.
    if (unit == u'_' || unit == u'-' || Text::IsLetterOrDigit(unit)) out.append(character);
  });
  return out;
}

std::optional<std::string> HousePieces::MovedJson() {
  std::string json = "{\"items\":[";
  bool any = false;
  for (const Ref<HousePiece>& piece : _pieces) {
    // A registered piece may have been destroyed since it was attached; its reference then tests
    // false and is skipped.
    if (!piece || !piece->Moved()) continue;
    if (any) json += ',';
    any = true;
    json += "{\"id\":\"" + SafeId(piece->Id()) + "\",\"x\":" + Number(piece->PlanX()) + ",\"z\":" +
            Number(piece->PlanZ()) + ",\"rotation\":" + Number(piece->Rotation()) + "}";
  }
  if (!any) return std::nullopt;
  return json + "]}";
}

void HousePieces::Update() {
  if (_pieces.empty()) return;
  int count = Input::TouchCount();
  if (count == 1) {
    OneFinger(Input::GetTouch(0));
    return;
  }
  // Any other finger count ends the drag. When one of two fingers lifts, the remaining one does
  // not resume it, because only a new touch sets the flag again.
  _dragging = false;
  // TwoFingers uses the selection without a check of its own, so the test belongs here.
  if (count == 2 && _selected) TwoFingers(Input::GetTouch(0), Input::GetTouch(1));
}

void HousePieces::OneFinger(const Touch& touch) {
  // Breaks the chain of twist vectors: the next two-finger frame finds zero and only records its
  // vector, so the piece does not jump by an angle left from an earlier twist.
  _lastTwist = glm::vec2(0.0f);
  const glm::vec2 p = touch.position;
  switch (touch.phase) {
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      // Deselects only for a touch that began on empty space, never became a twist and ended
      // within the tap distance.
      if (_tapOnEmpty && !_twisted && glm::distance(p, _tapStart) <= TapPixels) Deselect();
      _dragging = false;
      _tapOnEmpty = false;
      return;
    case TouchPhase::Moved: {
      // Once the finger has strayed too far the tap is off for good, even if it returns to its
      // start.
      if (_tapOnEmpty && glm::distance(p, _tapStart) > TapPixels) _tapOnEmpty = false;
      glm::vec2 q;
      // The grab offset keeps the piece from jumping to the finger: held at plan x 2.0 with the
      // finger at 1.7, it is 0.3, so a finger at 2.2 puts the piece at 2.5 before clamping.
      if (_dragging && _selected && _selected->FloorPoint(p, q)) _selected->MoveTo(q.x + _grab.x, q.y + _grab.y);
      return;
    }
    case TouchPhase::Stationary:
      return;
    case TouchPhase::Began: {
      _dragging = false;
      _twisted = false;
      _tapOnEmpty = false;
      // The flags are already reset here, so a touch that starts on the overlay neither drags nor
      // deselects for the rest of its course.
      if (ArUi::IsOverUi(p)) return;
      Ref<HousePiece> piece = Under(p);
      if (!piece) {
        // With nothing selected there is nothing to deselect, so the touch is not tracked as a
        // tap.
        _tapOnEmpty = static_cast<bool>(_selected);
        _tapStart = p;
        return;
      }
      Select(piece);
      glm::vec2 q;
      // Without a floor point under the finger the piece is still selected, but this touch cannot
      // drag it.
      _dragging = piece->FloorPoint(p, q);
      _grab = _dragging ? glm::vec2(piece->PlanX() - q.x, piece->PlanZ() - q.y) : glm::vec2(0.0f);
      return;
    }
  }
}

void HousePieces::TwoFingers(const Touch& first, const Touch& second) {
  if (ArUi::IsOverUi(first.position) || ArUi::IsOverUi(second.position)) return;
  glm::vec2 twist = second.position - first.position;
  // Stays set until a single finger begins a new touch, so lifting the last finger of a twist is
  // not taken for a tap.
  _twisted = true;
  _tapOnEmpty = false;
  // A finger that has just landed makes a vector unrelated to the stored one, so this frame only
  // sets the starting direction.
  bool began = first.phase == TouchPhase::Began || second.phase == TouchPhase::Began;
  // Turns by the change since the stored frame; the length test rejects the zero vector left by a
  // one-finger frame.
  if (!began && glm::dot(_lastTwist, _lastTwist) >= 1e-10f) _selected->TurnBy(SignedAngle(_lastTwist, twist));
  _lastTwist = twist;
}

void HousePieces::OnDestroy() {
  const Object& house = GameObject();
  // Removes only this house's pieces and dead references instead of calling Clear, since the
  // shared registry may already hold the pieces of another house.
  std::erase_if(_pieces, [&](const Ref<HousePiece>& piece) { return !piece || IsUnder(piece->GameObject(), house); });
  // The drag ends together with its selection; a selected piece in another house keeps both.
  if (!_selected || IsUnder(_selected->GameObject(), house)) {
    _selected = nullptr;
    _dragging = false;
  }
}

}  // namespace Tervane::AR
