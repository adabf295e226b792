#pragma once
// The Android UI thread of the emulation: a real second thread that runs posted tasks one at a
// time, in the order they were posted.
//
//   UiThread ui;
//   ui.Post([] { /* runs on the UI thread */ });
//   ui.Drain();   // returns once every task posted so far has run
//
// Lifetime: the destructor runs the tasks still queued, then joins the thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Tervane::Host::Android {

class UiThread {
 public:
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Any thread. The task runs later on the UI thread; it must not throw.
  void Post(std::function<void()> task);
  // Any thread but the UI thread (fails loudly there): waits until the queue is empty and no
  // task is running.
  void Drain();
  bool IsCurrent() const { return std::this_thread::get_id() == _id; }
  std::thread::id Id() const { return _id; }

 private:
  void Loop();

  std::mutex _mutex;
  std::condition_variable _wake;  // a task arrived, or stop
  std::condition_variable _idle;  // the queue ran empty
  std::deque<std::function<void()>> _queue;
  bool _running = false;
  bool _stop = false;
  std::thread::id _id;
  std::thread _thread;  // last: starts after the fields above exist
};

}  // namespace Tervane::Host::Android
