#pragma once
// The images collection of the Android emulation's media store: gallery entries whose files
// live in the device storage at "<relative_path>/<_display_name>".
//
//   MediaStoreEmulation gallery(storage, trace);
//   auto uri = gallery.Insert(MediaStoreEmulation::ImagesUri,
//       {{"_display_name", "p.jpg"}, {"mime_type", "image/jpeg"}, {"relative_path", "Pictures/Lunavo"}});
//   gallery.Store(*gallery.Find(uri.Value()), jpegBytes);   // Pictures/Lunavo/p.jpg
//
// A display name already taken in its folder (by a file or another entry) gets " (1)", " (2)",
// ... before its extension, so no photo is overwritten. Thread-safe.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/android/DeviceStorage.h"
#include "host/trace/Trace.h"
#include "platform/engine.h"

namespace Tervane::Host::Android {

class MediaStoreEmulation {
 public:
  static constexpr std::string_view ImagesUri = "content://media/external/images/media";

  MediaStoreEmulation(DeviceStorage& storage, Trace& trace) : _storage(storage), _trace(trace) {}

  // A new entry of `collection` with these columns; gives its content URI and traces `gallery`.
  // Fails (as Android refuses it) for another collection, a folder outside "Pictures" and
  // "DCIM", a non-image type, or a display name that names no file.
  Engine::Result<std::string> Insert(std::string_view collection, const std::map<std::string, std::string>& values);
  // The entry of a content URI, if it exists.
  std::optional<std::int64_t> Find(std::string_view uri) const;
  // Writes the entry's file (a temporary file, then renamed) and traces `file`.
  Engine::Result<std::string> Store(std::int64_t entry, std::span<const std::uint8_t> bytes);
  // Removes the entry and its file, tracing `galleryDeleted`; false when there is no such entry.
  bool Delete(std::string_view uri);
  std::size_t Entries() const;

 private:
  struct Entry {
    std::string uri;
    std::string path;  // in the storage
    bool written = false;
  };
  bool Taken(const std::string& path) const;

  DeviceStorage& _storage;
  Trace& _trace;
  mutable std::mutex _mutex;
  std::int64_t _nextId = 1;
  std::map<std::int64_t, Entry> _entries;
};

}  // namespace Tervane::Host::Android
