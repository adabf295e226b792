#include "host/trace/JsonLinesTrace.h"

namespace Tervane::Host {

JsonLinesTrace::JsonLinesTrace(const std::filesystem::path& path, std::function<std::string()> stamp)
    : _out(path, std::ios::binary | std::ios::trunc), _stamp(std::move(stamp)) {}

void JsonLinesTrace::Emit(std::string_view key, std::string_view json) {
  std::lock_guard lock(_mutex);
  std::string line = "{" + _stamp() + ",";
  AppendJsonString(line, key);
  line += ':';
  line.append(json);
  line += "}\n";
  _out << line;
  _out.flush();
}

}  // namespace Tervane::Host
