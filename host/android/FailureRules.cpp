/*
 * Keeps a list of counted failure rules and uses up one count of the first rule, in order of
 * adding, that matches a call.
 */
#include "host/android/FailureRules.h"

namespace Tervane::Host::Android {

void FailureRules::Add(std::string call, int times) {
  if (times > 0) _rules.push_back({std::move(call), times});
}

bool FailureRules::Take(const std::vector<std::string>& lineage, std::string_view member) {
  for (auto it = _rules.begin(); it != _rules.end(); ++it) {
    bool match = it->call == member;
    for (const std::string& cls : lineage)
      if (!match && it->call.size() == cls.size() + 1 + member.size() && it->call.starts_with(cls) &&
          it->call[cls.size()] == '.' && it->call.ends_with(member))
        match = true;
    if (!match) continue;
    // Erasing invalidates `it`, so the function returns right after. A rule added with 2 matches
    // twice and is gone.
    if (--it->times == 0) _rules.erase(it);
    return true;
  }
  return false;
}

}  // namespace Tervane::Host::Android
