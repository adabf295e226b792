/*
 * Tracks each live handle in two places: a map from id to entry, and per thread an ordered set of
 * the ids it owns. Add and Adopt put an id into a thread's set, Park and Release take it out, and
 * the largest id in a set is that thread's youngest handle. Misuse in Release is recorded as a
 * violation text, not thrown.
 */
#include "host/android/HandleTable.h"

namespace Tervane::Host::Android {

std::string HandleTable::Describe(Java::HandleId id, const JavaObject& object) {
  std::string what = "#" + std::to_string(id) + " (";
  if (auto* c = dynamic_cast<const ClassObject*>(&object))
    what += "class " + c->name;
  else
    what += object.javaClass;
  return what + ")";
}

Java::HandleId HandleTable::Add(std::shared_ptr<JavaObject> object, std::thread::id owner) {
  Java::HandleId id = _next++;
  // The description is built before the object is moved into the entry, and kept so that it
  // outlives the object in violation texts.
  std::string what = Describe(id, *object);
  _live.emplace(id, Entry{std::move(object), owner, std::move(what)});
  _byThread[owner].insert(id);
  return id;
}

std::shared_ptr<JavaObject> HandleTable::Find(Java::HandleId id) const {
  auto it = _live.find(id);
  return it == _live.end() ? nullptr : it->second.object;
}

std::string HandleTable::DescribeDead(Java::HandleId id) const {
  if (auto it = _released.find(id); it != _released.end()) return "released handle " + it->second;
  // Ids are handed out from 1 upwards without reuse, so one below `_next` that is not live must
  // have been released, even if its description has been forgotten.
  if (id > 0 && id < _next && !_live.count(id)) return "released handle #" + std::to_string(id);
  return "unknown handle #" + std::to_string(id);
}

void HandleTable::Release(Java::HandleId id, std::thread::id releaser) {
  auto it = _live.find(id);
  if (it == _live.end()) {
    if (auto r = _released.find(id); r != _released.end())
      AddViolation("double release of handle " + r->second + " on " + _namer(releaser));
    else if (id > 0 && id < _next)
      AddViolation("double release of handle #" + std::to_string(id) + " on " + _namer(releaser));
    else
      AddViolation("release of unknown handle #" + std::to_string(id) + " on " + _namer(releaser));
    return;
  }
  Entry& entry = it->second;
  if (entry.owner) {
    std::set<Java::HandleId>& own = _byThread[*entry.owner];
    if (*entry.owner != releaser) {
      // A violation does not stop the release. With handles 1 and 2 live on one thread, releasing
      // 1 records that 2 is younger, then removes 1; releasing 2 afterwards is in order.
      AddViolation("handle " + entry.what + " of " + _namer(*entry.owner) + " released on " + _namer(releaser));
    } else if (*own.rbegin() != id) {
      AddViolation("handle " + entry.what + " released on " + _namer(releaser) + " before the younger handle " +
                   _live.at(*own.rbegin()).what);
    }
    own.erase(id);
    if (own.empty()) _byThread.erase(*entry.owner);
  }
  _released.emplace(id, std::move(entry.what));
  _releaseOrder.push_back(id);
  // The 257th remembered release drops the oldest, keeping the map and the queue in step.
  if (_releaseOrder.size() > RememberedReleases) {
    _released.erase(_releaseOrder.front());
    _releaseOrder.pop_front();
  }
  _live.erase(it);
}

void HandleTable::Park(Java::HandleId id) {
  auto it = _live.find(id);
  // A handle that is dead or already parked is left as it is.
  if (it == _live.end() || !it->second.owner) return;
  auto own = _byThread.find(*it->second.owner);
  own->second.erase(id);
  if (own->second.empty()) _byThread.erase(own);
  it->second.owner.reset();
}

void HandleTable::Adopt(Java::HandleId id, std::thread::id owner) {
  auto it = _live.find(id);
  if (it == _live.end() || it->second.owner) return;
  it->second.owner = owner;
  _byThread[owner].insert(id);
}

}  // namespace Tervane::Host::Android
