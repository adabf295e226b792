#pragma once
// The Android emulation: the device side of the Java bridge on this machine. It answers the
// Android classes the app calls, by their Android names, and does what the phone would do: the
// download manager really downloads into the device storage, the media store writes gallery
// files, share sheets, toasts and the task moving to the back are traced, and toasts run on a
// real second thread, the Android UI thread.
//
//   Host::MemoryTrace trace;
//   Android::AndroidEmulation android("/tmp/run/storage", trace);   // on the main thread
//   Java::SetCurrentVm(&android);
//   ... the app runs; each frame, on the main thread, after the HTTP client's Poll:
//   android.Poll();            // finished downloads become files
//   android.DrainUiThread();   // posted toasts have been shown
//   if (android.LiveHandles()) ...;   // the host traces `java` {"leaked": n}
//   Java::SetCurrentVm(nullptr);      // before the emulation goes
//
// It checks the bridge's rules as it goes: every handle (class handles and objects) is tracked
// with its creation order and the thread that owns it, and misuse is listed in Violations().
// It can be told to fail calls (FailNext), which then throw Java::Exception as Android would.
//
// Threads: every Java::Vm call and FailNext, LiveHandles, Violations may come from any thread
// (the UI thread included). Poll belongs to the main thread (the thread that constructed the
// emulation), as does the process's HTTP client. Lifetime: the emulation must stay the current
// Vm while tasks posted to the UI thread run; destroying it runs the tasks still queued, then
// stops the UI thread and aborts the downloads in flight (destroy it before the HTTP client).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/android/DeviceStorage.h"
#include "host/android/DownloadManagerEmulation.h"
#include "host/android/FailureRules.h"
#include "host/android/HandleTable.h"
#include "host/android/JavaCall.h"
#include "host/android/JavaObjects.h"
#include "host/android/MediaStoreEmulation.h"
#include "host/android/UiThread.h"
#include "host/trace/Trace.h"
#include "platform/java.h"

namespace Tervane::Host::Android {

class AndroidEmulation final : public Java::Vm {
 public:
  // Main thread. `storageRoot` is the device storage (created if needed; never the user's home);
  // `trace` receives the device's events and must outlive the emulation.
  AndroidEmulation(std::filesystem::path storageRoot, Trace& trace);
  ~AndroidEmulation() override;
  AndroidEmulation(const AndroidEmulation&) = delete;
  AndroidEmulation& operator=(const AndroidEmulation&) = delete;

  // Java::Vm; any thread.
  Java::HandleId FindClass(std::string_view className) override;
  Java::HandleId New(std::string_view className, std::span<const Java::Arg> args) override;
  Java::Returned Call(Java::HandleId target, std::string_view method, std::span<const Java::Arg> args) override;
  Java::HandleId GetStaticField(Java::HandleId classHandle, std::string_view field) override;
  Java::HandleId NewRef(Java::HandleId handle) override;
  void Release(Java::HandleId handle) noexcept override;

  // Any thread. The next `times` calls that match `call` throw a Java exception instead of
  // running. `call` is a bare member name (a method, "<init>" or a static field, of any class) or
  // "fully.qualified.Class.member".
  void FailNext(std::string call, int times = 1);
  // Any thread. Handles (class handles and objects) not yet released, on every thread.
  std::size_t LiveHandles() const;
  // Any thread. One text per misuse: a handle released out of order (not the youngest live
  // handle of its thread) or on another thread than its owner, a double release, an unknown or
  // released handle used, a toast off the UI thread, an exception escaping a UI-thread task.
  std::vector<std::string> Violations() const;
  // Any thread but the UI thread: waits until every task posted to the UI thread so far has run.
  void DrainUiThread();
  // Main thread, once per frame: drives the downloads (after the HTTP client's own Poll).
  void Poll();

  const std::filesystem::path& StorageRoot() const { return _storage.Root(); }
  std::thread::id MainThreadId() const { return _mainThread; }
  std::thread::id UiThreadId() const { return _ui.Id(); }

 private:
  using Handler = std::function<JavaCall::Result(JavaCall&)>;
  using Lock = std::unique_lock<std::mutex>;

  void RegisterActivity();
  void RegisterUri();
  void RegisterDownloads();
  void RegisterIntents();
  void RegisterMediaStore();
  void RegisterToast();

  // Under the lock: the live object of `handle`; a contract failure (and a violation) for a
  // released or unknown one.
  std::shared_ptr<JavaObject> Resolve(Java::HandleId handle, std::string_view use);
  std::vector<std::shared_ptr<JavaObject>> ResolveArgs(std::span<const Java::Arg> args, std::string_view use);
  // Under the lock: throws the injected failure when a rule matches.
  void InjectFailure(const std::vector<std::string>& lineage, std::string_view member, const std::string& name);
  // Runs a handler, turns its object result into a new handle, then runs its after-work unlocked.
  Java::Returned Invoke(Lock& lock, const Handler& handler, JavaCall& call);
  Java::HandleId NewHandle(const std::shared_ptr<JavaObject>& object);
  // Posts a Runnable to the UI thread: its handles leave the posting thread now and belong to the
  // UI thread once it starts there.
  void PostToUi(std::shared_ptr<Java::Runnable> task);
  void RunOnUi(const std::shared_ptr<Java::Runnable>& task);
  // Toasts are UI-thread work on Android; anywhere else they fail loudly.
  void RequireUiThread(const JavaCall& call);
  std::string ThreadName(std::thread::id id) const;

  Trace& _trace;
  std::thread::id _mainThread;
  DeviceStorage _storage;
  DownloadManagerEmulation _downloads;
  MediaStoreEmulation _media;

  mutable std::mutex _mutex;  // guards everything below, and the fields of every Java object
  HandleTable _handles;
  FailureRules _failures;
  std::map<std::string, Handler, std::less<>> _constructors;                                 // by class
  std::map<std::string, Handler, std::less<>> _statics;                                      // "class.method"
  std::map<std::string, Handler, std::less<>> _methods;                                      // "class.method"
  std::map<std::string, std::function<std::shared_ptr<JavaObject>()>, std::less<>> _fields;  // "class.field"
  std::vector<std::string> _classes;

  std::shared_ptr<ActivityObject> _activity = std::make_shared<ActivityObject>();
  std::shared_ptr<DownloadManagerObject> _downloadManager = std::make_shared<DownloadManagerObject>();
  std::shared_ptr<ContentResolverObject> _resolver = std::make_shared<ContentResolverObject>();

  UiThread _ui;  // last: its tasks use everything above, and its destructor runs them
};

}  // namespace Tervane::Host::Android
