// The JSON-to-record reader over a record with every field kind it reads: any text gives a
// record, no record (blank text) or a failure with a message; never a crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/json.h"

namespace {

struct Leaf {
  std::string name;
  std::vector<float> values;
};

struct Node {
  std::string text;
  bool flag = false;
  std::int32_t count = 0;
  float ratio = 0;
  double amount = 0;
  Leaf leaf;
  std::vector<Leaf> leaves;
  std::vector<std::int32_t> counts;
  std::vector<double> amounts;
  std::vector<std::string> texts;
};

}  // namespace

template <>
struct Tervane::Engine::Json::Fields<Leaf> {
  static constexpr auto List = std::tuple{Field{"name", &Leaf::name}, Field{"values", &Leaf::values}};
};

template <>
struct Tervane::Engine::Json::Fields<Node> {
  static constexpr auto List =
      std::tuple{Field{"text", &Node::text},     Field{"flag", &Node::flag},     Field{"count", &Node::count},
                 Field{"ratio", &Node::ratio},   Field{"amount", &Node::amount}, Field{"leaf", &Node::leaf},
                 Field{"leaves", &Node::leaves}, Field{"counts", &Node::counts}, Field{"amounts", &Node::amounts},
                 Field{"texts", &Node::texts}};
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = Tervane::Engine::Json::ReadRecord<Node>(text);
  if (!read) {
    Tervane::Fuzz::Check(!read.Error().Text().empty(), "a failure without a message");
    return 0;
  }
  return 0;
}
