/*
 * Builds an object's class list, its own class first and then at most one superclass, and gives
 * activities their superclass.
 */
#include "host/android/JavaObjects.h"

#include "platform/java.h"

namespace Tervane::Host::Android {

std::vector<std::string> JavaObject::Lineage() const {
  std::vector<std::string> out{javaClass};
  if (superClass) out.push_back(*superClass);
  return out;
}

ActivityObject::ActivityObject() : JavaObject(std::string(Java::PlayerActivityClass)) {
  superClass = "android.app.Activity";
}

}  // namespace Tervane::Host::Android
