#pragma once
// One page message, read from its JSON object; every field is optional (empty when absent).

#include <string>
#include <tuple>

#include "platform/json.h"

namespace Tervane::AR {

struct NativeRequest {
  std::string action;
  std::string url;
  std::string filename;
  std::string mime;
  std::string title;
  std::string data;
  std::string color;
};

}  // namespace Tervane::AR

template <>
struct Tervane::Engine::Json::Fields<Tervane::AR::NativeRequest> {
  using R = Tervane::AR::NativeRequest;
  static constexpr auto List = std::tuple{
      Field<R, std::string>{"action", &R::action}, Field<R, std::string>{"url", &R::url},
      Field<R, std::string>{"filename", &R::filename}, Field<R, std::string>{"mime", &R::mime},
      Field<R, std::string>{"title", &R::title},   Field<R, std::string>{"data", &R::data},
      Field<R, std::string>{"color", &R::color}};
};
