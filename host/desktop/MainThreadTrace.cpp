#include "host/desktop/MainThreadTrace.h"

#include <glib.h>

namespace Tervane::Host {

MainThreadTrace::MainThreadTrace(Trace* forward) : _forward(forward) {}

MainThreadTrace::~MainThreadTrace() {
  std::lock_guard lock(_mutex);
  if (_source) g_source_remove(_source);
  _source = 0;
}

void MainThreadTrace::SetHandler(Handler handler) { _handler = std::move(handler); }

void MainThreadTrace::Emit(std::string_view key, std::string_view json) {
  if (_forward) _forward->Emit(key, json);
  std::lock_guard lock(_mutex);
  _queue.emplace_back(std::string(key), std::string(json));
  // At the default priority: the window's frames (a higher priority than idle work) would
  // otherwise hold the events back for as long as the frames keep the main loop busy.
  if (!_source) _source = g_idle_add_full(G_PRIORITY_DEFAULT, OnIdle, this, nullptr);
}

int MainThreadTrace::OnIdle(void* self) {
  auto& trace = *static_cast<MainThreadTrace*>(self);
  {
    std::lock_guard lock(trace._mutex);
    trace._source = 0;
  }
  trace.DispatchPending();
  return G_SOURCE_REMOVE;
}

void MainThreadTrace::DispatchPending() {
  for (;;) {
    std::pair<std::string, std::string> event;
    {
      std::lock_guard lock(_mutex);
      if (_queue.empty()) return;
      event = std::move(_queue.front());
      _queue.pop_front();
    }
    // A handler may emit in turn; those events follow in this same loop.
    if (_handler) _handler(event.first, event.second);
  }
}

}  // namespace Tervane::Host
