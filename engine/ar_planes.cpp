/*
 * Keeps one scene object for each plane the AR device reports and builds a flat mesh from its
 * outline. The manager's Update copies the device's list, drops the alignments nobody asked for
 * and matches the rest by id with the planes it holds. Apply stores new data and raises the
 * plane's revision, which the visualizer compares with the one it last built. Additions, updates
 * and removals go out in one event, before the removed objects are destroyed.
 */
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/ar.h"

namespace Tervane::Ar {

using Engine::Ref;

// ---- plane ---------------------------------------------------------------------------------

glm::vec2 ArPlane::Size() const {
  // The size of the box around the outline, along the plane's own axes: corners (-1, 0), (2, 0)
  // and (2, 3) give (3, 3).
  if (_data.boundary.empty()) return glm::vec2(0.0f);
  glm::vec2 lo = _data.boundary[0], hi = lo;
  for (auto& p : _data.boundary) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return hi - lo;
}

// The revision rises even when the data is equal, so callers compare first to avoid a needless
// mesh rebuild. The pose is set as local: the parent places it in the world.
void ArPlane::Apply(const PlaneData& data) {
  _data = data;
  ++_revision;
  auto& t = GetTransform();
  t.SetLocalPosition(data.pose.position);
  t.SetLocalRotation(data.pose.rotation);
}

// ---- plane manager -------------------------------------------------------------------------

bool ArPlaneManager::Wanted(PlaneAlignment alignment) const {
  // Both horizontal alignments, facing up or down, fall under the one Horizontal flag.
  return alignment == PlaneAlignment::Vertical ? Has(requestedDetectionMode, PlaneDetectionMode::Vertical)
                                               : Has(requestedDetectionMode, PlaneDetectionMode::Horizontal);
}

std::vector<Ref<ArPlane>> ArPlaneManager::Trackables() const {
  std::vector<Ref<ArPlane>> out;
  for (auto& p : _planes)
    if (p) out.push_back(p);
  return out;
}

Ref<ArPlane> ArPlaneManager::GetPlane(std::string_view trackableId) const {
  for (auto& p : _planes)
    if (p && p->TrackableId() == trackableId) return p;
  return nullptr;
}

void ArPlaneManager::Update() {
  DeviceBackend* device = Device();
  if (!device) return;
  std::vector<PlaneData>& reported = _reported;
  device->CopyPlanes(reported);
  // Filtered before matching, so planes of a mode that was switched off count as gone and are
  // removed below.
  std::erase_if(reported, [&](const PlaneData& d) { return !Wanted(d.alignment); });

  // Most frames the device reports the planes kept, in the same order: matched in one pass,
  // with no map and no allocation; only the changed ones are applied.
  const bool same = reported.size() == _planes.size() &&
                    std::equal(_planes.begin(), _planes.end(), reported.begin(),
                               [](const Ref<ArPlane>& plane, const PlaneData& d) { return plane && plane->TrackableId() == d.id; });
  if (same) {
    PlanesChangedArgs args;
    for (std::size_t i = 0; i < reported.size(); ++i)
      if (!(_planes[i]->_data == reported[i])) {
        _planes[i]->Apply(reported[i]);
        args.updated.push_back(_planes[i]);
      }
    if (!args.updated.empty()) trackablesChanged.Raise(args);
    return;
  }

  // Matched by id through hash maps, so a frame stays linear in the number of planes. The first
  // report of an id is the one that counts, as is the first plane made for it.
  std::unordered_map<std::string_view, const PlaneData*> byId;
  byId.reserve(reported.size());
  // The keys are views of the ids in `reported`, which must stay unchanged while the map is in
  // use.
  for (auto& d : reported) byId.try_emplace(d.id, &d);

  PlanesChangedArgs args;
  std::vector<Ref<ArPlane>> kept;
  std::unordered_set<std::string_view> keptIds;
  keptIds.reserve(_planes.size() + reported.size());
  // A plane destroyed elsewhere is not listed as removed; if the device still reports its id, a
  // new object is made for it below and counts as added.
  for (auto& plane : _planes) {
    if (!plane) continue;  // destroyed by someone else
    auto it = byId.find(plane->TrackableId());
    if (it == byId.end()) {
      args.removed.push_back(plane);
      continue;
    }
    if (!(plane->_data == *it->second)) {
      plane->Apply(*it->second);
      args.updated.push_back(plane);
    }
    kept.push_back(plane);
    keptIds.insert(plane->TrackableId());
  }
  Ref<Engine::Object> parent;
  for (auto& d : reported) {
    // The set also grows in this loop, so a repeated id in one report makes a single object.
    if (keptIds.contains(d.id)) continue;
    if (!parent) {
      auto origin = GameObject().GetComponentInParent<ArOrigin>();
      parent = origin ? origin->TrackablesParent() : GameObject().Self();
    }
    auto object = Engine::Object::Create("ArPlane " + d.id, parent);
    auto plane = object->AddComponent<ArPlane>();
    plane->Apply(d);
    kept.push_back(plane);
    keptIds.insert(plane->TrackableId());
    args.added.push_back(plane);
  }
  // Stored before the event is raised, so a handler that calls Trackables or GetPlane finds the
  // new set.
  _planes = std::move(kept);

  if (args.added.empty() && args.updated.empty() && args.removed.empty()) return;
  trackablesChanged.Raise(args);
  // Destroyed after the event, so handlers can still read the planes that are leaving.
  for (auto& plane : args.removed)
    if (plane) Engine::Object::Destroy(plane->GameObject().Self());
}

void ArPlaneManager::OnDestroy() {
  for (auto& plane : _planes)
    if (plane) Engine::Object::Destroy(plane->GameObject().Self());
  _planes.clear();
}

// ---- mesh visualizer -----------------------------------------------------------------------

void ArPlaneMeshVisualizer::OnEnable() { Rebuild(); }

void ArPlaneMeshVisualizer::Update() {
  // Until a build has succeeded `_built` forces another try; after that only a new revision does.
  auto plane = GameObject().GetComponent<ArPlane>();
  if (plane && (!_built || plane->Revision() != _builtRevision)) Rebuild();
}

void ArPlaneMeshVisualizer::Rebuild() {
  auto plane = GameObject().GetComponent<ArPlane>();
  if (!plane) return;
  const auto& boundary = plane->Boundary();
  Engine::MeshData data;
  // With fewer than three corners the mesh is set to empty, which clears an earlier shape.
  if (boundary.size() >= 3) {
    float twiceArea = 0;
    for (std::size_t i = 0; i < boundary.size(); ++i) {
      const glm::vec2& a = boundary[i];
      const glm::vec2& b = boundary[(i + 1) % boundary.size()];
      // Shoelace sum: (0, 0), (1, 0), (1, 1) adds 0 + 1 + 0 = 1, positive, so the corners turn
      // from +x towards +z.
      twiceArea += a.x * b.y - b.x * a.y;
      data.positions.emplace_back(a.x, 0.0f, a.y);
      data.normals.emplace_back(0.0f, 1.0f, 0.0f);
      data.uv.push_back(a);
    }
    // Seen from the normal's side, local +x is to the right and +z up: a fan whose corners turn
    // from +x towards +z (positive area) faces the normal.
    bool counterClockwise = twiceArea >= 0;
    // The fan from corner 0 relies on a convex outline. Four corners give 0,1,2 and 0,2,3, or
    // 0,2,1 and 0,3,2 when they turn the other way.
    for (std::uint32_t i = 1; i + 1 < boundary.size(); ++i) {
      data.indices.push_back(0);
      data.indices.push_back(counterClockwise ? i : i + 1);
      data.indices.push_back(counterClockwise ? i + 1 : i);
    }
  }
  _mesh->SetData(std::move(data));
  _mesh->name = "ArPlane " + plane->TrackableId();
  auto filter = GameObject().GetComponent<Engine::MeshFilter>();
  if (!filter) filter = GameObject().AddComponent<Engine::MeshFilter>();
  filter->mesh = _mesh;
  if (auto renderer = GameObject().GetComponent<Engine::MeshRenderer>())
    renderer->SetEnabled(plane->Tracking() != TrackingState::None);
  _builtRevision = plane->Revision();
  _built = true;
}

}  // namespace Tervane::Ar
