// AR links under attack through `tervane run`, from the page and from other apps, in one run: a
// link of 10,000 models and one of 10,000 house pieces, numbers and escapes that do not read, repeated keys, an escaped NUL in
// an address, a room at infinity. Nothing crashes, nothing is downloaded but the one model each
// link shows, invalid links show "Lien invalide.", and the next good link still works.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunHarness.h"

using AppTests::PercentEncode;
using AppTests::RunScenario;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const std::string Models = std::string(TERVANE_SOURCE_DIR) + "/examples/models/";
const std::string Sofa = R"({"url":"https://cdn.example/canape.glb","name":"Canapé"})";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }  // links hold no quote or backslash

TEST(LinkAttack, HostileLinksChangeNothingAndTheNextGoodLinkWorks) {
  std::string many = "{\"items\":[", plainHttp = "{\"items\":[";
  for (int i = 0; i < 10000; ++i) {
    const std::string comma = i ? "," : "";
    many += comma + R"({"url":"https://cdn.example/)" + (i % 2 ? "chaise" : "canape") + R"(.glb","name":"M)" +
            std::to_string(i) + "\"}";
    plainHttp += comma + R"({"url":"http://cdn.example/canape.glb"})";
  }
  many += "]}";
  plainHttp += "]}";
  const std::string big = "tervane://ar?models=" + PercentEncode(many);
  std::string pieces = "{\"items\":[";
  for (int i = 0; i < 10000; ++i)
    pieces += std::string(i ? "," : "") + R"({"id":")" + (i % 2 ? "canape-salon" : "absent-" + std::to_string(i)) +
              R"(","x":-3,"z":0.55,"rotation":0,"room":[-4.8,0.05,0.95,3.8],"w":2.1,"d":0.9})";
  pieces += "]}";
  const std::string house = "tervane://ar?mode=house-mini&modelUrl=" + PercentEncode("https://cdn.example/maison.glb") +
                            "&pieces=" + PercentEncode(pieces);

  struct Invalid {
    std::string label;
    std::string link;
  } invalid[] = {
      {"index 1e309", "tervane://ar?models=" + PercentEncode("{\"items\":[" + Sofa + "],\"index\":1e309}")},
      {"index NaN", "tervane://ar?models=" + PercentEncode("{\"items\":[" + Sofa + "],\"index\":NaN}")},
      {"huge integer", "tervane://ar?models=" + PercentEncode("{\"items\":[" + Sofa + "],\"index\":99999999999999999999}")},
      {"models %E9", "tervane://ar?models=%E9"},
      {"models escape cut", "tervane://ar?models=" + PercentEncode("{\"items\":[" + Sofa + "]}") + "%"},
      {"modelUrl %G1", "tervane://ar?modelUrl=https%3A%2F%2Fcdn.example%2Fcanape.glb%G1"},
      {"modelUrl overlong", "tervane://ar?modelUrl=https%3A%2F%2Fcdn.example%C0%AFcanape.glb"},
      {"last models empty", "tervane://ar?models=" + PercentEncode("{\"items\":[" + Sofa + "]}") + "&models="},
      {"10000 plain http models", "tervane://ar?models=" + PercentEncode(plainHttp)},
      {"key with an escape", "tervane://ar?m%6Fdels=" + PercentEncode("{\"items\":[" + Sofa + "]}")},
  };

  std::string steps = R"([{"frames": 2},
      {"page": {"navigate": )" + Quoted(big) + R"(}}, {"seconds": 1}, {"snapshot": "big page"},
      {"click": "NextButton"}, {"frames": 5}, {"snapshot": "big next"}, {"click": "BackButton"}, {"frames": 2},
      {"deepLink": )" + Quoted(big) + R"(}, {"seconds": 1}, {"snapshot": "big deep"}, {"click": "BackButton"}, {"frames": 2},
      {"deepLink": )" + Quoted(house) + R"(}, {"seconds": 1}, {"snapshot": "many pieces"}, {"click": "BackButton"},
      {"frames": 2})";
  bool page = true;
  for (const Invalid& i : invalid) {
    steps += std::string(R"(, {)") + (page ? R"("page": {"navigate": )" + Quoted(i.link) + "}"
                                           : R"("deepLink": )" + Quoted(i.link)) +
             R"(}, {"frames": 2}, {"snapshot": )" + Quoted(i.label) + R"(}, {"click": "BackButton"}, {"frames": 2})";
    page = !page;
  }
  const std::string nul = "tervane://ar?modelUrl=https%3A%2F%2Fcdn.example%2Fnul.glb%00.evil";
  const std::string far = "tervane://ar?mode=house-real&modelUrl=" + PercentEncode("https://cdn.example/maison.glb") +
                          "&rooms=" + PercentEncode(R"({"items":[{"name":"Loin","x":1e39,"z":-1e39}]})");
  steps += R"(, {"deepLink": )" + Quoted(nul) + R"(}, {"seconds": 1}, {"snapshot": "nul"}, {"click": "BackButton"},
      {"frames": 2}, {"page": {"navigate": )" + Quoted(far) + R"(}}, {"seconds": 1}, {"click": "Loin"}, {"frames": 2},
      {"snapshot": "far"}, {"click": "BackButton"}, {"frames": 2},
      {"page": {"navigate": )" + Quoted("tervane://ar?models=" + PercentEncode("{\"items\":[" + Sofa + "]}")) + R"(}},
      {"seconds": 1}, {"click": "Poser ici"}, {"frames": 2}, {"snapshot": "good"}])";

  const std::string scenario = R"({
    "webUrl": "https://boutique.example",
    "device": {"ar": "supported"},
    "room": {"planes": [{"id": "floor", "alignment": "up", "center": [0, 0, 1.5], "size": [6, 6], "detectAfter": 0.2}]},
    "camera": {"position": [0, 1.4, 0], "yaw": 0, "pitch": -40},
    "routes": {
      "https://cdn.example/canape.glb": {"file": ")" + Models + R"(canape.glb"},
      "https://cdn.example/chaise.glb": {"file": ")" + Models + R"(chaise.glb"},
      "https://cdn.example/maison.glb": {"file": ")" + Models + R"(maison.glb"},
      "https://cdn.example/nul.glb": {"file": ")" + Models + R"(canape.glb"}
    },
    "steps": )" + steps + "}";
  auto run = RunScenario("link-attack", scenario);
  ASSERT_EQ(run.code, 0) << run.err;

  // 10,000 models, from the page (whose URL hook must cope with a link of megabytes) and from
  // another app: the first one is shown and the next button offers the second.
  for (const char* label : {"big page", "big deep"}) {
    EXPECT_THAT(run.State(label), HasSubstr("\"inAr\":true,\"panel\":\"ArHintPanel\"")) << label;
    EXPECT_THAT(run.State(label), HasSubstr("\"nextLabel\":\"Meuble suivant (2/10000)\"")) << label;
  }
  EXPECT_THAT(run.State("big next"), HasSubstr("\"pending\":\"M1\""));
  // 10,000 house pieces: those whose piece the house holds are made movable, the others skipped.
  EXPECT_THAT(run.State("many pieces"), HasSubstr("\"inAr\":true,\"panel\":\"ArHintPanel\""));
  EXPECT_THAT(run.Lines("log"), Contains(HasSubstr("DeepLinkHandler: 5000/10000 pieces of the house can be moved")));

  for (const Invalid& i : invalid) {
    EXPECT_THAT(run.State(i.label), HasSubstr("\"inAr\":false,\"panel\":\"ErrorPanel\"")) << i.label;
    EXPECT_THAT(run.State(i.label), HasSubstr("\"error\":\"Lien invalide.\"")) << i.label;
  }
  // An escaped NUL ends no address early: the address as written cannot be fetched.
  EXPECT_THAT(run.State("nul"), HasSubstr("\"error\":\"Impossible de charger le modèle 3D.\""));
  // A room at infinity does not put the house anywhere: it stays to be placed by another room.
  EXPECT_THAT(run.State("far"), HasSubstr("\"inAr\":true"));
  EXPECT_THAT(run.State("far"), HasSubstr("\"placed\":[]"));
  EXPECT_THAT(run.Lines("log"), Contains(HasSubstr("PlaneTapToPlace: the room's centre is not a finite point")));
  EXPECT_THAT(run.State("good"), HasSubstr("\"placed\":[{\"name\":\"Canapé\""));

  // What was fetched: one model per shown link (and the next one), never the list.
  auto http = run.Lines("http");
  EXPECT_LE(http.size(), 7u);
  for (auto& line : http) {
    if (line.find("nul.glb") != std::string::npos)
      EXPECT_THAT(line, AllOf(HasSubstr("\"error\":\"unreachable: the address holds a NUL character\""),
                              Not(HasSubstr("\"status\""))));
    else
      EXPECT_THAT(line, HasSubstr("\"status\":200"));
  }
  EXPECT_THAT(run.Lines("java"), IsEmpty());
  EXPECT_THAT(run.Lines("log"), Each(Not(HasSubstr("\"level\":\"error\",\"text\":\"WebView"))));
}

}  // namespace
