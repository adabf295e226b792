// `tervane demo --headless`: each run on a storage of its own, an account of what happened, and
// a folder of the user's left alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/RunHarness.h"

namespace AppTests {
namespace {

using ::testing::HasSubstr;

fs::path FreshDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("tervane-demo-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  return dir;
}

std::size_t FilesUnder(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

TEST(HeadlessDemo, EachRunHasAStorageOfItsOwnAndSaysWhatHappened) {
  const fs::path out = FreshDir("runs");
  const std::string command = "demo --headless --out " + Quoted(out.string());
  const Output first = RunTervane(command), second = RunTervane(command);
  ASSERT_EQ(first.code, 0) << first.err;
  ASSERT_EQ(second.code, 0) << second.err;

  // The second run saved the same files afresh, not as "(1)" copies beside the first run's.
  const fs::path one = out / "run-1" / "storage", two = out / "run-2" / "storage";
  EXPECT_EQ(FilesUnder(one), FilesUnder(two));
  for (const fs::path& storage : {one, two}) {
    EXPECT_TRUE(fs::exists(storage / "Pictures/Lunavo/Plan-du-salon--2-.pdf"));
    EXPECT_FALSE(fs::exists(storage / "Pictures/Lunavo/Plan-du-salon--2--1-.pdf"));
    EXPECT_TRUE(fs::exists(storage / "Movies/Lunavo/lunavo.mp4"));
  }
  // The saved documents are the project's real files, not a few stand-in bytes.
  EXPECT_EQ(Read(one / "Pictures/Lunavo/Plan-du-salon--2-.pdf"),
            Read(fs::path(TERVANE_SOURCE_DIR) / "examples/models/plan-du-salon.pdf"));
  EXPECT_EQ(Read(one / "Movies/Lunavo/lunavo.mp4"), Read(fs::path(TERVANE_SOURCE_DIR) / "examples/models/visite.mp4"));

  // The account first, then the paths of this run.
  for (const char* line : {"page messages: 7 (theme, save, save, share, shareImage, googleSignIn, share), 6 acted on; "
                           "not carried out: NativeBridge: share failed",
                           "files saved: 4 (Pictures/Lunavo/Plan-du-salon--2-.pdf (1321 bytes)", "shares: 3 (link \"Canapé Oslo\"",
                           "models placed: 1 (Canapé Oslo)\n", "photo: Pictures/Lunavo/lunavo-chez-moi-"})
    EXPECT_THAT(second.out, HasSubstr(line));
  EXPECT_THAT(second.out, HasSubstr("trace: " + (out / "run-2" / "trace.jsonl").string()));
  EXPECT_LT(second.out.find("models placed"), second.out.find("trace: "));
  fs::remove_all(out);
}

TEST(HeadlessDemo, AFolderHoldingOtherFilesIsRefusedAndLeftAsItWas) {
  const fs::path out = FreshDir("theirs");
  fs::create_directories(out / "run-1");
  std::ofstream(out / "notes.txt") << "mine";
  const Output run = RunTervane("demo --headless --out " + Quoted(out.string()));
  EXPECT_EQ(run.code, 2);
  EXPECT_THAT(run.err, HasSubstr("holds other files (notes.txt)"));
  EXPECT_EQ(Read(out / "notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(out / "run-2"));
  EXPECT_TRUE(fs::is_empty(out / "run-1"));
  fs::remove_all(out);
}

}  // namespace
}  // namespace AppTests
