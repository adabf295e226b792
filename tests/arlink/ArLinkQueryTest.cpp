/*
 * Checks how an AR link is taken apart in two steps: ParseQuery turns the URL into a map of keys
 * to decoded text, then the three FromQuery readers pick "models" or "modelUrl", "rooms" and
 * "pieces" out of that map and parse the JSON there. The readers are mostly given hand-built maps,
 * so a failure there cannot come from the splitting or the percent-decoding; the last test runs
 * the whole path on one link. The fixture's log lines are part of what is checked: bad input must
 * give exactly the listed warnings, and tolerated input none.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arlink/ArHousePieceList.h"
#include "arlink/ArPieceList.h"
#include "arlink/ArRoomList.h"
#include "platform/engine.h"

using namespace Tervane;
using Query = std::map<std::string, std::string>;

namespace {

// encodeURIComponent, as the page builds its links.
std::string Encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte is taken as unsigned because std::isalnum is undefined for negative values other than
  // EOF, which UTF-8 bytes above 127 would be in a signed char.
  for (unsigned char c : text) {
    // Neither "+" nor the space is in the kept set: they leave as %2B and %20, so a "+" in a name
    // survives a reader that takes a bare one for a space.
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first, then low: the first byte of "é" is 0xC3, so 12 gives "C" and 3 gives "3",
      // written %C3.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class ArLinkQuery : public ::testing::Test {
 protected:
  // Lines of all levels are kept, not just warnings, so an empty list proves that nothing at all
  // was logged. The level name goes in front, which is where the "warning: " of the expected texts
  // comes from.
  ArLinkQuery() {
    _world.AddLogSink([this](Engine::LogLevel level, std::string_view text) {
      logs.push_back(std::string(Engine::LevelName(level)) + ": " + std::string(text));
    });
  }

  Engine::World _world;
  std::vector<std::string> logs;
};

// The query starts at the first "?" and is cut at "&", then at the first "=" of a part, so "a=b=c"
// gives the value "b=c". A part with no "=" or with nothing before it is left out, while "k="
// stays with an empty value.
TEST_F(ArLinkQuery, SplitsTheQueryOfALink) {
  struct Case {
    std::optional<std::string> url;
    Query expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {}},
      {"tervane://ar", {}},
      {"tervane://ar?", {}},
      {"tervane://ar?mode=house-real", {{"mode", "house-real"}}},
      {"tervane://ar?mode=house-real&mode=house-mini", {{"mode", "house-mini"}}},  // the last one counts
      {"tervane://ar?mode=HOUSE-REAL", {{"mode", "HOUSE-REAL"}}},
      {"tervane://ar?name=A+B&plus=A%2BB&both=%2B+", {{"name", "A B"}, {"plus", "A+B"}, {"both", "+ "}}},
      {"tervane://ar?m%6Fde=house-real", {{"m%6Fde", "house-real"}}},  // keys are not decoded
      {"tervane://ar?a+b=1", {{"a+b", "1"}}},
      {"tervane://ar?=x&novalue&&k=&=", {{"k", ""}}},
      {"tervane://ar?a=b=c", {{"a", "b=c"}}},
      {"tervane://ar?x=1&y=2#top", {{"x", "1"}, {"y", "2#top"}}},  // the fragment stays in the value
      {"tervane://ar/any/path?x=1?y=2", {{"x", "1?y=2"}}},
      {"https://elsewhere.example/?modelUrl=https%3A%2F%2Fcdn%2Fa.glb", {{"modelUrl", "https://cdn/a.glb"}}},
      {"tervane://ar?name=caf%C3%A9&raw=déjà", {{"name", "café"}, {"raw", "déjà"}}},
      {"tervane://ar?Mode=1&mode=2", {{"Mode", "1"}, {"mode", "2"}}},
  };
  for (const Case& c : cases) {
    // The URL is dereferenced only when there is one; the first case has none and must give an
    // empty map.
    auto query = c.url ? AR::ArPieceList::ParseQuery(*c.url) : AR::ArPieceList::ParseQuery(std::nullopt);
    EXPECT_EQ(query, c.expected) << c.url.value_or("(no URL)");
  }
  // Leaving out "novalue" or "=x" is silent, unlike a value that does not decode.
  EXPECT_TRUE(logs.empty());
}

// A bad part costs only itself: the first "a" is dropped and the later "a=ok" stands, while "c"
// and "d" are missing altogether.
TEST_F(ArLinkQuery, SkipsAValueThatDoesNotDecodeWithAWarning) {
  auto query = AR::ArPieceList::ParseQuery("tervane://ar?a=%zz&b=2&c=%FF&a=ok&d=100%");
  EXPECT_EQ(query, (Query{{"a", "ok"}, {"b", "2"}}));
  // One warning per dropped value, in the order of the link. A malformed escape is placed by its
  // offset in the raw value, so the "%" of "100%" is at 3. "%FF" is a well-formed escape, but the
  // byte 0xFF cannot occur in UTF-8, and that offset counts decoded bytes.
  EXPECT_EQ(logs, (std::vector<std::string>{
                      "warning: ArPieceList: bad query value (percent-decoding: malformed escape \"%zz\" at offset 0)",
                      "warning: ArPieceList: bad query value (percent-decoding: the decoded text is not valid UTF-8 "
                      "(byte offset 0))",
                      "warning: ArPieceList: bad query value (percent-decoding: malformed escape \"%\" at offset 3)",
                  }));
}

// A copy of the two fields with memberwise equality, so that one EXPECT_EQ compares whole lists,
// order and length included.
struct Model {
  std::string url;
  std::string name;
  bool operator==(const Model&) const = default;
};

std::vector<Model> ModelsOf(const AR::ArPieceList& list) {
  std::vector<Model> models;
  for (const auto& item : list.items) models.push_back({item.url, item.name});
  return models;
}

TEST_F(ArLinkQuery, ReadsTheModels) {
  const std::string a = R"({"url":"https://cdn/a.glb","name":"Canapé"})";
  const std::string b = R"({"url":"https://cdn/b.glb","name":""})";
  const std::string http = R"({"url":"http://cdn/h.glb","name":"H"})";
  struct Case {
    const char* what;
    Query query;
    std::vector<Model> models;
    std::int32_t index;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}, 0},
      {"empty models", {{"models", ""}}, {}, 0},
      {"blank models", {{"models", "  "}}, {}, 0},
      {"two models", {{"models", "{\"items\":[" + a + "," + b + "],\"index\":1}"}},
       {{"https://cdn/a.glb", "Canapé"}, {"https://cdn/b.glb", ""}}, 1},
      {"index below", {{"models", "{\"items\":[" + a + "," + b + "],\"index\":-3}"}},
       {{"https://cdn/a.glb", "Canapé"}, {"https://cdn/b.glb", ""}}, 0},
      {"index beyond", {{"models", "{\"items\":[" + a + "," + b + "],\"index\":99}"}},
       {{"https://cdn/a.glb", "Canapé"}, {"https://cdn/b.glb", ""}}, 1},
      {"index into the kept items", {{"models", "{\"items\":[" + http + "," + a + "," + b + "],\"index\":1}"}},
       {{"https://cdn/a.glb", "Canapé"}, {"https://cdn/b.glb", ""}}, 1},
      {"index not an integer", {{"models", "{\"items\":[" + a + "," + b + "],\"index\":1.5}"}},
       {{"https://cdn/a.glb", "Canapé"}, {"https://cdn/b.glb", ""}}, 0},
      {"unusable items dropped",
       {{"models", R"({"items":[null,{},{"url":""},{"url":"HTTPS://cdn/u.glb"},{"url":5},{"name":"n"},)" + a +
                       R"(,{"url":" https://cdn/s.glb"}]})"}},
       {{"https://cdn/a.glb", "Canapé"}}, 0},
      {"modelUrl alone", {{"modelUrl", "https://cdn/one.glb"}}, {{"https://cdn/one.glb", ""}}, 0},
      {"modelUrl in plain http is used unchanged", {{"modelUrl", "http://cdn/one.glb"}}, {{"http://cdn/one.glb", ""}}, 0},
      {"modelUrl when every model is plain http",
       {{"models", "{\"items\":[" + http + "," + http + "],\"index\":1}"}, {"modelUrl", "http://cdn/one.glb"}},
       {{"http://cdn/one.glb", ""}}, 0},
      {"modelUrl ignored when models yield one",
       {{"models", "{\"items\":[" + a + "]}"}, {"modelUrl", "https://cdn/one.glb"}},
       {{"https://cdn/a.glb", "Canapé"}}, 0},
      {"models without items", {{"models", R"({"index":3})"}, {"modelUrl", "https://cdn/one.glb"}},
       {{"https://cdn/one.glb", ""}}, 0},
      {"empty modelUrl", {{"modelUrl", ""}}, {}, 0},
  };
  for (const Case& c : cases) {
    auto list = AR::ArPieceList::FromQuery(c.query);
    EXPECT_EQ(ModelsOf(list), c.models) << c.what;
    EXPECT_EQ(list.index, c.index) << c.what;
  }
  // logs.front() is evaluated only when the check fails, hence never on an empty list. Blank
  // values, dropped items and clamped indexes must all stay silent.
  EXPECT_TRUE(logs.empty()) << logs.front();
}

// A bare array is valid JSON but still refused, and "modelUrl" then steps in as if "models" were
// absent.
TEST_F(ArLinkQuery, UnreadableModelsAreLoggedAndTreatedAsAbsent) {
  auto list = AR::ArPieceList::FromQuery(
      {{"models", R"([{"url":"https://cdn/a.glb"}])"}, {"modelUrl", "https://cdn/one.glb"}});
  EXPECT_EQ(ModelsOf(list), (std::vector<Model>{{"https://cdn/one.glb", ""}}));

  // The item is complete but the list is never closed, and nothing of it is kept. The text has 37
  // characters, so the error is reported at column 38, just past its end.
  list = AR::ArPieceList::FromQuery({{"models", R"({"items":[{"url":"https://cdn/a.glb"})"}});
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(list.index, 0);

  EXPECT_EQ(logs, (std::vector<std::string>{
                      "warning: ArPieceList: unreadable models (expected a JSON object at the top level, found an "
                      "array)",
                      "warning: ArPieceList: unreadable models (line 1, column 38: expected ',' or ']', found the end "
                      "of the text)",
                  }));
}

// A missing field or one of the wrong type reads as 0 or "", without a warning and without
// dropping the room: "4" in quotes is not converted to a number. Unknown keys such as "extra" are
// ignored.
TEST_F(ArLinkQuery, ReadsRooms) {
  auto rooms = AR::ArRoomList::FromQuery(
      {{"rooms", R"({"items":[{"name":"Salon","x":2.5,"z":-1},{"name":"Cuisine","x":"4"},{}],"extra":1})"}});
  ASSERT_EQ(rooms.size(), 3u);  // elements are not checked here
  EXPECT_EQ(rooms[0].name, "Salon");
  EXPECT_EQ(rooms[0].x, 2.5f);
  EXPECT_EQ(rooms[0].z, -1.0f);
  EXPECT_EQ(rooms[1].name, "Cuisine");
  EXPECT_EQ(rooms[1].x, 0.0f);
  EXPECT_EQ(rooms[2].name, "");

  // Absent, empty, blank, without items or with null items: all of these mean no rooms, and none
  // is worth a warning.
  for (const Query& empty : {Query{}, Query{{"rooms", ""}}, Query{{"rooms", "{}"}}, Query{{"rooms", " "}},
                             Query{{"rooms", R"({"items":null})"}}})
    EXPECT_TRUE(AR::ArRoomList::FromQuery(empty).empty());
  EXPECT_TRUE(logs.empty());

  EXPECT_TRUE(AR::ArRoomList::FromQuery({{"rooms", R"([{"name":"Salon"}])"}}).empty());
  // The comma after the 1 promises another key, so the "}" at column 18 is the error; trailing
  // commas are not tolerated.
  EXPECT_TRUE(AR::ArRoomList::FromQuery({{"rooms", "{\"items\":[{\"x\":1,}]}"}}).empty());
  EXPECT_EQ(logs, (std::vector<std::string>{
                      "warning: ArRoomList: unreadable rooms (expected a JSON object at the top level, found an array)",
                      "warning: ArRoomList: unreadable rooms (line 1, column 18: expected a string key, found '}')",
                  }));
}

// The room array is passed on at whatever length it has. An element that is not a number becomes 0
// in its place rather than being removed, so the numbers after it keep their positions:
// [1,"a",null,4,5] reads as 1, 0, 0, 4, 5.
TEST_F(ArLinkQuery, ReadsHousePieces) {
  auto pieces = AR::ArHousePieceList::FromQuery({{"pieces", R"({"items":[
      {"id":"sofa-1","name":"Canapé","x":1.25,"z":-0.5,"rotation":90,"room":[0,-2,4.5,3],"w":2,"d":0.9},
      {"id":"lamp","room":[1,2,3]},
      {"id":"odd","room":[1,"a",null,4,5]}]})"}});
  ASSERT_EQ(pieces.size(), 3u);
  const AR::ArHousePiece& sofa = pieces[0];
  EXPECT_EQ(sofa.id, "sofa-1");
  EXPECT_EQ(sofa.name, "Canapé");
  EXPECT_EQ(sofa.x, 1.25f);
  EXPECT_EQ(sofa.z, -0.5f);
  EXPECT_EQ(sofa.rotation, 90.0f);
  EXPECT_EQ(sofa.room, (std::vector<float>{0, -2, 4.5f, 3}));
  EXPECT_EQ(sofa.w, 2.0f);
  // 0.9 has no exact binary form, so this exact comparison also requires the reader to arrive at
  // the same float as the literal.
  EXPECT_EQ(sofa.d, 0.9f);
  EXPECT_EQ(pieces[1].room, (std::vector<float>{1, 2, 3}));  // kept: the house pieces decide
  EXPECT_EQ(pieces[1].w, 0.0f);
  EXPECT_EQ(pieces[2].room, (std::vector<float>{1, 0, 0, 4, 5}));

  EXPECT_TRUE(AR::ArHousePieceList::FromQuery({}).empty());
  EXPECT_TRUE(AR::ArHousePieceList::FromQuery({{"pieces", ""}}).empty());
  EXPECT_TRUE(logs.empty());
  EXPECT_TRUE(AR::ArHousePieceList::FromQuery({{"pieces", "\"sofa\""}}).empty());
  EXPECT_EQ(logs, (std::vector<std::string>{
                      "warning: ArHousePieceList: unreadable pieces (expected a JSON object at the top level, found a "
                      "string)",
                  }));
}

// The model url and name contain "&", "=" and "+", which would split the link or turn into spaces
// if they were not encoded.
TEST_F(ArLinkQuery, ALinkAsThePageBuildsIt) {
  std::string models = R"({"items":[{"url":"http://cdn/old.glb","name":"Old"},)"
                       R"({"url":"https://cdn/maison.glb?v=2&x=1","name":"Maison A+B & fils"}],"index":1})";
  std::string rooms = R"({"items":[{"name":"Le salon","x":3,"z":4}]})";
  std::string pieces = R"({"items":[{"id":"t 1","name":"Table","room":[0,0,5,5],"w":1,"d":1}]})";
  std::string url = "tervane://ar?models=" + Encode(models) + "&mode=house-real&rooms=" + Encode(rooms) +
                    "&pieces=" + Encode(pieces) + "&modelUrl=" + Encode("https://cdn/unused.glb");

  auto query = AR::ArPieceList::ParseQuery(url);
  EXPECT_EQ(query.at("mode"), "house-real");
  auto list = AR::ArPieceList::FromQuery(query);
  EXPECT_EQ(ModelsOf(list), (std::vector<Model>{{"https://cdn/maison.glb?v=2&x=1", "Maison A+B & fils"}}));
  // The link says 1, but the http model is dropped, leaving one model and 0 as the last valid
  // index.
  EXPECT_EQ(list.index, 0);
  auto roomList = AR::ArRoomList::FromQuery(query);
  ASSERT_EQ(roomList.size(), 1u);
  EXPECT_EQ(roomList[0].name, "Le salon");
  EXPECT_EQ(roomList[0].z, 4.0f);
  auto pieceList = AR::ArHousePieceList::FromQuery(query);
  ASSERT_EQ(pieceList.size(), 1u);
  EXPECT_EQ(pieceList[0].id, "t 1");

  // A bare "+" is a space: a page that forgets to escape one loses it.
  auto careless = AR::ArPieceList::ParseQuery(
      R"(tervane://ar?models={"items":[{"url":"https://cdn/a.glb","name":"A+B"}]})");
  // Raw JSON gets through unescaped here because it contains no "&" or "%". at(0) throws if the
  // list is empty, which fails the test instead of reading past the end.
  EXPECT_EQ(AR::ArPieceList::FromQuery(careless).items.at(0).name, "A B");
  EXPECT_TRUE(logs.empty());
}

}  // namespace
