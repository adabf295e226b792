// A soak through `tervane run`: AR mode opened and left round after round (three models with the
// next button, then a house), with page messages of every kind in between. What the process
// holds after the first round and at the end must agree within 10 %, and no Java handle may leak.
//
// The test runs a short soak (20 rounds, 100 messages). scripts/soak runs the long one (200 rounds,
// 1,000 messages) through this same test, by the environment:
//   TERVANE_SOAK_ROUNDS=200 tests_app --gtest_filter=Soak.*

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RunHarness.h"
#include "platform/json.h"
#include "tests/TestText.h"

using AppTests::PercentEncode;
using AppTests::Read;
using AppTests::RunScenario;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using AppTests::UnderAddressSanitizer;

const std::string Models = std::string(TERVANE_SOURCE_DIR) + "/examples/models/";
constexpr int MessagesPerRound = 5;
constexpr int WarmUpDownloads = 16;

// A JSON string literal of `text` (only the escapes the messages below need).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

using TestSupport::Base64;

// One page message as a step; `origin` empty: the page's own.
std::string Message(const std::string& text, const std::string& origin = "") {
  return R"({"page": {"message": )" + Quoted(text) + (origin.empty() ? "" : R"(, "origin": )" + Quoted(origin)) + "}}";
}

// The page messages of the soak, taken in turn: the valid kinds (save, share, an image shared,
// the theme, a save whose download fails and shows a toast) and invalid ones.
std::vector<std::string> MessageKinds() {
  const std::string jpeg = Base64(std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF soak image" + std::string(600, 'x'));
  std::string deep(2000, '[');
  return {
      Message(R"({"action":"save","url":"https://boutique.example/plan.pdf","filename":"plan.pdf","mime":"application/pdf"})"),
      Message(R"({"action":"share","url":"https://boutique.example/p/1","title":"Canapé"})"),
      Message(R"({"action":"shareImage","data":")" + jpeg + R"(","filename":"photo"})"),
      R"({"fail": {"call": "enqueue"}}, )" +
          Message(R"({"action":"save","url":"https://boutique.example/plan.pdf","filename":"plan.pdf"})"),
      Message(R"({"action":"theme","color":"#336699"})"),
      Message("not json"),
      Message(R"({"action":"share","url":"https://boutique.example/p/2"})", "https://evil.example"),
      Message(R"({"action":"save","url":"http://boutique.example/plan.pdf"})"),
      Message(deep),
      Message(R"({"action":"share","url":"https://boutique.example/p/3","title":"\uZZZZ"})"),
  };
}

std::string Navigate(const std::string& link) { return R"({"page": {"navigate": )" + Quoted(link) + "}}"; }

std::string SoakScenario(int rounds) {
  const std::string furniture =
      "tervane://ar?models=" +
      PercentEncode(R"({"items":[{"url":"https://cdn.example/canape.glb","name":"Canapé"},)"
             R"({"url":"https://cdn.example/chaise.glb","name":"Chaise"},)"
             R"({"url":"https://cdn.example/table.glb","name":"Table"}]})");
  std::string house = Read(Models + "maison.json");
  auto rooms = house.substr(house.find('{', house.find("\"rooms\"")));
  rooms = rooms.substr(0, rooms.find("]}") + 2);
  auto pieces = house.substr(house.find('{', house.find("\"pieces\"")));
  pieces = pieces.substr(0, pieces.rfind("]}") + 2);
  const std::string houseLink = "tervane://ar?mode=house-real&modelUrl=" + PercentEncode("https://cdn.example/maison.glb") +
                                "&rooms=" + PercentEncode(rooms) + "&pieces=" + PercentEncode(pieces);
  const auto kinds = MessageKinds();

  // The loopback server answers each download on one of its 16 worker threads, and each thread's
  // heap fills on its first answer. So first twice as many downloads at once as there are workers,
  // which keeps every worker busy: then the figures are the app's.
  std::string steps = R"([{"frames": 2})";
  for (int burst = 0; burst < 2; ++burst) {
    for (int i = 0; i < 2 * WarmUpDownloads; ++i)
      steps += "," + Message(R"({"action":"save","url":"https://boutique.example/warm.bin","filename":"warm.bin"})");
    steps += R"(, {"frames": 10})";
  }
  std::size_t message = 0;
  for (int round = 0; round < rounds; ++round) {
    steps += "," + Navigate(furniture) + R"(, {"seconds": 1}, {"click": "Poser ici"}, {"frames": 2},
        {"click": "NextButton"}, {"frames": 6}, {"click": "Poser ici"}, {"frames": 2},
        {"click": "NextButton"}, {"frames": 6})";
    if (round == rounds - 1) steps += R"(, {"snapshot": "last furniture"})";
    steps += R"(, {"click": "BackButton"}, {"frames": 2},)" + Navigate(houseLink) +
             R"(, {"seconds": 1}, {"click": "Salon"}, {"frames": 2})";
    if (round == rounds - 1) steps += R"(, {"snapshot": "last house"})";
    steps += R"(, {"click": "BackButton"}, {"frames": 2})";
    for (int i = 0; i < MessagesPerRound; ++i) steps += "," + kinds[message++ % kinds.size()] + R"(, {"frames": 2})";
    steps += R"(, {"resources": "round )" + std::to_string(round + 1) + "\"}";
  }
  steps += "]";
  return R"({
    "webUrl": "https://boutique.example",
    "device": {"ar": "supported"},
    "room": {"planes": [{"id": "floor", "alignment": "up", "center": [0, 0, 1.5], "size": [6, 6], "detectAfter": 0.2}]},
    "camera": {"position": [0, 1.4, 0], "yaw": 0, "pitch": -40},
    "routes": {
      "https://cdn.example/canape.glb": {"file": ")" + Models + R"(canape.glb"},
      "https://cdn.example/chaise.glb": {"file": ")" + Models + R"(chaise.glb"},
      "https://cdn.example/table.glb": {"file": ")" + Models + R"(table.glb"},
      "https://cdn.example/maison.glb": {"file": ")" + Models + R"(maison.glb"},
      "https://boutique.example/plan.pdf": {"body": "%PDF-1.4 soak"},
      "https://boutique.example/warm.bin": {"body": "warm"}
    },
    "steps": )" + steps + "}";
}

struct Figures {
  std::string label;
  double rssKiB = 0, heapKiB = 0, fds = 0;
};
struct ResourcesLine {
  Figures resources;
};

}  // namespace

template <>
struct Tervane::Engine::Json::Fields<Figures> {
  static constexpr auto List = std::tuple{
      Field<Figures, std::string>{"label", &Figures::label}, Field<Figures, double>{"rssKiB", &Figures::rssKiB},
      Field<Figures, double>{"heapKiB", &Figures::heapKiB}, Field<Figures, double>{"fds", &Figures::fds}};
};
template <>
struct Tervane::Engine::Json::Fields<ResourcesLine> {
  static constexpr auto List = std::tuple{Field<ResourcesLine, Figures>{"resources", &ResourcesLine::resources}};
};

namespace {

int Rounds() {
  const char* env = std::getenv("TERVANE_SOAK_ROUNDS");
  int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 20;
}

TEST(Soak, ArModeAndPageMessagesRoundAfterRoundHoldNoMoreThanAfterTheFirst) {
  const int rounds = Rounds();
  const auto started = std::chrono::steady_clock::now();
  auto run = RunScenario("soak", SoakScenario(rounds));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(run.code, 0) << run.err;

  std::vector<Figures> figures;
  for (auto& line : run.Lines("resources")) {
    auto read = Tervane::Engine::Json::ReadRecord<ResourcesLine>(line);
    ASSERT_TRUE(read.Ok() && read.Value()) << line;
    figures.push_back(read.Value()->resources);
  }
  ASSERT_EQ(figures.size(), static_cast<std::size_t>(rounds));
  const Figures& first = figures.front();
  const Figures& end = figures.back();
  std::printf("soak: %d rounds, %d page messages, %.1f s\n", rounds, rounds * MessagesPerRound, seconds);
  std::printf("soak:            RSS KiB   heap KiB   fds\n");
  for (const Figures* f : {&first, &end})
    std::printf("soak: %-9s %10.0f %10.0f %5.0f\n", f->label.c_str(), f->rssKiB, f->heapKiB, f->fds);
  std::printf("soak: growth    %+9.1f%% %+9.1f%% %+4.0f\n", 100 * (end.rssKiB / first.rssKiB - 1),
              100 * (end.heapKiB / first.heapKiB - 1), end.fds - first.fds);

  // Under AddressSanitizer freed memory waits in its quarantine and the heap is its own: the
  // memory figures say nothing about the app there (leaks are its own report's business).
  // Under an emulator (TERVANE_TEST_LAUNCHER) the resident memory is the emulator's too, whose
  // cache of translated code grows with every new path the app takes: only the heap says.
  if (!UnderAddressSanitizer) {
    if (!std::getenv("TERVANE_TEST_LAUNCHER")) {
      EXPECT_LE(end.rssKiB, first.rssKiB * 1.10);
    }
    EXPECT_LE(end.heapKiB, first.heapKiB * 1.10);
  }
  EXPECT_LE(end.fds, first.fds * 1.10);
  EXPECT_THAT(run.Lines("java"), IsEmpty()) << "a Java handle leaked or was released out of order";

  // The soak did what it says: every round placed its models and put the house around the phone,
  // and each valid kind of message had its effect.
  EXPECT_THAT(run.State("last furniture"), HasSubstr("\"placed\":[{\"name\":\"Canapé\""));
  EXPECT_THAT(run.State("last furniture"), HasSubstr("\"pending\":\"Table\""));
  EXPECT_THAT(run.State("last house"), HasSubstr("\"placed\":[{\"name\":\"la maison\""));
  const std::size_t each = static_cast<std::size_t>(rounds * MessagesPerRound) / MessageKinds().size();
  EXPECT_EQ(run.Lines("gallery").size(), each);
  EXPECT_EQ(run.Lines("toast").size(), each);
  EXPECT_EQ(run.Lines("share").size(), 2 * each);  // the links and the images
  EXPECT_EQ(run.Lines("download").size(), each + 4 * WarmUpDownloads);
}

}  // namespace
