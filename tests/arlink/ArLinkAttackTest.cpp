// AR links as any app or page could write them: absurd numbers, escapes that do not decode,
// repeated keys and thousands of entries. Reading never fails; what cannot be read is treated as
// absent, and a link left without a usable model is the invalid link.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "arlink/ArHousePieceList.h"
#include "arlink/ArPieceList.h"
#include "arlink/ArRoomList.h"
#include "platform/engine.h"
#include "tests/TestText.h"

using namespace Tervane;

namespace {

using TestSupport::PercentEncode;

const std::string A = R"({"url":"https://cdn/a.glb","name":"A"})";
const std::string B = R"({"url":"https://cdn/b.glb","name":"B"})";
const std::string C = R"({"url":"https://cdn/c.glb","name":"C"})";

std::string ModelsLink(const std::string& index) {
  return "tervane://ar?models=" + PercentEncode("{\"items\":[" + A + "," + B + "," + C + "],\"index\":" + index + "}");
}

class ArLinkAttack : public ::testing::Test {
 protected:
  ArLinkAttack() {
    _world.AddLogSink([this](Engine::LogLevel level, std::string_view text) {
      if (level == Engine::LogLevel::Warning) warnings.push_back(std::string(text));
    });
  }
  static std::vector<std::string> Urls(const AR::ArPieceList& list) {
    std::vector<std::string> urls;
    for (auto& item : list.items) urls.push_back(item.url);
    return urls;
  }

  Engine::World _world;
  std::vector<std::string> warnings;
};

// The model index as anything but a plain integer: JSON that is not JSON makes the whole value
// unreadable (then "modelUrl" is the fallback), a number that is JSON but not a 32-bit integer
// leaves the index at 0, and a number beyond the list is clamped.
TEST_F(ArLinkAttack, AbsurdIndexNumbers) {
  const std::vector<std::string> abc = {"https://cdn/a.glb", "https://cdn/b.glb", "https://cdn/c.glb"};
  struct Case {
    std::string index;
    bool readable;
    std::int32_t expected;
  } cases[] = {
      {"1e309", false, 0},        {"-1e309", false, 0},         {"NaN", false, 0},
      {"Infinity", false, 0},     {"-Infinity", false, 0},      {"0x2", false, 0},
      {"+1", false, 0},           {"01", false, 0},             {"1.", false, 0},
      {"99999999999999999999", false, 0},                       {"-99999999999999999999", false, 0},
      {"-0", true, 0},            {"-0.0", true, 0},            {" 2 ", true, 2},
      {"\"2\"", true, 0},         {"true", true, 0},            {"null", true, 0},
      {"2147483647", true, 2},    {"2147483648", true, 0},      {"-2147483649", true, 0},
      {"9223372036854775807", true, 0},                         {"1e2", true, 2},
      {"2.0", true, 2},           {"1E0", true, 1},             {"1e-400", true, 0},
      {"[1]", true, 0},           {"{\"i\":1}", true, 0},
  };
  for (const Case& c : cases) {
    warnings.clear();
    auto query = AR::ArPieceList::ParseQuery(ModelsLink(c.index) + "&modelUrl=" + PercentEncode("https://cdn/one.glb"));
    auto list = AR::ArPieceList::FromQuery(query);
    if (c.readable) {
      EXPECT_EQ(Urls(list), abc) << c.index;
      EXPECT_EQ(list.index, c.expected) << c.index;
      EXPECT_TRUE(warnings.empty()) << c.index << ": " << warnings.front();
    } else {
      EXPECT_EQ(Urls(list), std::vector<std::string>{"https://cdn/one.glb"}) << c.index;
      EXPECT_EQ(list.index, 0) << c.index;
      ASSERT_EQ(warnings.size(), 1u) << c.index;
      EXPECT_EQ(warnings[0].rfind("ArPieceList: unreadable models (", 0), 0u) << warnings[0];
    }
  }
}

// Room and piece coordinates beyond a float read as infinities; this reader keeps them (the house
// pieces skip such a piece), and a number beyond a double makes the whole value unreadable.
TEST_F(ArLinkAttack, AbsurdCoordinates) {
  auto query = AR::ArPieceList::ParseQuery(
      "tervane://ar?rooms=" + PercentEncode(R"({"items":[{"name":"Loin","x":1e39,"z":-1e39},{"name":"Zéro","x":-0,"z":3.4e38}]})") +
      "&pieces=" + PercentEncode(R"({"items":[{"id":"p","x":1e39,"room":[0,0,1e39,-1e39],"w":-0}]})"));
  auto rooms = AR::ArRoomList::FromQuery(query);
  ASSERT_EQ(rooms.size(), 2u);
  EXPECT_TRUE(std::isinf(rooms[0].x) && rooms[0].x > 0);
  EXPECT_TRUE(std::isinf(rooms[0].z) && rooms[0].z < 0);
  EXPECT_EQ(rooms[1].x, 0.0f);
  EXPECT_TRUE(std::isfinite(rooms[1].z));
  auto pieces = AR::ArHousePieceList::FromQuery(query);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_TRUE(std::isinf(pieces[0].x));
  EXPECT_TRUE(warnings.empty());

  for (const char* bad : {R"({"items":[{"name":"Loin","x":1e309}]})", R"({"items":[{"name":"Loin","x":NaN}]})",
                          R"({"items":[{"name":"Loin","x":0x10}]})", R"({"items":[{"name":"Loin","x":+1}]})"}) {
    warnings.clear();
    EXPECT_TRUE(AR::ArRoomList::FromQuery({{"rooms", bad}}).empty()) << bad;
    ASSERT_EQ(warnings.size(), 1u) << bad;
    EXPECT_EQ(warnings[0].rfind("ArRoomList: unreadable rooms (", 0), 0u) << warnings[0];
  }
}

// An escape that does not decode drops its part with a warning, so the link reads as if that
// part were not there; an escape that decodes to a NUL or a bare "%" is text like any other.
TEST_F(ArLinkAttack, EscapesThatDoNotDecode) {
  const std::string good = PercentEncode("{\"items\":[" + A + "]}");
  struct Case {
    std::string value;
    bool decodes;
    std::string decoded;
  } cases[] = {
      {"%", false, ""},
      {"abc%", false, ""},
      {"%4", false, ""},
      {"%G1", false, ""},
      {"%1G", false, ""},
      {"%%41", false, ""},
      {"%E9", false, ""},              // a Latin-1 é alone is not UTF-8
      {"%C3", false, ""},              // a sequence cut short
      {"%C0%AF", false, ""},           // an overlong "/"
      {"%E0%80%AF", false, ""},
      {"%ED%A0%80", false, ""},        // an encoded surrogate
      {"%F4%90%80%80", false, ""},     // beyond U+10FFFF
      {"%80", false, ""},
      {"%00", true, std::string(1, '\0')},
      {"a%00b", true, std::string("a\0b", 3)},
      {"%2525", true, "%25"},          // decoded once only
      {"%2B+", true, "+ "},
      {"%C3%A9", true, "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    warnings.clear();
    auto query = AR::ArPieceList::ParseQuery("tervane://ar?models=" + good + "&modelUrl=" + c.value);
    EXPECT_EQ(AR::ArPieceList::FromQuery(query).items.size(), 1u) << c.value;  // the other part is unharmed
    if (c.decodes) {
      EXPECT_EQ(query.at("modelUrl"), c.decoded) << c.value;
      EXPECT_TRUE(warnings.empty()) << c.value;
    } else {
      EXPECT_EQ(query.count("modelUrl"), 0u) << c.value;
      ASSERT_EQ(warnings.size(), 1u) << c.value;
      EXPECT_EQ(warnings[0].rfind("ArPieceList: bad query value (percent-decoding: ", 0), 0u) << warnings[0];
    }
  }
  // The models value itself broken: no model, so the link is invalid.
  warnings.clear();
  auto broken = AR::ArPieceList::FromQuery(AR::ArPieceList::ParseQuery("tervane://ar?models=" + good + "%E9"));
  EXPECT_TRUE(broken.items.empty());
  EXPECT_EQ(warnings.size(), 1u);
  // A NUL escaped inside the JSON text is a control character JSON does not allow raw.
  warnings.clear();
  EXPECT_TRUE(AR::ArPieceList::FromQuery(
                  AR::ArPieceList::ParseQuery("tervane://ar?models=" + PercentEncode(R"({"items":[{"url":"https://cdn/a)") +
                                              "%00" + PercentEncode(R"(.glb"}]})")))
                  .items.empty());
  EXPECT_EQ(warnings.size(), 1u);
}

// A later part with the same key replaces the earlier one, unless it does not decode (then it is
// dropped and the earlier value stays); inside the JSON a repeated key also replaces.
TEST_F(ArLinkAttack, RepeatedKeys) {
  const std::string ab = PercentEncode("{\"items\":[" + A + "," + B + "]}");
  const std::string c = PercentEncode("{\"items\":[" + C + "]}");
  struct Case {
    std::string query;
    std::vector<std::string> urls;
    std::int32_t index;
  } cases[] = {
      {"models=" + ab + "&models=" + c, {"https://cdn/c.glb"}, 0},
      {"models=" + ab + "&models=", {}, 0},                               // the empty one wins: invalid
      {"models=" + ab + "&models=%E9", {"https://cdn/a.glb", "https://cdn/b.glb"}, 0},
      {"models=%7Bbad&models=" + c, {"https://cdn/c.glb"}, 0},
      {"models=" + c + "&models=%7Bbad", {}, 0},                          // unreadable JSON wins: invalid
      {"modelUrl=https%3A%2F%2Fcdn%2Fx.glb&modelUrl=https%3A%2F%2Fcdn%2Fy.glb", {"https://cdn/y.glb"}, 0},
      {"models=" + PercentEncode("{\"items\":[" + A + "," + B + "],\"index\":0,\"index\":1}"),
       {"https://cdn/a.glb", "https://cdn/b.glb"}, 1},
      {"models=" + PercentEncode("{\"items\":[" + A + "],\"items\":[" + B + "," + C + "]}"),
       {"https://cdn/b.glb", "https://cdn/c.glb"}, 0},
      {"models=" + PercentEncode(R"({"items":[{"url":"https://cdn/a.glb","url":"http://evil/a.glb"}]})"), {}, 0},
      {"models=" + PercentEncode(R"({"items":[{"url":"http://evil/a.glb","url":"https://cdn/a.glb"}]})"),
       {"https://cdn/a.glb"}, 0},
  };
  for (const Case& k : cases) {
    auto list = AR::ArPieceList::FromQuery(AR::ArPieceList::ParseQuery("tervane://ar?" + k.query));
    EXPECT_EQ(Urls(list), k.urls) << k.query;
    EXPECT_EQ(list.index, k.index) << k.query;
  }
}

// Ten thousand models, rooms and pieces in one link are read as they are, quickly: the models
// are loaded one at a time later, and only the first eight rooms get a button.
TEST_F(ArLinkAttack, TenThousandEntriesInOneLink) {
  std::string models = "{\"items\":[", rooms = "{\"items\":[", pieces = "{\"items\":[";
  for (int i = 0; i < 10000; ++i) {
    const std::string n = std::to_string(i), comma = i ? "," : "";
    models += comma + R"({"url":"https://cdn/m)" + n + R"(.glb","name":"M)" + n + "\"}";
    rooms += comma + R"({"name":"R)" + n + R"(","x":)" + n + R"(,"z":1})";
    pieces += comma + R"({"id":"p)" + n + R"(","x":1,"z":2,"rotation":90,"room":[0,0,5,5],"w":1,"d":1})";
  }
  models += "],\"index\":9999}";
  rooms += "]}";
  pieces += "]}";
  const std::string link = "tervane://ar?mode=house-mini&models=" + PercentEncode(models) + "&rooms=" + PercentEncode(rooms) +
                           "&pieces=" + PercentEncode(pieces);
  ASSERT_GT(link.size(), 1500000u);
  auto query = AR::ArPieceList::ParseQuery(link);
  auto list = AR::ArPieceList::FromQuery(query);
  ASSERT_EQ(list.items.size(), 10000u);
  EXPECT_EQ(list.index, 9999);
  EXPECT_EQ(list.items[9999].url, "https://cdn/m9999.glb");
  EXPECT_EQ(AR::ArRoomList::FromQuery(query).size(), 10000u);
  EXPECT_EQ(AR::ArHousePieceList::FromQuery(query).size(), 10000u);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
