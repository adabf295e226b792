// Download progress on the loading panel and hint, and models kept in memory for the run, through
// `tervane run` with the demo models served over loopback HTTPS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RunHarness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using AppTests::PercentEncode;
using AppTests::Run;
using AppTests::RunScenario;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const std::string Models = std::string(TERVANE_SOURCE_DIR) + "/examples/models/";
const std::string NarrowSpace = "\u202F";

std::string Scenario(const std::string& routes, const std::string& steps) {
  return R"({
    "webUrl": "https://boutique.example",
    "device": {"ar": "supported"},
    "room": { "planes": [{"id": "floor", "alignment": "up", "center": [0, 0, 1.5], "size": [6, 6], "detectAfter": 0.5}]},
    "camera": {"position": [0, 1.4, 0], "yaw": 0, "pitch": -40},
    "routes": {)" + routes + R"(},
    "steps": [{"frames": 2}, )" + steps + "]}";
}

std::string Link(const std::vector<std::pair<std::string, std::string>>& models) {
  std::string items;
  for (auto& [url, name] : models)
    items += std::string(items.empty() ? "" : ",") + R"({"url":")" + url + R"(","name":")" + name + R"("})";
  return R"({"deepLink": "tervane://ar?models=)" + PercentEncode(R"({"items":[)" + items + "]}") + R"("})";
}

struct ProgressEvent {
  int line = 0;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};

// The `progress` events of one address, in trace order.
std::vector<ProgressEvent> ProgressOf(const Run& run, const std::string& url) {
  std::vector<ProgressEvent> events;
  const std::string head = "\"progress\":{\"url\":\"" + url + "\",\"received\":";
  for (std::size_t i = 0; i < run.trace.size(); ++i) {
    const std::string& line = run.trace[i];
    auto at = line.find(head);
    if (at == std::string::npos) continue;
    ProgressEvent e{static_cast<int>(i)};
    unsigned long long received = 0, total = 0;
    const char* rest = line.c_str() + at + head.size();
    if (std::sscanf(rest, "%llu,\"total\":%llu", &received, &total) == 2) e.total = total;
    e.received = received;
    events.push_back(e);
  }
  return events;
}

// The last progress event of `url` before the trace line holding the state `label`.
ProgressEvent ShownAt(const Run& run, const std::string& url, const std::string& label) {
  const int state = run.IndexOf("\"label\":\"" + label + "\"");
  ProgressEvent last{-1};
  for (auto& e : ProgressOf(run, url))
    if (e.line < state) last = e;
  return last;
}

int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (auto& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

// Figures worked out here from the traced bytes, the way a French reader expects them.
std::string Percent(const ProgressEvent& e) { return std::to_string(e.received * 100 / *e.total) + NarrowSpace + "%"; }
std::string Kilo(const ProgressEvent& e) {
  const std::uint64_t tenths = e.received * 10 / 1024;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10) text += "," + std::to_string(tenths % 10);
  return text + NarrowSpace + "Ko reçus";
}

void ExpectRisingTo(const std::vector<ProgressEvent>& events, std::uint64_t size, std::optional<std::uint64_t> total,
                    std::size_t count, const std::string& what) {
  ASSERT_EQ(events.size(), count) << what << ": one event per frame of the route";
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].total, total) << what << " event " << i;
    if (i > 0) {
      EXPECT_GT(events[i].received, events[i - 1].received) << what << " event " << i;
    }
  }
  EXPECT_EQ(events.back().received, size) << what << ": ends with every byte";
}

TEST(ProgressAndCache, ProgressShowsWhileDownloadingAndModelsThatComeBackAreNotDownloadedAgain) {
  const std::string sofa = "https://cdn.example/canape.glb", table = "https://cdn.example/table.glb";
  const std::uint64_t sofaBytes = fs::file_size(Models + "canape.glb"), tableBytes = fs::file_size(Models + "table.glb");
  const std::string routes = "\"" + sofa + R"(": {"file": ")" + Models + R"(canape.glb", "frames": 20},
      ")" + table + R"(": {"file": ")" + Models + R"(table.glb", "frames": 10, "chunked": true})";
  const std::string link = Link({{sofa, "Canapé"}, {table, "Table"}});
  const std::string steps = link + R"(,
      {"frames": 5}, {"snapshot": "first 5"}, {"frames": 5}, {"snapshot": "first 10"},
      {"frames": 15}, {"snapshot": "first ready"},
      {"click": "NextButton"}, {"frames": 4}, {"snapshot": "second 4"}, {"frames": 10}, {"snapshot": "second ready"},
      {"click": "NextButton"}, {"frames": 2}, {"snapshot": "first again"},
      {"click": "BackButton"}, {"frames": 2}, )" + link + R"(, {"frames": 2}, {"snapshot": "reopened"})";
  auto run = RunScenario("progress-memory", Scenario(routes, steps));
  ASSERT_EQ(run.code, 0) << run.err;

  // The first model, size known: the trace rises to every byte over the route's 20 frames, and the
  // loading panel shows the same figures as a percentage, under the panel's own text.
  auto sofaProgress = ProgressOf(run, sofa);
  ExpectRisingTo(sofaProgress, sofaBytes, sofaBytes, 20, "sofa");
  for (const char* label : {"first 5", "first 10"}) {
    auto state = run.State(label);
    EXPECT_THAT(state, HasSubstr("\"panel\":\"LoadingPanel\"")) << label;
    EXPECT_THAT(state, HasSubstr("\"loading\":\"Chargement du modèle… " + Percent(ShownAt(run, sofa, label)) + "\""))
        << label;
  }
  EXPECT_LT(ShownAt(run, sofa, "first 5").received, ShownAt(run, sofa, "first 10").received);
  EXPECT_THAT(run.State("first ready"), HasSubstr("\"panel\":\"ArHintPanel\""));
  EXPECT_THAT(run.State("first ready"), HasSubstr("\"loading\":null"));

  // A later model, size unknown (chunked): the loading hint shows the amount received, then goes
  // back to its own text once the download has ended.
  auto tableProgress = ProgressOf(run, table);
  ExpectRisingTo(tableProgress, tableBytes, std::nullopt, 10, "table");
  EXPECT_THAT(run.State("second 4"),
              HasSubstr("\"hint\":\"Chargement de « Table »… " + Kilo(ShownAt(run, table, "second 4")) + "\""));
  EXPECT_THAT(run.State("second ready"), HasSubstr("\"hint\":\"Chargement de « Table »…\""));
  EXPECT_THAT(run.State("second ready"), HasSubstr("\"pending\":\"Table\""));

  // The next button cycling round, and the same link opened again: the sofa comes from memory,
  // with no request and no progress.
  EXPECT_THAT(run.State("first again"), HasSubstr("\"pending\":\"Canapé\""));
  EXPECT_THAT(run.State("first again"), HasSubstr("\"hint\":\"Chargement de « Canapé »…\""));
  auto reopened = run.State("reopened");
  EXPECT_THAT(reopened, HasSubstr("\"inAr\":true,\"panel\":\"ArHintPanel\""));
  EXPECT_THAT(reopened, HasSubstr("\"pending\":\"Canapé\""));
  EXPECT_EQ(Count(run.Lines("http"), "\"url\":\"" + sofa + "\""), 1);
  EXPECT_EQ(Count(run.Lines("http"), "\"url\":\"" + table + "\""), 1);
  EXPECT_EQ(ProgressOf(run, sofa).size(), 20u);
  EXPECT_EQ(Count(run.Lines("log"), "GlbRuntimeLoader: from memory - " + sofa), 2);
  EXPECT_THAT(run.Lines("java"), IsEmpty());
}

// A GLB of `binBytes` zero bytes in an unused buffer and one empty node: valid, and as big as asked.
void WriteBigGlb(const fs::path& path, std::uint64_t binBytes) {
  std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"Grand"}],)"
                     R"("buffers":[{"byteLength":)" + std::to_string(binBytes) + "}]}";
  while (json.size() % 4) json += ' ';
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&out](std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  u32(0x46546C67);  // "glTF"
  u32(2);
  u32(12 + 8 + json.size() + 8 + binBytes);
  u32(json.size());
  u32(0x4E4F534A);  // JSON
  out << json;
  u32(binBytes);
  u32(0x004E4942);  // BIN
  const std::string block(1 << 20, '\0');
  for (std::uint64_t left = binBytes; left > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

TEST(ProgressAndCache, AModelOverTheMemoryBoundIsDownloadedEachTime) {
  // Just over the 64 MiB the loader keeps.
  const fs::path big = fs::temp_directory_path() / ("tervane-big-" + std::to_string(::getpid()) + ".glb");
  WriteBigGlb(big, 64ull * 1024 * 1024 + 4096);
  const std::string url = "https://cdn.example/grand.glb";
  const std::string link = Link({{url, "Grand"}});
  const std::string steps = link + R"(, {"frames": 4}, {"snapshot": "first"}, {"click": "BackButton"}, {"frames": 2}, )" +
                            link + R"(, {"frames": 4}, {"snapshot": "second"})";
  auto run = RunScenario("over-bound", Scenario("\"" + url + R"(": {"file": ")" + big.string() + R"(", "frames": 2})", steps));
  fs::remove(big);
  ASSERT_EQ(run.code, 0) << run.err;
  for (const char* label : {"first", "second"})
    EXPECT_THAT(run.State(label), HasSubstr("\"pending\":\"Grand\"")) << label;
  EXPECT_EQ(Count(run.Lines("http"), "\"url\":\"" + url + "\",\"status\":200"), 2);
  EXPECT_THAT(run.Lines("log"), Not(testing::Contains(HasSubstr("from memory"))));
}

}  // namespace
