// Files placed by name survive a power cut whole or not at all: the file is flushed to the disk
// before it takes its name, and its folder after. The calls are watched where they reach the C
// library: this test binary defines fsync, rename and link, which note the paths in order and
// pass on to the library's own.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "host/android/DeviceStorage.h"
#include "host/files/DurableFile.h"

namespace {

namespace fs = std::filesystem;

// Guards both variables below, so a call noted from one thread cannot meet a switch or a read from
// another.
std::mutex watchMutex;
bool watching = false;
std::vector<std::string> calls;

// Drops the call unless a test is watching, so the fixture's own file work leaves no entries.
void Note(const std::string& call) {
  std::lock_guard lock(watchMutex);
  if (watching) calls.push_back(call);
}

// Linux shows each open descriptor as a link under /proc/self/fd whose target is the file's path.
// readlink writes no terminator, so the string takes its length from n; a failure gives "?", which
// matches no expected entry.
std::string PathOf(int fd) {
  char buffer[PATH_MAX] = {};
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "?";
}

// RTLD_NEXT searches the libraries after this binary. A default lookup could find the definitions
// below again and recurse without end.
template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// Noting comes first, so the path is the one the file has at that moment, and errno is left as the
// real call set it.
extern "C" int fsync(int fd) {
  Note("fsync " + PathOf(fd));
  static auto real = Next<int (*)(int)>("fsync");
  return real(fd);
}

// The source is cut to its file name and the target kept whole: /d/.a.part to /d/a is noted as
// "rename .a.part /d/a".
extern "C" int rename(const char* from, const char* to) {
  Note("rename " + fs::path(from).filename().string() + " " + std::string(to));
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

extern "C" int link(const char* from, const char* to) {
  Note("link " + fs::path(from).filename().string() + " " + std::string(to));
  static auto real = Next<int (*)(const char*, const char*)>("link");
  return real(from, to);
}

namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

class DurableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The descriptor links show resolved paths, so a temporary folder reached through a symbolic
    // link would not match without canonical.
    _dir = fs::canonical(fs::temp_directory_path()) / ("tervane-durable-" + std::to_string(::getpid()));
    fs::remove_all(_dir);
    fs::create_directories(_dir);
  }
  void TearDown() override {
    // A failed ASSERT leaves the test before its own Watch(false).
    Watch(false);
    fs::remove_all(_dir);
  }
  static void Watch(bool on) {
    std::lock_guard lock(watchMutex);
    watching = on;
    // Cleared on start only, so the record can still be read once watching has stopped.
    if (on) calls.clear();
  }
  static std::vector<std::string> Calls() {
    std::lock_guard lock(watchMutex);
    return calls;
  }
  fs::path _dir;
};

TEST_F(DurableFileTest, AReplacedFileIsFlushedBeforeItsRenameAndTheFolderAfter) {
  const fs::path target = _dir / "shot.png";
  Watch(true);
  ASSERT_TRUE(Tervane::Host::DurableFile::Write(target, std::string_view("new bytes")));
  Watch(false);
  const std::string temp = "\\.shot\\.png\\.[0-9]+\\.[0-9]+\\.[0-9a-f]+-[0-9]+\\.part";
  // ElementsAre also fixes the count: a missing, extra or reordered call fails.
  EXPECT_THAT(Calls(), ElementsAre(MatchesRegex("fsync " + _dir.string() + "/" + temp),
                                   MatchesRegex("rename " + temp + " " + target.string()), "fsync " + _dir.string()));
}

TEST_F(DurableFileTest, AStorageFileIsFlushedBeforeItIsLinkedAndTheFolderAfter) {
  Tervane::Host::Android::DeviceStorage storage(_dir);
  const std::vector<std::uint8_t> bytes(100, 7);
  Watch(true);
  // Unlike rename, link fails when the target name exists, so it cannot replace a file.
  auto written = storage.WriteUnique("Pictures/Lunavo", "sofa.jpg", Tervane::Host::Android::NumberStyle::Dash, bytes);
  Watch(false);
  ASSERT_TRUE(written) << written.Error().Text();
  const fs::path folder = _dir / "Pictures" / "Lunavo";
  const std::string temp = "\\.tervane-[0-9]+\\.[0-9]+\\.[0-9a-f]+-[0-9]+\\.part";
  EXPECT_THAT(Calls(), ElementsAre(MatchesRegex("fsync " + folder.string() + "/" + temp),
                                   MatchesRegex("link " + temp + " " + (folder / "sofa.jpg").string()),
                                   "fsync " + folder.string()));
}

}  // namespace
