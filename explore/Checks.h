#pragma once
// What must hold after every frame of the app, whatever happened before: shown texts are the app's
// own (names filled in), panels, toolbar and AR controls show as the current mode and selection
// say, the web view hides exactly while AR mode runs, placed models and house pieces stay
// finite. And over a whole run's trace: no Java handle leaked or released out of order, no error
// escaped a component or a task, and the page hears "lunavoArMoved" only once it is shown again.
//
//   Explore::FrameChecks checks;
//   options.afterFrame = [&](Host::HeadlessApp& app) { checks.After(app); };
//   ... run ...
//   if (auto failure = checks.First()) report(failure->check, failure->text);
//
// Main thread, inside the run's frame loop.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Tervane::Host {
class HeadlessApp;
}

namespace Tervane::Explore {

struct Failure {
  std::string check;  // which rule: the same rule keeps a shrunk sequence failing "the same way"
  std::string text;
  std::int64_t frame = 0;
};

class FrameChecks {
 public:
  void After(Host::HeadlessApp& app);
  const std::optional<Failure>& First() const { return _first; }
  std::int64_t Frames() const { return _frames; }
  // A digest of each distinct state seen: the mode, panel, selection, shown controls and hint.
  const std::set<std::uint64_t>& States() const { return _states; }

 private:
  void Fail(const std::string& check, const std::string& text);

  std::optional<Failure> _first;
  std::int64_t _frames = 0;
  std::int64_t _frame = 0;
  std::set<std::uint64_t> _states;
  // What the AR controls decide their visibility from, at the end of the frame before: they
  // decide during the frame, so the table is checked only when it did not change over it.
  std::string _lastInputs;
};

// The checks that read the whole trace (one JSON object per line), in order.
std::optional<Failure> CheckTrace(const std::vector<std::string>& lines);

}  // namespace Tervane::Explore
