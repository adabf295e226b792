#pragma once
// The download manager of the Android emulation: it really downloads, over the process's HTTP
// client, into the device storage at "<dir>/<subpath>".
//
//   DownloadManagerEmulation downloads(storage, trace, std::this_thread::get_id());
//   downloads.Enqueue({.url = "https://shop.example/a.jpg", .title = "a.jpg", .mime = "image/jpeg",
//                      .dir = "Pictures", .subpath = "Lunavo/a.jpg"});
//   // each frame, on the main thread, after the HTTP client's own Poll:
//   downloads.Poll();   // a finished download becomes Pictures/Lunavo/a.jpg (or a-1.jpg, ...)
//
// An existing file is never replaced: a taken name gets "-1", "-2", ... before its extension.
// A failed download writes nothing, logs a warning and traces `downloadFailed` ({url, dir,
// subpath, reason}), which the phone's notification (the desktop's download row) shows. A name
// longer than the storage's file system takes fails so before anything is fetched. Lifetime: destroying it aborts the
// downloads in flight; destroy it before the HTTP client.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/android/DeviceStorage.h"
#include "host/trace/Trace.h"
#include "platform/http.h"

namespace Tervane::Host::Android {

struct DownloadSpec {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> mime;
  std::string dir;      // a standard public folder: "Pictures", "Movies", ...
  std::string subpath;  // inside it, "Lunavo/a.jpg"
};

class DownloadManagerEmulation {
 public:
  // `mainThread` is the thread that calls Poll, the only one that may use the HTTP client.
  DownloadManagerEmulation(DeviceStorage& storage, Trace& trace, std::thread::id mainThread);
  ~DownloadManagerEmulation();

  // Any thread. Traces `download` and gives the download's number. The request starts at once
  // on the main thread, otherwise at the next Poll. The destination must be a clean relative
  // path (checked again when the file is written).
  std::int64_t Enqueue(DownloadSpec order);
  // Main thread, once per frame: starts waiting downloads, stores the finished ones (trace
  // `file`), fails the others (trace `downloadFailed`).
  void Poll();
  // Main thread: downloads enqueued and not finished.
  std::size_t Pending() const;

 private:
  struct Download {
    std::int64_t id;
    DownloadSpec order;
    std::unique_ptr<Http::Request> request;  // null until started
  };
  // The clean storage path of the download, or why it cannot be one (a failure's message).
  Engine::Result<std::string> Destination(const DownloadSpec& order) const;
  // False when the download failed at once (nothing is fetched).
  bool Start(Download& download);
  void Finish(Download& download);
  void Fail(const Download& download, const std::string& reason);

  DeviceStorage& _storage;
  Trace& _trace;
  std::thread::id _mainThread;
  mutable std::mutex _mutex;  // guards _nextId and _waiting
  std::int64_t _nextId = 1;
  std::vector<Download> _waiting;  // enqueued off the main thread
  std::vector<Download> _running;  // main thread only
};

}  // namespace Tervane::Host::Android
