#pragma once
// The device storage of the Android emulation: one folder on this machine that stands for the
// phone's shared storage ("Pictures/...", "Movies/..."). Every write goes to a temporary file in
// the target folder first and takes its name only when complete and flushed to the disk (the
// folder is flushed after), so no half file is ever seen, even after a power cut, and a new file
// never replaces an existing one. A temporary file left by a writer that was killed half way is
// removed when the storage is opened again (its name tells its writer, see DurableFile).
//
//   DeviceStorage storage("/tmp/run/storage");
//   auto clean = DeviceStorage::Clean("Pictures/Lunavo/sofa.jpg");        // refuses "..", "/x"
//   auto written = storage.WriteUnique("Pictures/Lunavo", "sofa.jpg", NumberStyle::Dash, bytes);
//   // "Pictures/Lunavo/sofa.jpg", or "Pictures/Lunavo/sofa-1.jpg" when that name was taken
//
// Paths given and returned are relative to the root, with "/" between segments.
// Thread-safe.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/engine.h"

namespace Tervane::Host::Android {

// How a taken file name is made unique: "a-1.jpg" (downloads) or "a (1).jpg" (the gallery).
enum class NumberStyle { Dash, Parenthesis };

class DeviceStorage {
 public:
  // Creates the root if needed and removes the temporary files of writers that no longer run.
  // Fails loudly for an empty path or the user's home folder.
  explicit DeviceStorage(std::filesystem::path root);

  const std::filesystem::path& Root() const { return _root; }

  // A relative path made of plain segments ("a//b/./c" gives "a/b/c"); a failure for empty,
  // absolute or ".." paths and for control characters.
  static Engine::Result<std::string> Clean(std::string_view path);
  // `name` with the n-th number before its extension; n = 0 gives `name` unchanged.
  static std::string Numbered(std::string_view name, int n, NumberStyle style);

  bool Exists(const std::string& cleanPath) const;
  // The longest file or folder name, in bytes, that the storage's file system takes.
  std::size_t NameMax() const { return _nameMax; }
  // Writes `bytes` into folder `dir` under `name`, or the first numbered name that is free.
  // Gives the path written.
  Engine::Result<std::string> WriteUnique(const std::string& cleanDir, const std::string& name, NumberStyle style,
                                          std::span<const std::uint8_t> bytes);
  // Writes `bytes` at `cleanPath`; `replace` allows an existing file there to be replaced.
  Engine::Result<std::string> Write(const std::string& cleanPath, std::span<const std::uint8_t> bytes, bool replace);
  // Removes the file; false when there was none.
  bool Remove(const std::string& cleanPath);

 private:
  enum class Placed { Done, Taken, Failed };
  // Writes a temporary file in the folder of `target` and gives it the target's name.
  Placed Place(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, bool replace,
               std::string& error);
  // The folder for `cleanDir`, created, and checked to be inside the root after links resolve.
  Engine::Result<std::filesystem::path> Folder(const std::string& cleanDir);

  std::filesystem::path _root;  // canonical
  std::size_t _nameMax = 255;
  std::mutex _mutex;            // one write at a time, so a free name stays free until taken
};

}  // namespace Tervane::Host::Android
