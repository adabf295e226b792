#pragma once
// The handle bookkeeping of the Android emulation: which handles are live, which thread owns
// each one, and every misuse (release out of order, double release, unknown handle).
//
//   HandleTable table(namer);
//   Java::HandleId a = table.Add(object, std::this_thread::get_id());
//   Java::HandleId b = table.Add(object, std::this_thread::get_id());
//   table.Release(a, std::this_thread::get_id());   // violation: b, created later, is still live
//
// Order rule: a thread may release only the youngest live handle it owns (ids grow with
// creation). A parked handle (held by a posted task) belongs to no thread until adopted.
// Not thread-safe: AndroidEmulation calls it under its lock.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/android/JavaObjects.h"
#include "platform/java.h"

namespace Tervane::Host::Android {

class HandleTable {
 public:
  // Names a thread in violation texts ("the main thread", "the UI thread").
  using ThreadNamer = std::function<std::string(std::thread::id)>;
  explicit HandleTable(ThreadNamer namer) : _namer(std::move(namer)) {}

  Java::HandleId Add(std::shared_ptr<JavaObject> object, std::thread::id owner);
  // The object of a live handle; null for 0, released and unknown ids.
  std::shared_ptr<JavaObject> Find(Java::HandleId id) const;
  // Why `id` is not live, for contract failures: "released handle #3 (android.net.Uri)" or
  // "unknown handle #99".
  std::string DescribeDead(Java::HandleId id) const;
  void Release(Java::HandleId id, std::thread::id releaser);
  // Takes a live handle out of its thread's order (a task holds it now).
  void Park(Java::HandleId id);
  // Gives a parked handle to `owner`; it joins that thread's order by its creation.
  void Adopt(Java::HandleId id, std::thread::id owner);

  std::size_t Live() const { return _live.size(); }
  void AddViolation(std::string text) { _violations.push_back(std::move(text)); }
  const std::vector<std::string>& Violations() const { return _violations; }

 private:
  struct Entry {
    std::shared_ptr<JavaObject> object;
    std::optional<std::thread::id> owner;  // none while parked
    std::string what;                      // "#3 (android.net.Uri)"
  };
  static std::string Describe(Java::HandleId id, const JavaObject& object);

  ThreadNamer _namer;
  Java::HandleId _next = 1;
  std::map<Java::HandleId, Entry> _live;
  std::map<std::thread::id, std::set<Java::HandleId>> _byThread;
  // What the most recently released handles were, for the violation texts; bounded, so a long run
  // does not grow with every call. An older released id is still known as released: ids only grow.
  static constexpr std::size_t RememberedReleases = 256;
  std::map<Java::HandleId, std::string> _released;
  std::deque<Java::HandleId> _releaseOrder;  // the ids of _released, oldest release first
  std::vector<std::string> _violations;
};

}  // namespace Tervane::Host::Android
