#pragma once
// Files that survive a power cut whole or not at all: written to a temporary file beside their
// target, flushed to the disk (fsync), given the target's name (rename, or link where an existing
// file must not be replaced), then the folder flushed too, so that the new name itself is on
// the disk. Without the first flush a crash can leave an empty or partial file under the final
// name; without the second, the name can vanish.
//
//   auto written = Host::DurableFile::Write("out/shot.png", bytes);   // replaces shot.png
//   if (!written) log(written.Error().Text());   // nothing of the new file is left behind
//
// Temporary files carry their writer's tag (WriterTag): its process id, its start time and the
// boot it runs in, so that a leftover one is known as abandoned even when its process id has been
// given to another process since.
//
// Any thread; the functions keep no state but a counter for temporary names.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/engine.h"

namespace Tervane::Host {

class DurableFile {
 public:
  // Writes `bytes` at `target`, replacing any file of that name, as said above.
  static Engine::Result<bool> Write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
  static Engine::Result<bool> Write(const std::filesystem::path& target, std::string_view text);

  // This process, as its temporary files name it: "<pid>.<start>.<boot>" (digits and hex).
  static std::string WriterTag();
  // Whether the writer of `tag` may still run: false only when it surely does not (no such
  // process, another process under that id, or another boot). A bare process id, as older
  // versions named their files, is only checked to run.
  static bool WriterMayRun(std::string_view tag);
  // A name for a new temporary file of this process: prefix + WriterTag() + "-" + a number + suffix.
  static std::string TempName(std::string_view prefix, std::string_view suffix);

  // fsync of a written file (before it takes its name) and of a folder (after a name changed in
  // it). The failures name the path and the system's reason.
  static Engine::Result<bool> SyncFile(int fd, const std::filesystem::path& path);
  static Engine::Result<bool> SyncFolder(const std::filesystem::path& folder);
};

}  // namespace Tervane::Host
