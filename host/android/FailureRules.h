#pragma once
// Failures the emulation is told to inject: "the next n calls of this member fail".
//
//   FailureRules rules;
//   rules.Add("insert", 1);                                   // any class
//   rules.Add("android.app.DownloadManager.enqueue", 2);      // that class only
//   rules.Take({"android.content.ContentResolver"}, "insert");  // true once, then false
//
// A bare name matches a method, a constructor ("<init>") or a static field of any class; a
// qualified name "package.Class.member" matches that member of that class (or of a subclass,
// when the object's lineage lists the class). Not thread-safe: AndroidEmulation calls it under
// its lock.

#include <string>
#include <string_view>
#include <vector>

namespace Tervane::Host::Android {

class FailureRules {
 public:
  // times <= 0 adds nothing.
  void Add(std::string call, int times);
  // True when a rule matches the call; the rule then has one failure less.
  bool Take(const std::vector<std::string>& lineage, std::string_view member);
  bool Empty() const { return _rules.empty(); }

 private:
  struct Rule {
    std::string call;
    int times;
  };
  std::vector<Rule> _rules;
};

}  // namespace Tervane::Host::Android
