#pragma once
// A compact JSON text, written front to back: the generator's GLB header and link values.
//
//   JsonText json;
//   json.BeginObject().Key("x").Number(1.5f).Key("name").String("Salon").EndObject();
//   json.Text();   // {"x":1.5,"name":"Salon"}
//
// Misuse (a value where a key is due, an unbalanced end) throws std::logic_error.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tervane::ModelGen {

class JsonText {
 public:
  JsonText& BeginObject();
  JsonText& EndObject();
  JsonText& BeginArray();
  JsonText& EndArray();
  JsonText& Key(std::string_view key);
  JsonText& String(std::string_view value);
  // The shortest text that reads back as the same float; never "-0" (a mirrored zero stays 0).
  JsonText& Number(float value);
  JsonText& Integer(std::uint64_t value);
  JsonText& Bool(bool value);
  // A complete JSON value written elsewhere, inserted as it is.
  JsonText& Raw(std::string_view value);

  // The text so far; complete once every object and array is closed.
  const std::string& Text() const { return _text; }

  static std::string FormatFloat(float value);

 private:
  struct Level {
    bool object = false;
    bool empty = true;
  };
  void BeforeValue();
  void Quote(std::string_view value);

  std::string _text;
  std::vector<Level> _levels;
  bool _afterKey = false;  // a key was written, its value is due
  bool _done = false;      // the top-level value is complete
};

}  // namespace Tervane::ModelGen
