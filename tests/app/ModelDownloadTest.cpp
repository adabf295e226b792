// Download progress on the loading panel and under the hint, and a request for every load of a
// model, through `tervane run` with the demo models served over loopback HTTPS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RunHarness.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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

TEST(ModelDownload, ProgressShowsWhileDownloadingAndEveryLoadSendsItsRequest) {
  const std::string sofa = "https://cdn.example/canape.glb", table = "https://cdn.example/table.glb";
  const std::uint64_t sofaBytes = fs::file_size(Models + "canape.glb"), tableBytes = fs::file_size(Models + "table.glb");
  const std::string routes = "\"" + sofa + R"(": {"file": ")" + Models + R"(canape.glb", "frames": 20},
      ")" + table + R"(": {"file": ")" + Models + R"(table.glb", "frames": 10, "chunked": true})";
  const std::string link = Link({{sofa, "Canapé"}, {table, "Table"}});
  const std::string steps = link + R"(,
      {"frames": 5}, {"snapshot": "first 5"}, {"frames": 5}, {"snapshot": "first 10"},
      {"frames": 15}, {"snapshot": "first ready"},
      {"click": "NextButton"}, {"frames": 4}, {"snapshot": "second 4"}, {"frames": 10}, {"snapshot": "second ready"},
      {"click": "NextButton"}, {"frames": 22}, {"snapshot": "first again"},
      {"click": "BackButton"}, {"frames": 2}, )" + link + R"(, {"frames": 22}, {"snapshot": "reopened"})";
  auto run = RunScenario("progress-requests", Scenario(routes, steps));
  ASSERT_EQ(run.code, 0) << run.err;

  // The first model, size known: the trace rises to every byte over the route's 20 frames, and the
  // loading panel shows the same figures as a percentage, under the panel's own text.
  auto sofaProgress = ProgressOf(run, sofa);
  ASSERT_EQ(sofaProgress.size(), 60u) << "the sofa is downloaded three times";
  sofaProgress.resize(20);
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

  // A later model, size unknown (chunked): its loading hint stays as it is, and the amount received
  // shows under it, until the download has ended.
  auto tableProgress = ProgressOf(run, table);
  ExpectRisingTo(tableProgress, tableBytes, std::nullopt, 10, "table");
  EXPECT_THAT(run.State("second 4"), HasSubstr("\"hint\":\"Chargement de « Table »…\""));
  EXPECT_THAT(run.State("second 4"), HasSubstr("\"loading\":\"" + Kilo(ShownAt(run, table, "second 4")) + "\""));
  EXPECT_THAT(run.State("second ready"), HasSubstr("\"hint\":\"Chargement de « Table »…\""));
  EXPECT_THAT(run.State("second ready"), HasSubstr("\"loading\":null"));
  EXPECT_THAT(run.State("second ready"), HasSubstr("\"pending\":\"Table\""));

  // The next button cycling round, and the same link opened again: the sofa is requested again
  // each time, with its progress, so a file changed on the server is seen.
  EXPECT_THAT(run.State("first again"), HasSubstr("\"pending\":\"Canapé\""));
  auto reopened = run.State("reopened");
  EXPECT_THAT(reopened, HasSubstr("\"inAr\":true,\"panel\":\"ArHintPanel\""));
  EXPECT_THAT(reopened, HasSubstr("\"pending\":\"Canapé\""));
  EXPECT_EQ(Count(run.Lines("http"), "\"url\":\"" + sofa + "\",\"status\":200"), 3);
  EXPECT_EQ(Count(run.Lines("http"), "\"url\":\"" + table + "\",\"status\":200"), 1);
  EXPECT_THAT(run.Lines("java"), IsEmpty());
}

}  // namespace
