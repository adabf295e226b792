/*
 * Writes files into one folder tree so that each appears under its final name in one step. The
 * constructor fixes the canonical root and clears leftovers of dead writers. WriteUnique and Write
 * both check their paths, take the lock, have Folder create and resolve the target folder, and
 * hand the bytes to Place, which reports done, taken or failed. WriteUnique answers a taken name
 * by trying the next number, while Write reports it as a failure. Place and Folder take no lock
 * themselves, so they must be called with it held.
 */
#include "host/android/DeviceStorage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/files/DurableFile.h"

namespace Tervane::Host::Android {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TempPrefix = ".tervane-";
constexpr std::string_view TempSuffix = ".part";

// The writer's tag in a temporary file's name (".tervane-<tag>-<n>.part"), or empty.
std::string_view TempWriter(std::string_view name) {
  // For ".tervane-ab-12-3.part" the text between prefix and suffix is "ab-12-3"; the last dash
  // splits it into the tag "ab-12" and the number "3", so a tag may itself hold dashes. No end of
  // the prefix is also a start of the suffix, so the two cannot overlap in a match and the length
  // below cannot wrap.
  if (!name.starts_with(TempPrefix) || !name.ends_with(TempSuffix)) return {};
  name = name.substr(TempPrefix.size(), name.size() - TempPrefix.size() - TempSuffix.size());
  std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return {};
  for (char c : name.substr(dash + 1))
    if (c < '0' || c > '9') return {};
  return name.substr(0, dash);
}

// A process killed while it wrote (the app, or the phone switched off) leaves its temporary file
// behind; it is never renamed, so it is removed at the next start. Files of a writer that may
// still run are left alone.
void RemoveAbandonedTemps(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are neither followed nor removed, so the scan stays in the storage tree.
    if (it->is_symlink(ec)) {
      it.disable_recursion_pending();
      continue;
    }
    // A named string, because the writer's tag is a view into it.
    const std::string name = it->path().filename().string();
    std::string_view writer = TempWriter(name);
    if (writer.empty() || !it->is_regular_file(ec)) continue;
    // An error here does not end the scan: the increment that follows sets ec afresh.
    if (!DurableFile::WriterMayRun(writer)) fs::remove(it->path(), ec);
  }
}

bool Inside(const fs::path& path, const fs::path& root) {
  // Compares whole path segments, so "/run/storage2" is not inside "/run/storage", as a plain text
  // prefix would claim. The root itself counts as inside. Both paths must be canonical, since ".."
  // and links are not resolved here.
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// The storage never trusts its callers with paths: they are checked again where files are made.
bool IsClean(const std::string& path) {
  // Clean must give the path back unchanged: "a//b" is refused here because it cleans to "a/b".
  auto clean = DeviceStorage::Clean(path);
  return clean && clean.Value() == path;
}

// Reads errno, so call it right after the failing call, before another one can change it.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A single write may take only part of the bytes, so it goes on from where the last one stopped
// and repeats a call interrupted by a signal. Empty input succeeds without a write, which lets
// empty files be made.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

DeviceStorage::DeviceStorage(fs::path root) {
  if (root.empty()) Engine::FailContract("DeviceStorage: no storage folder was given");
  std::error_code ec;
  fs::create_directories(root, ec);
  // Folder compares resolved paths with this one, so the root must have its links resolved too.
  _root = fs::canonical(root, ec);
  if (ec) Engine::FailContract("DeviceStorage: cannot use storage folder '" + root.string() + "': " + ec.message());
  // Only the home folder itself is refused; a folder below it is accepted. Without a usable HOME
  // the check is skipped.
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::error_code homeError;
    fs::path homePath = fs::canonical(home, homeError);
    if (!homeError && homePath == _root)
      Engine::FailContract("DeviceStorage: the storage folder must not be the user's home (" + _root.string() + ")");
  }
  // When the system gives no limit, the default from the header stays.
  if (long max = ::pathconf(_root.c_str(), _PC_NAME_MAX); max > 0) _nameMax = static_cast<std::size_t>(max);
  RemoveAbandonedTemps(_root);
}

Engine::Result<std::string> DeviceStorage::Clean(std::string_view path) {
  auto fail = [&](const std::string& why) { return Engine::Failure{"storage path '" + std::string(path) + "'", why}; };
  if (path.empty()) return fail("empty");
  if (path.front() == '/') return fail("absolute paths leave the storage");
  std::string out;
  std::size_t start = 0;
  // The bound includes path.size() so that a trailing slash ends in one empty segment, which is
  // skipped: "a//./b/" gives "a/b".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return fail("'..' leaves the storage");
    // The cast keeps UTF-8 bytes from 0x80 up, which may be negative as plain char, from passing
    // for control characters.
    for (char c : segment)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return fail("control characters");
    if (!out.empty()) out.push_back('/');
    out.append(segment);
  }
  if (out.empty()) return fail("names no file or folder");
  return out;
}

std::string DeviceStorage::Numbered(std::string_view name, int n, NumberStyle style) {
  if (n == 0) return std::string(name);
  // With n = 2, "sofa.jpg" becomes "sofa-2.jpg" or "sofa (2).jpg". Only the last dot counts, so
  // "a.tar.gz" gives "a.tar-2.gz"; a name with no dot, or only a leading one, gets the number at
  // its end.
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string number = style == NumberStyle::Dash ? "-" + std::to_string(n) : " (" + std::to_string(n) + ")";
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

bool DeviceStorage::Exists(const std::string& cleanPath) const {
  std::error_code ec;
  // Looks at the link itself, so a dangling link still counts as taking its name.
  return fs::exists(fs::symlink_status(_root / cleanPath, ec));
}

Engine::Result<fs::path> DeviceStorage::Folder(const std::string& cleanDir) {
  fs::path folder = cleanDir.empty() ? _root : _root / cleanDir;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Engine::Failure{cleanDir, "cannot create the folder: " + ec.message()};
  // Resolved only after creation, because canonical needs a path that exists.
  fs::path real = fs::canonical(folder, ec);
  if (ec) return Engine::Failure{cleanDir, ec.message()};
  // A link inside the storage may point elsewhere; the files must stay on the device.
  if (!Inside(real, _root)) return Engine::Failure{cleanDir, "the folder leads outside the storage"};
  return real;
}

DeviceStorage::Placed DeviceStorage::Place(const fs::path& target, std::span<const std::uint8_t> bytes, bool replace,
                                           std::string& error) {
  // In the target's own folder, so that link and rename stay within one file system.
  fs::path temp = target.parent_path() / DurableFile::TempName(TempPrefix, TempSuffix);
  // O_EXCL makes the open fail rather than write into a file that already has this name.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = ErrnoText("cannot create a temporary file");
    return Placed::Failed;
  }
  bool written = WriteAll(fd, bytes);
  if (!written) error = ErrnoText("cannot write");
  // On the disk before it takes its name: a power cut then leaves the whole file or none.
  if (written)
    if (auto synced = DurableFile::SyncFile(fd, temp); !synced) {
      written = false;
      error = synced.Error().message;
    }
  // Closed on every path, so the descriptor never leaks. Close can report a late write error,
  // which counts as a failure unless an earlier error is already recorded.
  if (::close(fd) != 0 && written) {
    written = false;
    error = ErrnoText("cannot write");
  }
  // Stays Done when link succeeds; the file then has two names until the unlink below drops the
  // temporary one.
  Placed placed = Placed::Done;
  if (!written) {
    placed = Placed::Failed;
  } else if (replace) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      error = ErrnoText("cannot rename");
      placed = Placed::Failed;
    }
  } else if (::link(temp.c_str(), target.c_str()) != 0) {
    // link never replaces; where the file system has no hard links, the lock keeps the check
    // and the rename together.
    if (errno == EEXIST) {
      placed = Placed::Taken;
    } else if (std::error_code ec; fs::exists(fs::symlink_status(target, ec))) {
      placed = Placed::Taken;
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
      error = ErrnoText("cannot rename");
      placed = Placed::Failed;
    }
  }
  ::unlink(temp.c_str());  // no-op after a rename
  // The new name, and the temporary's removal, on the disk too.
  if (placed == Placed::Done)
    if (auto synced = DurableFile::SyncFolder(target.parent_path()); !synced) {
      error = synced.Error().message;
      ::unlink(target.c_str());  // reported as failed, so not left to be found later
      placed = Placed::Failed;
    }
  return placed;
}

Engine::Result<std::string> DeviceStorage::WriteUnique(const std::string& cleanDir, const std::string& name,
                                                       NumberStyle style, std::span<const std::uint8_t> bytes) {
  auto cleanName = Clean(name);
  if (!cleanName) return cleanName.Error();
  if (cleanName.Value().find('/') != std::string::npos) return Engine::Failure{name, "a file name holds no folder"};
  if (!cleanDir.empty() && !IsClean(cleanDir)) return Engine::Failure{cleanDir, "not a clean storage path"};
  // Held over the whole numbering loop, so other writes through this object cannot take a name in
  // between.
  std::lock_guard lock(_mutex);
  auto folder = Folder(cleanDir);
  if (!folder) return folder.Error();
  // With "sofa.jpg" and "sofa-1.jpg" present, n = 0 and n = 1 come back Taken and n = 2 writes
  // "sofa-2.jpg". Place finds a name taken only after writing its temporary file, so each try
  // writes and flushes the bytes again. Any other error ends the loop.
  for (int n = 0;; ++n) {
    std::string candidate = Numbered(cleanName.Value(), n, style);
    std::string error;
    switch (Place(folder.Value() / candidate, bytes, false, error)) {
      case Placed::Done:
        return cleanDir.empty() ? candidate : cleanDir + "/" + candidate;
      case Placed::Taken:
        continue;
      case Placed::Failed:
        return Engine::Failure{cleanDir + "/" + candidate, error};
    }
  }
}

Engine::Result<std::string> DeviceStorage::Write(const std::string& cleanPath, std::span<const std::uint8_t> bytes,
                                                 bool replace) {
  if (!IsClean(cleanPath)) return Engine::Failure{cleanPath, "not a clean storage path"};
  fs::path relative(cleanPath);
  std::lock_guard lock(_mutex);
  // A path without a folder has an empty parent, which Folder takes as the root.
  auto folder = Folder(relative.parent_path().generic_string());
  if (!folder) return folder.Error();
  std::string error;
  switch (Place(folder.Value() / relative.filename(), bytes, replace, error)) {
    case Placed::Done:
      return cleanPath;
    case Placed::Taken:
      return Engine::Failure{cleanPath, "a file of that name exists"};
    case Placed::Failed:
      break;
  }
  return Engine::Failure{cleanPath, error};
}

bool DeviceStorage::Remove(const std::string& cleanPath) {
  if (!IsClean(cleanPath)) return false;
  std::lock_guard lock(_mutex);
  std::error_code ec;
  // Also false when the path is not clean or the removal fails. An empty folder is removed like a
  // file, a filled one is not, and a link is removed without touching what it points to.
  return fs::remove(_root / cleanPath, ec);
}

}  // namespace Tervane::Host::Android
