// `tervane run` when its own output cannot be written: a full disk (a file size limit, with the
// kernel's signal ignored as a writer on a full disk gets no signal) or a screenshot that cannot
// take its name. The run says so on one line and exits 1, never 0 with a trace cut short.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "RunHarness.h"

using AppTests::RunScenario;
using ::testing::HasSubstr;

namespace {

const char* Short = R"({
  "webUrl": "https://boutique.example",
  "steps": [ {"frames": 30}, {"snapshot": "a"}, {"frames": 30}, {"snapshot": "b"} ]})";

TEST(RunOutput, ATraceThatCannotBeWrittenEndsTheRunWithOneLineAndExitOne) {
  // 0: not one byte of the trace; 2 blocks (1 KiB): the first lines, then a full disk.
  for (int blocks : {0, 2}) {
    auto run = RunScenario("full-" + std::to_string(blocks), Short, "", "", blocks);
    EXPECT_EQ(run.code, 1) << blocks << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << blocks << ": " << run.err;
    EXPECT_THAT(run.err, HasSubstr("trace.jsonl: cannot write the trace: File too large")) << blocks;
  }
}

TEST(RunOutput, AScreenshotThatCannotBeWrittenEndsTheRunWithOneLineAndExitOne) {
  // A name longer than the file system takes.
  const std::string name(300, 's');
  auto run = RunScenario("shot", R"({"webUrl": "https://boutique.example",
    "steps": [ {"frames": 2}, {"screenshot": ")" + name + R"("}, {"snapshot": "after"} ]})");
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("screenshot " + name));
  EXPECT_THAT(run.Lines("state"), ::testing::IsEmpty()) << "the run went on after the failed screenshot";
  EXPECT_FALSE(run.trace.empty()) << "what ran up to there is in the trace";
}

}  // namespace
