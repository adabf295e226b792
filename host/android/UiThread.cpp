#include "host/android/UiThread.h"

#include "platform/engine.h"

namespace Tervane::Host::Android {

UiThread::UiThread() : _thread([this] { Loop(); }) {
  // _id is written before any task can read it: tasks are posted only after construction.
  std::lock_guard lock(_mutex);
  _id = _thread.get_id();
}

UiThread::~UiThread() {
  {
    std::lock_guard lock(_mutex);
    _stop = true;
  }
  _wake.notify_all();
  _thread.join();
}

void UiThread::Post(std::function<void()> task) {
  {
    std::lock_guard lock(_mutex);
    _queue.push_back(std::move(task));
  }
  _wake.notify_one();
}

void UiThread::Drain() {
  if (IsCurrent()) Engine::FailContract("UiThread::Drain: called on the UI thread itself, which would wait forever");
  std::unique_lock lock(_mutex);
  _idle.wait(lock, [this] { return _queue.empty() && !_running; });
}

void UiThread::Loop() {
  std::unique_lock lock(_mutex);
  for (;;) {
    _wake.wait(lock, [this] { return _stop || !_queue.empty(); });
    if (_queue.empty()) return;  // stopping, and everything posted has run
    std::function<void()> task = std::move(_queue.front());
    _queue.pop_front();
    _running = true;
    lock.unlock();
    task();
    task = nullptr;  // whatever the task captured is released on this thread
    lock.lock();
    _running = false;
    if (_queue.empty()) _idle.notify_all();
  }
}

}  // namespace Tervane::Host::Android
