/*
 * Turns download orders into HTTP requests and finished responses into files in device storage. An
 * order placed on the main thread goes straight to Start, while one from another thread waits in a
 * mutex-guarded list until Poll takes it, so requests are made on the main thread. A started
 * download stays in the running list until its request is done, and then Finish writes the body.
 * Failures before and after the fetch both go through Fail, and outcomes are reported as trace
 * events.
 */
#include "host/android/DownloadManagerEmulation.h"

#include <algorithm>

#include "platform/engine.h"

namespace Tervane::Host::Android {

DownloadManagerEmulation::DownloadManagerEmulation(DeviceStorage& storage, Trace& trace, std::thread::id mainThread)
    : _storage(storage), _trace(trace), _mainThread(mainThread) {}

DownloadManagerEmulation::~DownloadManagerEmulation() = default;

std::int64_t DownloadManagerEmulation::Enqueue(DownloadSpec order) {
  JsonObject event;
  event.Add("url", order.url);
  if (order.title) event.Add("title", *order.title);
  if (order.mime) event.Add("mime", *order.mime);
  event.Add("dir", order.dir).Add("subpath", order.subpath);
  _trace.Emit("download", event);
  Download download{0, std::move(order), nullptr};
  {
    // The lock covers numbering and queueing only. Start runs after it is released, so making a
    // request does not hold up other threads that enqueue.
    std::lock_guard lock(_mutex);
    download.id = _nextId++;
    if (std::this_thread::get_id() != _mainThread) {
      _waiting.push_back(std::move(download));
      // Read while the lock is still held, because once it is released Poll may swap the list
      // away.
      return _waiting.back().id;
    }
  }
  // Copied before the download is moved away. The caller gets this number even when Start fails at
  // once.
  std::int64_t id = download.id;
  if (Start(download)) _running.push_back(std::move(download));
  return id;
}

Engine::Result<std::string> DownloadManagerEmulation::Destination(const DownloadSpec& order) const {
  // The destination was checked when it was set; it is checked again here.
  auto clean = DeviceStorage::Clean(order.dir + "/" + order.subpath);
  if (!clean) return Engine::Failure{"", "refused - " + clean.Error().Text()};
  // A name the file system cannot hold fails before a byte is fetched, as a phone's does.
  const std::size_t limit = _storage.NameMax();
  const std::string& path = clean.Value();
  // Measures each path component in bytes: "Pictures/Lunavo/a.jpg" gives 8, 6 and 5. For the last
  // one `find` returns npos, which `min` turns into the path's size, 21; `start` then becomes 22
  // and the loop ends.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = std::min(path.find('/', start), path.size());
    if (end - start > limit)
      return Engine::Failure{"", "file name too long for the storage (" + std::to_string(end - start) +
                                     " bytes, at most " + std::to_string(limit) + "): " + path.substr(start, end - start)};
    start = end + 1;
  }
  return path;
}

bool DownloadManagerEmulation::Start(Download& download) {
  if (auto destination = Destination(download.order); !destination) {
    Fail(download, destination.Error().message);
    return false;
  }
  download.request = Http::CurrentClient().Get(download.order.url);
  return true;
}

void DownloadManagerEmulation::Fail(const Download& download, const std::string& reason) {
  Engine::Log::Warning("DownloadManager: download " + std::to_string(download.id) + " failed - " + reason);
  _trace.Emit("downloadFailed", JsonObject()
                                    .Add("url", download.order.url)
                                    .Add("dir", download.order.dir)
                                    .Add("subpath", download.order.subpath)
                                    .Add("reason", reason));
}

void DownloadManagerEmulation::Poll() {
  if (std::this_thread::get_id() != _mainThread)
    Engine::FailContract("DownloadManagerEmulation::Poll: called off the main thread");
  std::vector<Download> started;
  {
    std::lock_guard lock(_mutex);
    // Taking the whole list in one swap keeps the lock short, and orders that arrive during this
    // Poll wait for the next one.
    started.swap(_waiting);
  }
  for (Download& d : started)
    if (Start(d)) _running.push_back(std::move(d));
  // Finish in enqueue order, so that two downloads of one name are numbered in that order.
  std::vector<Download> still;
  for (Download& d : _running) {
    if (d.request->Done())
      Finish(d);
    else
      still.push_back(std::move(d));
  }
  _running.swap(still);
}

void DownloadManagerEmulation::Finish(Download& download) {
  // A reference into the request that `download` owns, so the request must stay alive until the
  // body has been written.
  const Http::Response& r = download.request->Result();
  if (!r.Ok()) {
    Fail(download, r.Text());
    return;
  }
  auto destination = Destination(download.order);
  if (!destination) {
    Fail(download, destination.Error().message);
    return;
  }
  const std::string& path = destination.Value();
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto written = _storage.WriteUnique(folder, name, NumberStyle::Dash, r.body);
  if (!written) {
    Fail(download, "not stored - " + written.Error().Text());
    return;
  }
  _trace.Emit("file", JsonObject().Add("path", written.Value()).Add("bytes", static_cast<std::int64_t>(r.body.size())));
}

std::size_t DownloadManagerEmulation::Pending() const {
  std::lock_guard lock(_mutex);
  // The lock protects `_waiting`; `_running` relies on the caller being on the main thread.
  return _waiting.size() + _running.size();
}

}  // namespace Tervane::Host::Android
