#pragma once
// A desktop session written as a scenario of `tervane run`, which replays it to the same state:
// what reached the app at each engine frame (the touches the engine saw, the back key, the
// phone's pose as walked, what the page posted or where it went, the links handed to the app),
// the time step of every frame ("frameSeconds"), and the answers to the app's HTTP requests,
// their bytes in files beside the scenario, served back as its routes.
//
//   Host::SessionRecorder recorder("journey.json", {.webUrl = url, .screen = screen, .sim = room});
//   recorder.SetClock(localNow);                           // the local time at the first frame
//   recorder.Frame(frame, dt, input, device.Config().camera);  // each frame, before it runs
//   recorder.EndFrame();                                   // ... and after
//   recorder.Page("message", text, origin);                // between frames, as the app gets it
//   auto file = recorder.Finish("end");                    // the scenario, with a last snapshot
//
// Steps: one list per frame where something happened (the world's and the page's changes first,
// then the frame's own step: "touch", "key" or, for both, "frame"), `{"frames": n}` between.
// The first frame is the runner's start-up frame: its input cannot be replayed and is left out.
// HTTP: a request's route says on which frame after its start the app saw it end ("frames"); an
// answer with a status is served with that status and body, one whose transfer failed after a
// success status is served cut short (it fails there too), a request that failed without one
// is left out (unreachable in the replay, as it was here), one abandoned before its end never
// ends. Each address is served as it answered the first time; only https answers are kept (the
// runner serves nothing else).
//
// Main thread only (the engine's); every call after Finish is ignored.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/sim/SimulatedArDevice.h"
#include "platform/engine.h"
#include "platform/http.h"

namespace Tervane::Host {

class SessionRecorder {
 public:
  struct Start {
    std::string webUrl;
    Engine::ScreenInfo screen;
    std::optional<std::string> launchUrl;
    Engine::LocalDateTime clock;
    SimConfig sim;  // the device, the room and the phone's pose at the start
  };

  SessionRecorder(std::filesystem::path file, Start start);

  void SetClock(const Engine::LocalDateTime& clock) { _start.clock = clock; }

  // Frame `index` (1, 2, ... in order) runs with this time step, this input and the phone there.
  void Frame(std::int64_t index, double seconds, const Engine::FrameInput& input, const SimCamera& camera);
  void EndFrame() { _inFrame = false; }

  // Between frames: the page did this ("message" with its sender's origin, "navigate", "error",
  // "httpError"), or a link reached the running app.
  void Page(std::string_view kind, const std::string& value, const std::string& origin);
  void DeepLink(const std::string& url);

  // The app's HTTP requests (RecordedHttpClient): one started, one ended as the app sees it.
  std::uint64_t RequestStarted(const std::string& url);
  void RequestEnded(std::uint64_t id, const Http::Response& response);
  void RequestAbandoned(std::uint64_t id);

  // The scenario as recorded so far, ending with `{"snapshot": label}`.
  std::string Json(const std::string& label) const;
  // Writes it to the file (DurableFile: through a temporary beside it, flushed; nothing left on
  // failure); later calls do nothing and give the first call's result. Fails (a value) when the
  // file cannot be written, and when an answer's body could not be (the scenario is written all
  // the same, without that route: the replay finds that address unreachable).
  Engine::Result<std::filesystem::path> Finish(const std::string& label);
  bool Finished() const { return _finished; }
  std::int64_t Frames() const { return _frame; }

 private:
  struct Route {
    std::optional<std::string> file;  // relative to the scenario's folder
    long status = 0;
    std::int64_t frames = 1;
    bool neverEnds = false;
    bool cut = false;  // failed after a success status: served cut short
  };
  struct Pending {
    std::string url;
    std::int64_t polls = 0;  // frames whose HTTP poll had run when it started
  };

  void FlushIdle(std::vector<std::string>& steps, std::int64_t& idle) const;
  // The frame on which the app sees what ends now: this one while it runs, else the next.
  std::int64_t SeenFrame() const { return _inFrame ? _frame : _frame + 1; }

  std::filesystem::path _file;
  Start _start;
  bool _finished = false;
  std::optional<Engine::Failure> _finishFailure;  // why the first Finish failed
  std::optional<Engine::Failure> _bodyFailure;    // the first answer whose body was not written
  std::int64_t _frame = 0;
  bool _inFrame = false;
  std::vector<double> _seconds;
  std::vector<std::string> _steps;
  std::vector<std::string> _before;  // steps that go before the next frame
  std::int64_t _idle = 0;            // frames with nothing of their own since the last step
  SimCamera _camera;
  std::uint64_t _nextRequest = 1;
  std::map<std::uint64_t, Pending> _requests;
  std::map<std::string, Route> _routes;
  int _files = 0;
};

}  // namespace Tervane::Host
