#pragma once
// The explorer's vocabulary: random, seeded sequences of what a user, the page, another app, the
// phone and the network can do, each action written as the scenario steps that `tervane run`
// replays.
//
//   Explore::Sequence s = Explore::Generate(seed, 200);
//   std::string json = Explore::ScenarioJson(s, s.actions);   // a whole scenario file

#include <cstdint>
#include <string>
#include <vector>

namespace Tervane::Explore {

// One thing that happens, as the scenario steps that make it happen (a JSON list's items, no
// brackets), and a short label for reports.
struct Action {
  std::string label;
  std::string steps;
};

// The world a sequence runs in and what happens in it.
struct Sequence {
  std::uint64_t seed = 0;
  std::string header;  // the scenario's keys before "steps", ending with a comma
  std::vector<Action> actions;
};

// Where the model files are read from (examples/models of the source tree).
void SetModelFolder(std::string folder);

Sequence Generate(std::uint64_t seed, int actions);
// The scenario file: the sequence's world, a start-up step, then these actions' steps.
std::string ScenarioJson(const Sequence& sequence, const std::vector<Action>& actions);

// The names a link of the explorer can give a model or a piece, for the checks of shown texts.
const std::vector<std::string>& KnownNames();

}  // namespace Tervane::Explore
