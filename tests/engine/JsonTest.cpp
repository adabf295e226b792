/*
 * Reads JSON text into plain structs and checks the values, the tolerated mismatches and the exact
 * error texts. Most tests go through Json::ReadRecord<Doc>, which finds the members of Doc, Item
 * and Point by their Fields tables; Read and ErrorOf wrap it for texts that should succeed and
 * fail. The depth and number tests call Json::Parse with their own sinks instead, to see what the
 * parser hands over before any struct is filled.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tervane::Engine;

namespace {

struct Point {
  float x = 0;
  float z = 0;
};

// Holds one member of each kind the reader can fill: text, integer, boolean, floating point, a
// nested record and an array of numbers. The initial values matter, because tests expect them for
// absent or wrongly typed keys.
struct Item {
  std::string url;
  std::string name;
  std::int32_t count = 0;
  bool flag = false;
  double weight = 0;
  Point at;
  std::vector<float> box;
};

struct Doc {
  std::vector<Item> items;
  std::int32_t index = 0;
  std::vector<std::vector<std::int32_t>> grid;
  std::vector<std::string> tags;
};

}  // namespace

// An explicit specialisation must be declared in a namespace that encloses the primary template,
// so the unnamed namespace is closed before these tables and reopened after them. They must also
// come before the first use of ReadRecord<Doc>, which would otherwise instantiate the general
// template.
template <>
struct Tervane::Engine::Json::Fields<Point> {
  // Each entry pairs a JSON key with the member it fills. The key is matched with its case, so the
  // text here must be spelled as it is in the documents.
  static constexpr auto List = std::tuple{Field{"x", &Point::x}, Field{"z", &Point::z}};
};
template <>
struct Tervane::Engine::Json::Fields<Item> {
  static constexpr auto List =
      std::tuple{Field{"url", &Item::url},       Field{"name", &Item::name}, Field{"count", &Item::count},
                 Field{"flag", &Item::flag},     Field{"weight", &Item::weight}, Field{"at", &Item::at},
                 Field{"box", &Item::box}};
};
// Listing a vector of Item here makes the reader depend on the Item table above, and through it on
// the one for Point.
template <>
struct Tervane::Engine::Json::Fields<Doc> {
  static constexpr auto List = std::tuple{Field{"items", &Doc::items}, Field{"index", &Doc::index},
                                          Field{"grid", &Doc::grid}, Field{"tags", &Doc::tags}};
};

namespace {

// Returns a default Doc when the text fails to parse or is blank. The check is an EXPECT because
// the fatal ASSERT macros need a function returning void; the test therefore goes on, and the
// failing text is in the log.
Doc Read(const std::string& text) {
  auto read = Json::ReadRecord<Doc>(text);
  EXPECT_TRUE(read.Ok()) << text << " -> " << (read.Ok() ? "" : read.Error().Text());
  if (!read.Ok() || !read.Value()) return {};
  return *read.Value();
}

// A text that parses gives "(read)", so a missing error shows up as a readable mismatch in the
// caller's comparison.
std::string ErrorOf(const std::string& text) {
  auto read = Json::ReadRecord<Doc>(text);
  if (read.Ok()) return "(read)";
  return read.Error().Text();
}

TEST(JsonRead, NestedRecordsArraysOfRecordsAndOfNumbers) {
  Doc doc = Read(R"({"index": 1, "items": [
      {"url": "https://a", "name": "A", "count": 3, "flag": true, "weight": 2.5,
       "at": {"x": 1.5, "z": -2}, "box": [0, 1.25, -3e2, 4]},
      {"name": "B"}],
    "grid": [[1, 2], [], [3]], "tags": ["x", "y"]})");
  ASSERT_EQ(doc.items.size(), 2u);
  const Item& a = doc.items[0];
  EXPECT_EQ(a.url, "https://a");
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(a.count, 3);
  EXPECT_TRUE(a.flag);
  EXPECT_EQ(a.weight, 2.5);
  EXPECT_EQ(a.at.x, 1.5f);
  EXPECT_EQ(a.at.z, -2.0f);
  EXPECT_EQ(a.box, (std::vector<float>{0, 1.25f, -300, 4}));
  EXPECT_EQ(doc.items[1].name, "B");
  EXPECT_EQ(doc.items[1].url, "");
  EXPECT_EQ(doc.index, 1);
  // The empty inner array keeps its place as an empty row instead of being dropped.
  EXPECT_EQ(doc.grid, (std::vector<std::vector<std::int32_t>>{{1, 2}, {}, {3}}));
  EXPECT_EQ(doc.tags, (std::vector<std::string>{"x", "y"}));
}

TEST(JsonRead, WrongTypesNullAndAbsentLeaveZeroOrEmpty) {
  // Every member of the first item is given a value of the wrong type, and the next two elements
  // are not objects at all. None of this is a parse error: the text is valid JSON, so the read
  // succeeds with initial values.
  Doc doc = Read(R"({"items": [{"url": 5, "name": null, "count": "3", "flag": 1, "weight": true,
                                "at": [1, 2], "box": {"x": 1}},
                               null, 7],
                     "index": "2", "grid": "no", "tags": [1, "t", null]})");
  ASSERT_EQ(doc.items.size(), 3u);  // a wrongly typed element still takes its place
  for (const Item& item : doc.items) {
    EXPECT_EQ(item.url, "");
    EXPECT_EQ(item.name, "");
    EXPECT_EQ(item.count, 0);
    EXPECT_FALSE(item.flag);
    EXPECT_EQ(item.weight, 0);
    EXPECT_EQ(item.at.x, 0);
    EXPECT_TRUE(item.box.empty());
  }
  EXPECT_EQ(doc.index, 0);
  EXPECT_TRUE(doc.grid.empty());
  // Elements that are not strings become empty strings, so "t" stays at index 1.
  EXPECT_EQ(doc.tags, (std::vector<std::string>{"", "t", ""}));
}

TEST(JsonRead, IntegerFieldsTakeOnlyExactIntegersInRange) {
  struct Case {
    const char* value;
    std::int32_t expected;
  };
  // What counts is the value and not the spelling: 7.0 and 1e2 are whole numbers and are taken,
  // 2.5 is not and gives 0 instead of 2. 2147483648 is one above the 32-bit maximum and must give
  // 0, not wrap round to a negative number; 18446744073709551615 is 2^64 - 1, which plain
  // truncation would turn into -1.
  for (auto c : {Case{"7", 7}, Case{"-7", -7}, Case{"7.0", 7}, Case{"1e2", 100}, Case{"2.5", 0},
                 Case{"2147483647", 2147483647}, Case{"2147483648", 0}, Case{"-2147483648", INT32_MIN},
                 Case{"1e300", 0}, Case{"-0", 0}, Case{"18446744073709551615", 0}})
    EXPECT_EQ(Read(std::string(R"({"index":)") + c.value + "}").index, c.expected) << c.value;
}

TEST(JsonRead, UnknownKeysAreSkippedWhateverTheyHold) {
  // 600 arrays inside the outer object make 601 levels, under the limit of 1024, so a skipped
  // value is still walked to its end at some depth. The "items" inside "other" must not land in
  // the Doc's own items.
  std::string deep(600, '[');
  deep += std::string(600, ']');
  Doc doc = Read(R"({"other": {"items": [{"url": "no"}]}, "Index": 9, "deep": )" + deep +
                 R"(, "items": [{"url": "u", "extra": [1, {"a": null}]}], "index": 4})");
  ASSERT_EQ(doc.items.size(), 1u);
  EXPECT_EQ(doc.items[0].url, "u");
  EXPECT_EQ(doc.index, 4);  // keys are case-sensitive: "Index" is unknown
}

TEST(JsonRead, RepeatedKeyLastOneWins) {
  // A repeated key replaces the earlier value and does not add to it: appending would leave three
  // items here. A last value of the wrong type also replaces, which is why "name" and "tags" end
  // up empty.
  Doc doc = Read(R"({"index": 1, "index": 2,
                     "items": [{"url": "a"}, {"url": "b"}], "items": [{"url": "c", "name": "n", "name": 5}],
                     "tags": ["x"], "tags": null})");
  EXPECT_EQ(doc.index, 2);
  ASSERT_EQ(doc.items.size(), 1u);
  EXPECT_EQ(doc.items[0].url, "c");
  EXPECT_EQ(doc.items[0].name, "");  // the last "name" is not a string
  EXPECT_TRUE(doc.tags.empty());
}

TEST(JsonRead, StringEscapesAndUnicode) {
  Doc doc = Read(R"({"tags": ["caf\u00e9", "\ud83d\ude00", "a\"b\\c\/d\n", "nul\u0000x", "déjà"]})");
  ASSERT_EQ(doc.tags.size(), 5u);
  EXPECT_EQ(doc.tags[0], "caf\xC3\xA9");
  EXPECT_EQ(doc.tags[1], "\xF0\x9F\x98\x80");
  EXPECT_EQ(doc.tags[2], "a\"b\\c/d\n");
  // The length is passed because the constructor taking only a pointer would stop at the embedded
  // NUL and give "nul".
  EXPECT_EQ(doc.tags[3], std::string("nul\0x", 5));
  EXPECT_EQ(doc.tags[4], "déjà");
}

TEST(JsonRead, HalfASurrogatePairAloneReadsAsTheReplacementCharacter) {
  // What JSON.stringify writes for a string cut in the middle of an emoji.
  Doc doc = Read(R"({"tags": ["\ud800", "\udc00x", "\udc00\ud800", "\ud800\u0041", "a\ud83d", "\ud83d\ude00\ud83d",
                              "\uD800\n"], "index": 3})");
  // The three UTF-8 bytes of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  ASSERT_EQ(doc.tags.size(), 7u);
  EXPECT_EQ(doc.tags[0], fffd);
  EXPECT_EQ(doc.tags[1], fffd + "x");
  // A low half followed by a high half is no pair, so each is replaced on its own.
  EXPECT_EQ(doc.tags[2], fffd + fffd);
  EXPECT_EQ(doc.tags[3], fffd + "A");
  EXPECT_EQ(doc.tags[4], "a" + fffd);
  EXPECT_EQ(doc.tags[5], "\xF0\x9F\x98\x80" + fffd);
  EXPECT_EQ(doc.tags[6], fffd + "\n");
  EXPECT_EQ(doc.index, 3);
  EXPECT_EQ(Json::MaxDepth, 1024u);
}

TEST(JsonRead, SixteenMegabyteStringValue) {
  std::string big(16 * 1024 * 1024, 'Q');
  Doc doc = Read(R"({"tags": [")" + big + R"("]})");
  ASSERT_EQ(doc.tags.size(), 1u);
  EXPECT_EQ(doc.tags[0].size(), big.size());
  // Equal length alone would not show characters damaged on the way, so the contents are compared
  // too.
  EXPECT_EQ(doc.tags[0], big);
}

TEST(JsonRead, BlankTextGivesNoRecord) {
  for (const char* text : {"", "   ", "\n\t \r\n"}) {
    // Blank text is a success without a record, which callers can tell both from a parse error and
    // from "{}". Read would hide the difference by returning a default Doc, so this test calls
    // ReadRecord itself.
    auto read = Json::ReadRecord<Doc>(text);
    ASSERT_TRUE(read.Ok()) << read.Error().Text();
    EXPECT_FALSE(read.Value().has_value());
  }
}

TEST(JsonRead, TopLevelMustBeAnObject) {
  const char* prefix = "expected a JSON object at the top level, found ";
  EXPECT_EQ(ErrorOf("[1, 2]"), std::string(prefix) + "an array");
  EXPECT_EQ(ErrorOf(R"( "text" )"), std::string(prefix) + "a string");
  EXPECT_EQ(ErrorOf("12.5"), std::string(prefix) + "a number");
  EXPECT_EQ(ErrorOf("-3"), std::string(prefix) + "a number");
  EXPECT_EQ(ErrorOf("true"), std::string(prefix) + "a boolean");
  EXPECT_EQ(ErrorOf("null"), std::string(prefix) + "null");
}

TEST(JsonRead, MalformedTextSaysWhatAndWhere) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Lines and columns count from 1 and point at the character that could not be accepted: in
  // {"a":1,} the closing brace is the eighth. A number out of range is reported at its first
  // character, column 6, since the whole number is at fault. Invalid UTF-8 is given as a byte
  // offset from 0, and the six bytes before the bad one make that 6.
  const std::vector<Case> cases = {
      {"{", "line 1, column 2: expected a string key, found the end of the text"},
      {"{\"a\":1,}", "line 1, column 8: expected a string key, found '}'"},
      {"{\"a\" 1}", "line 1, column 6: expected ':' after the key, found '1'"},
      {"{\"a\":1 \"b\":2}", "line 1, column 8: expected ',' or '}', found '\"'"},
      {"{\"a\":[1,2}", "line 1, column 10: expected ',' or ']', found '}'"},
      {"{\"a\":}", "line 1, column 6: expected a JSON value, found '}'"},
      {"{\n  \"a\": 1,\n  \"b\": tru\n}", "line 3, column 11: expected 'true', found the control character 0x0A"},
      {"{\"é\": x}", "line 1, column 7: expected a JSON value, found 'x'"},  // columns count characters
      {"{\"a\":01}", "line 1, column 7: expected '.', 'e' or the end of the number after a leading 0, found '1'"},
      {"{\"a\":1.}", "line 1, column 8: expected a digit after the decimal point, found '}'"},
      {"{\"a\":-}", "line 1, column 7: expected a digit, found '}'"},
      {"{\"a\":1e}", "line 1, column 8: expected a digit in the exponent, found '}'"},
      {"{\"a\":\"x}", "line 1, column 9: expected the closing '\"' of a string, found the end of the text"},
      {"{\"a\":\"\\q\"}", "line 1, column 8: expected one of \" \\ / b f n r t u after '\\', found 'q'"},
      {"{\"a\":\"\\u12G4\"}", "line 1, column 11: expected four hexadecimal digits after '\\u', found 'G'"},
      {"{\"a\":\"\\ud800\\u12G4\"}", "line 1, column 17: expected four hexadecimal digits after '\\u', found 'G'"},
      {"{\"a\":\"tab\there\"}",
       "line 1, column 10: expected an escape in place of the control character 0x09 inside a string"},
      {"{} {}", "line 1, column 4: expected the end of the text after the JSON value, found '{'"},
      {"{}x", "line 1, column 3: expected the end of the text after the JSON value, found 'x'"},
      {"{'a':1}", "line 1, column 2: expected a string key, found '''"},
      {"{\"a\":1e400}", "line 1, column 6: number out of range"},
      {"{\"a\":-1e400}", "line 1, column 6: number out of range"},
      // An exponent at the limit of 64 bits: the range check must not overflow adding to it.
      {"{\"a\":12e9223372036854775807}", "line 1, column 6: number out of range"},
      {"{\"a\":-12e+9223372036854775807}", "line 1, column 6: number out of range"},
      {"{\"a\":18446744073709551616}", "line 1, column 6: number out of range"},
      {"{\"a\":\"\xC3\"}", "byte offset 6: invalid UTF-8"},
      {"{\"a\":\"\xED\xA0\x80\"}", "byte offset 6: invalid UTF-8"},  // an encoded surrogate
      {"{\"a\":\"\xC0\xAF\"}", "byte offset 6: invalid UTF-8"},      // an overlong "/"
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
}

TEST(JsonRead, TinyNumbersUnderflowToZeroInsteadOfFailing) {
  // 1e-400 is smaller than the least positive double and reads as 0, whereas 1e400 has no finite
  // double near it and is an error. The count after it shows that parsing carried on.
  Doc doc = Read(R"({"items": [{"weight": 1e-400, "count": 2}]})");
  ASSERT_EQ(doc.items.size(), 1u);
  EXPECT_EQ(doc.items[0].weight, 0);
  EXPECT_EQ(doc.items[0].count, 2);
}

// A sink that takes arrays of arrays to any depth, to show the walk is not recursive.
class DepthSink final : public Json::Sink {
 public:
  // The deepest level is kept by reference in the test, so it outlives the chain of sinks and can
  // be read after the parse.
  DepthSink(int level, int& deepest) : _level(level), _deepest(deepest) {
    if (level > deepest) deepest = level;
  }
  // Accepting both arrays and objects lets one class serve as the root object and as every array
  // below it.
  bool IsArray() const override { return true; }
  bool IsRecord() const override { return true; }
  Json::Sink* Key(std::string_view) override { return Next(); }
  Json::Sink* Element() override { return Next(); }

 private:
  // Each sink owns its latest child, so the returned pointer holds until the next call on the same
  // parent, which replaces the child.
  Json::Sink* Next() {
    _child = std::make_unique<DepthSink>(_level + 1, _deepest);
    return _child.get();
  }
  int _level;
  int& _deepest;
  std::unique_ptr<DepthSink> _child;
};

TEST(JsonRead, DeepNestingIsReadUpToTheLimitAndCleanlyRefusedBeyond) {
  // The outer object is a level of its own, so nested(n) is n + 1 levels deep.
  auto nested = [](int arrays) { return "{\"a\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}"; };
  int deepest = 0;
  DepthSink root(1, deepest);
  auto ok = Json::Parse(nested(1023), root);  // the object and 1023 arrays: 1024 levels
  ASSERT_TRUE(ok.Ok()) << ok.Error().Text();
  EXPECT_EQ(deepest, 1024);

  // The text before the brackets is five characters long, so bracket n stands at column 5 + n. The
  // object is level 1, which makes the 1024th bracket level 1025, the first one refused, at column
  // 1029.
  EXPECT_EQ(ErrorOf(nested(1024)), "line 1, column 1029: nesting deeper than 1024 levels");
  // These brackets are never closed, yet the error is about depth and not about the end of the
  // text, so parsing stops at the limit without reading the rest.
  std::string huge = "{\"a\":" + std::string(1'000'000, '[');
  EXPECT_EQ(ErrorOf(huge), "line 1, column 1029: nesting deeper than 1024 levels");
  std::string objects;
  // Each object opens with five characters, so the 1025th starts at 1024 * 5 + 1 = 5121.
  for (int i = 0; i < 200'000; ++i) objects += "{\"a\":";
  EXPECT_EQ(ErrorOf(objects), "line 1, column 5121: nesting deeper than 1024 levels");
}

// Records what the reader hands over for numbers.
class NumberSink final : public Json::Sink {
 public:
  bool IsRecord() const override { return true; }
  // Returning the sink itself makes the root object also receive the value of its member.
  Json::Sink* Key(std::string_view) override { return this; }
  void Number(double d, std::optional<std::int64_t> exact) override {
    value = d;
    integer = exact;
  }
  // No case below expects -1, so a Number call that never came is noticed here. The empty integer
  // could not show it, because some cases expect it empty.
  double value = -1;
  std::optional<std::int64_t> integer;
};

TEST(JsonRead, NumbersCarryTheExactIntegerWhenThereIsOne) {
  struct Case {
    const char* text;
    double value;
    std::optional<std::int64_t> integer;
  };
  // 9007199254740993 is 2^53 + 1, which a double rounds down to ...992, so the exact integer has
  // to be carried beside it. 9223372036854775808 is 2^63, one more than a signed 64-bit integer
  // holds, while its negative just fits.
  const std::vector<Case> cases = {
      {"42", 42, 42},
      {"-42", -42, -42},
      {"4.0", 4, 4},
      {"4.5", 4.5, std::nullopt},
      {"2e3", 2000, 2000},
      {"9007199254740993", 9007199254740992.0, 9007199254740993},  // beyond double precision
      {"-9223372036854775808", -9223372036854775808.0, INT64_MIN},
      {"9223372036854775808", 9223372036854775808.0, std::nullopt},
      {"1e19", 1e19, std::nullopt},
  };
  for (const Case& c : cases) {
    NumberSink sink;
    auto parsed = Json::Parse(std::string("{\"n\":") + c.text + "}", sink);
    ASSERT_TRUE(parsed.Ok()) << c.text << ": " << parsed.Error().Text();
    EXPECT_EQ(sink.value, c.value) << c.text;
    EXPECT_EQ(sink.integer, c.integer) << c.text;
  }
}

}  // namespace
