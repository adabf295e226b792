#pragma once
// A failed property in a fuzz target: print what was seen and abort, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Tervane::Fuzz {

inline void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace Tervane::Fuzz
