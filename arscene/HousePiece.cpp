/*
 * Translates between two descriptions of a furniture piece: the plan record it came from and the
 * local pose the model was drawn with. Init stores both and works out the axis signs that link
 * them. Moves and turns change only the plan values, clamp them to the room and let Apply write
 * the transform, while FloorPoint runs the same mapping backwards for a finger on the screen.
 * Since the pose is computed from the drawn one each time, rounding does not pile up in the
 * transform.
 */
#include "arscene/HousePiece.h"

#include <cmath>
#include <limits>
#include <memory>

#include "arlink/GlbRuntimeLoader.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {
constexpr float SignMargin = 0.001f;        // plan units: below this the drawn position cannot tell
constexpr float MinColliderSize = 0.1f;
constexpr float MaxFloorDistance = 60.0f;   // metres along the camera ray
constexpr float MovedDistance = 0.005f;     // plan units
constexpr float MovedDegrees = 0.5f;
constexpr float MarkMargin = 0.12f;         // 6 cm on every side of the footprint
constexpr float MarkLift = 0.01f;           // above the house floor
const Color MarkColor{0.85f, 0.45f, 0.12f, 0.45f};
const glm::vec3 Up{0.0f, 1.0f, 0.0f};

// A comparison with zero that only very small products pass (a few times the smallest float).
bool ApproximatelyZero(float v) { return std::abs(v) < 8.0f * std::numeric_limits<float>::denorm_min(); }

// Id and Name return references, so the empty case needs a string that outlives the call.
const std::string& Empty() {
  static const std::string empty;
  return empty;
}
}  // namespace

// The transform is read as the drawn pose, so the object has to stand where the record describes
// it when this runs.
void HousePiece::Init(const ArHousePiece& data) {
  _data = data;
  Transform& t = GetTransform();
  _basePosition = t.LocalPosition();
  _baseRotation = t.LocalRotation();

  const glm::vec3& b = _basePosition;
  // Compares the drawn x with plan x and with its negative. Drawn at -2 for plan 2, the distances
  // are 4 and 0, so the sign is -1. Near zero both distances agree within the margin and the sign
  // falls back to -1 for x and, in the next line, to 1 for z.
  _signX = std::abs(b.x - data.x) < std::abs(b.x + data.x) - SignMargin ? 1.0f : -1.0f;
  _signZ = std::abs(b.z + data.z) < std::abs(b.z - data.z) - SignMargin ? -1.0f : 1.0f;

  _planX = data.x;
  _planZ = data.z;
  _rotation = Normalize(data.rotation);

  auto collider = GameObject().GetComponent<BoxCollider>();
  if (!collider) collider = GameObject().AddComponent<BoxCollider>();
  Bounds bounds = GlbRuntimeLoader::LocalBounds(GameObject());
  collider->center = bounds.center;
  // The minimum keeps a thin or flat piece thick enough to be hit by a touch ray.
  collider->size = glm::max(bounds.extents * 2.0f, glm::vec3(MinColliderSize));
}

float HousePiece::Normalize(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  // The remainder keeps the sign of its input, so -30 becomes 330. A tiny negative value can round
  // up to 360 itself.
  return d < 0.0f ? d + 360.0f : d;
}

float HousePiece::TurnFromDrawn() const {
  // Both within 0..360 before they are subtracted: a huge drawn turn loses no precision.
  float drawn = _data ? Normalize(_data->rotation) : 0.0f;
  // Takes the short way round: drawn at 350 and now at 10, the difference -340 becomes 20; drawn
  // at 10 and now at 350, it is 340 and becomes -20.
  float delta = Normalize(_rotation - drawn);
  return delta > 180.0f ? delta - 360.0f : delta;
}

void HousePiece::Apply() {
  if (!_data) return;
  Transform& t = GetTransform();
  // Only the offset from the record is applied, with its axis sign: drawn at x = -2 for plan 2, a
  // move to plan 2.5 gives -2.5. The height stays as drawn.
  t.SetLocalPosition({_basePosition.x + _signX * (_planX - _data->x), _basePosition.y,
                      _basePosition.z + _signZ * (_planZ - _data->z)});
  // Mirroring one axis reverses the sense of a turn and mirroring both restores it, hence the
  // product of the signs. Multiplying from the left turns the piece about the parent's y axis,
  // however the piece itself was drawn.
  t.SetLocalRotation(AngleAxis(_signX * _signZ * TurnFromDrawn(), Up) * _baseRotation);
}

float HousePiece::ClampAxis(float v, float lo, float hi, float half) {
  // Without this case the two limits below would cross and the piece would jump to one wall.
  if (hi - lo <= 2.0f * half) return (lo + hi) / 2.0f;
  if (v < lo + half) return lo + half;
  if (v > hi - half) return hi - half;
  return v;
}

glm::vec2 HousePiece::Clamp(float x, float z) const {
  if (!_data || _data->room.size() < 4) return {x, z};
  const ArHousePiece& d = *_data;
  float r = glm::radians(_rotation);
  float c = std::abs(std::cos(r));
  float s = std::abs(std::sin(r));
  // Half the size of the upright box around the turned footprint. A piece 2 wide and 1 deep has
  // half sizes 1 and 0.5; turned by 90 degrees they swap, so in a room from 0 to 4 its x may run
  // from 0.5 to 3.5.
  float hx = (d.w * c + d.d * s) / 2.0f;
  float hz = (d.w * s + d.d * c) / 2.0f;
  // The room is stored as low x, low z, high x, high z.
  return {ClampAxis(x, d.room[0], d.room[2], hx), ClampAxis(z, d.room[1], d.room[3], hz)};
}

void HousePiece::MoveTo(float x, float z) {
  glm::vec2 p = Clamp(x, z);
  _planX = p.x;
  _planZ = p.y;
  Apply();
}

void HousePiece::TurnBy(float degrees) {
  _rotation = Normalize(_rotation + degrees);
  // Clamped after the turn because the footprint has changed. A piece pushed off a wall this way
  // stays there when it is turned back, since the plan position is overwritten.
  glm::vec2 p = Clamp(_planX, _planZ);
  _planX = p.x;
  _planZ = p.y;
  Apply();
}

bool HousePiece::Moved() const {
  if (!_data) return false;
  return std::abs(_planX - _data->x) > MovedDistance || std::abs(_planZ - _data->z) > MovedDistance ||
         std::abs(TurnFromDrawn()) > MovedDegrees;
}

bool HousePiece::FloorPoint(glm::vec2 screenPoint, glm::vec2& plan) const {
  plan = glm::vec2(0.0f);
  auto camera = Camera::Main();
  Ref<Object> parent = GameObject().Parent();
  if (!camera || !parent) return false;

  const Transform& floor = parent->GetTransform();
  glm::vec3 point = floor.Position();
  glm::vec3 normal = floor.Up();
  float length = glm::length(normal);
  // A degenerate up vector becomes zero, which makes the facing value zero and ends in the
  // parallel case below.
  normal = length > 0.00001f ? normal / length : glm::vec3(0.0f);

  Ray ray = camera->ScreenPointToRay(screenPoint);
  float facing = glm::dot(ray.direction, normal);
  if (ApproximatelyZero(facing)) return false;
  // Ray and plane intersection: from 1.5 above the floor with a facing of -0.5, t is -1.5 / -0.5 =
  // 3. A negative t lies behind the ray's origin.
  float t = (glm::dot(normal, point) - glm::dot(normal, ray.origin)) / facing;
  if (t <= 0.0f || t > MaxFloorDistance) return false;

  glm::vec3 h = floor.InverseTransformPoint(ray.origin + ray.direction * t);
  float x = _data ? _data->x : 0.0f;
  float z = _data ? _data->z : 0.0f;
  // The inverse of the mapping in Apply; a sign of 1 or -1 is its own inverse, so it multiplies
  // here too.
  plan = {x + _signX * (h.x - _basePosition.x), z + _signZ * (h.z - _basePosition.z)};
  return true;
}

void HousePiece::Highlight(bool on) {
  // Hiding a highlight that was never shown builds nothing.
  if (on && !_mark) {
    auto quad = Primitives::CreateQuad();
    quad->SetName("Selection");
    Object::Destroy(quad->GetComponent<BoxCollider>());
    quad->SetParent(GameObject().Self(), false);
    Transform& t = quad->GetTransform();
    // The quad is a child of the piece, so the piece's height is subtracted to bring it down to
    // the floor: at height 0.4 the offset is -0.39. This counts on an upright, unscaled piece.
    t.SetLocalPosition({0.0f, MarkLift - GetTransform().LocalPosition().y, 0.0f});
    t.SetLocalRotation(Euler(90.0f, 0.0f, 0.0f));
    float w = _data ? _data->w : 0.0f;
    float d = _data ? _data->d : 0.0f;
    t.SetLocalScale({w + MarkMargin, d + MarkMargin, 1.0f});

    auto shader = Shader::Find(Shader::SpriteDefault);
    if (!shader) shader = Shader::Find(Shader::UiDefault);
    auto material = std::make_shared<Material>(shader);
    material->name = "Selection";
    material->color = MarkColor;
    auto renderer = quad->GetComponent<MeshRenderer>();
    renderer->sharedMaterial = material;
    renderer->castShadows = false;
    renderer->receiveShadows = false;
    _mark = quad;
  }
  if (_mark) _mark->SetActive(on);
}

const std::string& HousePiece::Id() const { return _data ? _data->id : Empty(); }
const std::string& HousePiece::Name() const { return _data ? _data->name : Empty(); }

}  // namespace Tervane::AR
