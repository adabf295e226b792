/*
 * Emulates the image gallery's insert, write and delete. Insert checks the values, reserves a free
 * path and returns a URI without writing a file; Find turns that URI back into the entry's id,
 * which Store needs to write the bytes. Delete drops the entry and whatever file it wrote. The
 * entries are shared under one mutex, and successful changes are traced.
 */
#include "host/android/MediaStoreEmulation.h"

#include <cctype>
#include <charconv>

namespace Tervane::Host::Android {

namespace {
std::optional<std::string> Column(const std::map<std::string, std::string>& values, const char* key) {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

// The media store makes a display name a file name: no folders and no control characters.
std::string FileNameOf(std::string name) {
  // The cast matters where char is signed: bytes of non-ASCII UTF-8 text would be negative and
  // count as control characters. "a/b.jpg" becomes "a_b.jpg".
  for (char& c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  return name;
}

// Used when no MIME type is given: "photo.JPG" yields "image/jpeg", while a name without a dot or
// with another extension yields nothing and makes Insert fail.
std::optional<std::string> ImageTypeOf(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png" || ext == "webp" || ext == "gif") return "image/" + ext;
  return std::nullopt;
}
}  // namespace

// Looks at the entries as well as the storage, because an inserted image holds its path before any
// file exists. The caller must hold the mutex.
bool MediaStoreEmulation::Taken(const std::string& path) const {
  if (_storage.Exists(path)) return true;
  for (auto& [id, e] : _entries)
    if (e.path == path) return true;
  return false;
}

Engine::Result<std::string> MediaStoreEmulation::Insert(std::string_view collection,
                                                        const std::map<std::string, std::string>& values) {
  if (collection != ImagesUri) return Engine::Failure{"insert", "Unknown URL " + std::string(collection)};
  auto given = Column(values, "_display_name");
  if (!given) return Engine::Failure{"insert", "no _display_name for the new image"};
  std::string name = FileNameOf(*given);
  if (name.empty() || name == "." || name == "..")
    return Engine::Failure{"insert", "invalid display name '" + name + "'"};

  auto folder = DeviceStorage::Clean(Column(values, "relative_path").value_or("Pictures"));
  if (!folder) return Engine::Failure{"insert", "invalid relative_path - " + folder.Error().Text()};
  // Without a slash `find` returns npos and `substr` keeps the whole text, so "Pictures" and
  // "Pictures/Lunavo" both give "Pictures".
  std::string top = folder.Value().substr(0, folder.Value().find('/'));
  if (top != "Pictures" && top != "DCIM")
    return Engine::Failure{"insert", "Primary directory " + top + " not allowed for " + std::string(ImagesUri) +
                                         "; allowed directories are [DCIM, Pictures]"};

  auto mime = Column(values, "mime_type");
  if (!mime) mime = ImageTypeOf(name);
  if (!mime || !mime->starts_with("image/"))
    return Engine::Failure{"insert", "MIME type " + mime.value_or("(none)") + " cannot be inserted into " +
                                         std::string(ImagesUri) + "; expected MIME type under image/*"};

  // Held from the name search until the entry is added; otherwise two threads inserting the same
  // name could both find one path free.
  std::lock_guard lock(_mutex);
  std::string finalName;
  for (int n = 0;; ++n) {
    finalName = DeviceStorage::Numbered(name, n, NumberStyle::Parenthesis);
    if (!Taken(folder.Value() + "/" + finalName)) break;
  }
  std::int64_t id = _nextId++;
  std::string uri = std::string(ImagesUri) + "/" + std::to_string(id);
  _entries.emplace(id, Entry{uri, folder.Value() + "/" + finalName});
  _trace.Emit("gallery", JsonObject()
                             .Add("displayName", finalName)
                             .Add("relativePath", folder.Value())
                             .Add("mime", *mime)
                             .Add("uri", uri));
  return uri;
}

std::optional<std::int64_t> MediaStoreEmulation::Find(std::string_view uri) const {
  std::string prefix = std::string(ImagesUri) + "/";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view digits = uri.substr(prefix.size());
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The whole rest must be a number: "12x" stops early, and empty or overflowing digits set an
  // error.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  std::lock_guard lock(_mutex);
  if (!_entries.contains(id)) return std::nullopt;
  return id;
}

Engine::Result<std::string> MediaStoreEmulation::Store(std::int64_t entry, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(_mutex);
  auto it = _entries.find(entry);
  if (it == _entries.end()) return Engine::Failure{"store", "the gallery entry was deleted"};
  // The entry's own file may be rewritten; any other file of that name is never replaced.
  auto written = _storage.Write(it->second.path, bytes, it->second.written);
  if (!written) return written.Error();
  // Set only after a successful write, so a failed first attempt does not give the entry the right
  // to replace a file.
  it->second.written = true;
  _trace.Emit("file", JsonObject().Add("path", it->second.path).Add("bytes", static_cast<std::int64_t>(bytes.size())));
  return it->second.path;
}

bool MediaStoreEmulation::Delete(std::string_view uri) {
  // Find takes the mutex itself, so it runs before the lock here. Another thread may delete the
  // entry in between, hence the second lookup.
  auto id = Find(uri);
  std::lock_guard lock(_mutex);
  if (!id) return false;
  auto it = _entries.find(*id);
  if (it == _entries.end()) return false;
  // An entry that was never written has no file of its own, so nothing at its path is removed.
  if (it->second.written) _storage.Remove(it->second.path);
  _trace.Emit("galleryDeleted", JsonObject().Add("uri", it->second.uri).Add("path", it->second.path));
  _entries.erase(it);
  return true;
}

std::size_t MediaStoreEmulation::Entries() const {
  std::lock_guard lock(_mutex);
  return _entries.size();
}

}  // namespace Tervane::Host::Android
