#pragma once
// The desktop app's trace: every event goes on to the window on the GTK main thread, whichever
// thread emitted it (toasts come from the Android UI thread), and at once to an optional
// further trace (a file, a test's record).
//
//   Host::MainThreadTrace trace(&fileTrace);                 // fileTrace may be null
//   trace.SetHandler([&](const std::string& key, const std::string& json) { surfaces.Show(key, json); });
//   Android::AndroidEmulation android(storage, trace);
//
// Threads: Emit from any thread; the handler runs on the GTK main thread from the GLib main loop
// (a source of the default priority, ahead of the window's frames), in the order the events
// were emitted. SetHandler, DispatchPending and the
// destructor belong to the main thread; every thread that emits must have stopped before the
// destructor runs. Events still queued then are dropped.

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "host/trace/Trace.h"

namespace Tervane::Host {

class MainThreadTrace final : public Trace {
 public:
  using Handler = std::function<void(const std::string& key, const std::string& json)>;

  explicit MainThreadTrace(Trace* forward = nullptr);
  ~MainThreadTrace() override;
  MainThreadTrace(const MainThreadTrace&) = delete;
  MainThreadTrace& operator=(const MainThreadTrace&) = delete;

  void SetHandler(Handler handler);
  void Emit(std::string_view key, std::string_view json) override;
  using Trace::Emit;
  // Hands the queued events to the handler now.
  void DispatchPending();

 private:
  static int OnIdle(void* self);

  Trace* _forward;
  Handler _handler;
  std::mutex _mutex;  // guards the two below
  std::deque<std::pair<std::string, std::string>> _queue;
  unsigned _source = 0;
};

}  // namespace Tervane::Host
