#include "host/android/DownloadManagerEmulation.h"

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
    std::lock_guard lock(_mutex);
    download.id = _nextId++;
    if (std::this_thread::get_id() != _mainThread) {
      _waiting.push_back(std::move(download));
      return _waiting.back().id;
    }
  }
  std::int64_t id = download.id;
  Start(download);
  _running.push_back(std::move(download));
  return id;
}

void DownloadManagerEmulation::Start(Download& download) {
  download.request = Http::CurrentClient().Get(download.order.url);
}

void DownloadManagerEmulation::Poll() {
  if (std::this_thread::get_id() != _mainThread)
    Engine::FailContract("DownloadManagerEmulation::Poll: called off the main thread");
  std::vector<Download> started;
  {
    std::lock_guard lock(_mutex);
    started.swap(_waiting);
  }
  for (Download& d : started) {
    Start(d);
    _running.push_back(std::move(d));
  }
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
  const Http::Response& r = download.request->Result();
  if (!r.Ok()) {
    Engine::Log::Warning("DownloadManager: download " + std::to_string(download.id) + " failed - " + r.Text());
    return;
  }
  // The destination was checked when it was set; the storage checks it again here.
  auto clean = DeviceStorage::Clean(download.order.dir + "/" + download.order.subpath);
  if (!clean) {
    Engine::Log::Warning("DownloadManager: download " + std::to_string(download.id) + " refused - " +
                         clean.Error().Text());
    return;
  }
  std::string path = clean.Value();
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto written = _storage.WriteUnique(folder, name, NumberStyle::Dash, r.body);
  if (!written) {
    Engine::Log::Warning("DownloadManager: download " + std::to_string(download.id) + " not stored - " +
                         written.Error().Text());
    return;
  }
  _trace.Emit("file", JsonObject().Add("path", written.Value()).Add("bytes", static_cast<std::int64_t>(r.body.size())));
}

std::size_t DownloadManagerEmulation::Pending() const {
  std::lock_guard lock(_mutex);
  return _waiting.size() + _running.size();
}

}  // namespace Tervane::Host::Android
