/*
 * Puts bytes under a file name in one step, and tells from a temporary file's tag whether its
 * writer may still run. Write makes a temporary file through TempName, then goes through WriteAll,
 * SyncFile, close, rename and SyncFolder in that order; a failure from the writing up to the
 * rename removes the temporary file. WriterTag builds the tag and WriterMayRun takes it apart, so
 * a change to its form must be made in both.
 */
#include "host/files/DurableFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace Tervane::Host {

namespace fs = std::filesystem;

namespace {

std::string SystemReason() { return std::strerror(errno); }

// The start time of a process, in clock ticks since boot (field 22 of /proc/PID/stat), or empty.
std::string StartTimeOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name (field 2) may hold spaces and parentheses: count from its last ')'.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // What follows the name starts at field 3, so the twentieth word read is field 22.
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return {};
  return field;
}

// Only hex digits are kept, twelve at most: 1b4e28ba-2fa1-11d2-883f gives 1b4e28ba2fa1. Without
// dots the result stays one part when WriterMayRun splits the tag.
std::string BootTag() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id, tag;
  std::getline(in, id);
  for (char c : id)
    if (std::isxdigit(static_cast<unsigned char>(c)) && tag.size() < 12) tag.push_back(c);
  return tag.empty() ? "0" : tag;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal came before anything was written: the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // A write that takes nothing sets no errno, so one is given for SystemReason to report.
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string DurableFile::WriterTag() {
  // Made again in a forked child, which must not write under its parent's name.
  static std::mutex mutex;
  static pid_t taggedPid = 0;
  static std::string tag;
  std::lock_guard lock(mutex);
  if (taggedPid != ::getpid()) {
    taggedPid = ::getpid();
    std::string start = StartTimeOf("self");
    tag = std::to_string(taggedPid) + "." + (start.empty() ? "0" : start) + "." + BootTag();
  }
  return tag;
}

bool DurableFile::WriterMayRun(std::string_view tag) {
  // Nine digits, 999999999 at most, fit a 32-bit pid_t. Signal 0 only checks that the process
  // exists; EPERM also means that it does.
  if (AllDigits(tag) && tag.size() <= 9)  // a bare process id (files of older versions)
    return ::kill(static_cast<pid_t>(std::stol(std::string(tag))), 0) == 0 || errno != ESRCH;
  // In 4211.98765.1b4e28ba2fa1 the dots are at 4 and 10, which gives the three parts.
  std::size_t first = tag.find('.'), second = first == std::string_view::npos ? first : tag.find('.', first + 1);
  if (second == std::string_view::npos) return true;  // not a tag of ours: nothing is known
  std::string pid(tag.substr(0, first)), start(tag.substr(first + 1, second - first - 1)), boot(tag.substr(second + 1));
  if (!AllDigits(pid) || !AllDigits(start) || pid.size() > 9) return true;
  static const std::string thisBoot = BootTag();
  // Process ids and start times begin anew with each boot, so they are compared only within this
  // one.
  if (boot != thisBoot) return false;
  if (tag == WriterTag()) return true;
  if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH) return false;
  std::string running = StartTimeOf(pid);
  // Unreadable (the process just ended, or /proc hides it): it may be the writer.
  return running.empty() || running == start;
}

std::string DurableFile::TempName(std::string_view prefix, std::string_view suffix) {
  // Atomic, so that threads calling at once get different numbers.
  static std::atomic<std::uint64_t> counter{0};
  return std::string(prefix) + WriterTag() + "-" + std::to_string(++counter) + std::string(suffix);
}

Engine::Result<bool> DurableFile::SyncFile(int fd, const fs::path& path) {
  if (::fsync(fd) != 0) return Engine::Failure{path.string(), "cannot flush to the disk: " + SystemReason()};
  return true;
}

Engine::Result<bool> DurableFile::SyncFolder(const fs::path& folder) {
  // A bare file name has an empty parent path, which open would refuse.
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Engine::Failure{dir.string(), "cannot open the folder to flush it: " + SystemReason()};
  // Some file systems cannot flush a folder (EINVAL): their names are as safe as they get.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  // Read before close, which can change errno.
  std::string reason = ok ? "" : SystemReason();
  ::close(fd);
  if (!ok) return Engine::Failure{dir.string(), "cannot flush the folder to the disk: " + reason};
  return true;
}

Engine::Result<bool> DurableFile::Write(const fs::path& target, std::span<const std::uint8_t> bytes) {
  const fs::path folder = target.parent_path();
  // In the target's own folder, because rename cannot cross file systems: out/shot.png gets
  // out/.shot.png.<tag>-1.part.
  const fs::path temp = (folder.empty() ? fs::path(".") : folder) / TempName("." + target.filename().string() + ".", ".part");
  // O_EXCL fails on an existing name instead of writing into that file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Engine::Failure{target.string(), "cannot create a temporary file: " + SystemReason()};
  std::optional<Engine::Failure> failure;
  if (!WriteAll(fd, bytes)) failure = Engine::Failure{target.string(), "cannot write: " + SystemReason()};
  if (!failure)
    if (auto synced = SyncFile(fd, target); !synced) failure = synced.Error();
  // Closes after a failure too, so the descriptor is not leaked, and keeps the first failure. A
  // late write error may show only here, so it must come before the rename.
  if (::close(fd) != 0 && !failure) failure = Engine::Failure{target.string(), "cannot write: " + SystemReason()};
  if (!failure && ::rename(temp.c_str(), target.c_str()) != 0)
    failure = Engine::Failure{target.string(), "cannot put the file in place: " + SystemReason()};
  if (failure) {
    ::unlink(temp.c_str());
    return *failure;
  }
  return SyncFolder(folder);
}

Engine::Result<bool> DurableFile::Write(const fs::path& target, std::string_view text) {
  return Write(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace Tervane::Host
