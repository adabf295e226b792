/*
 * Sorts a command's arguments into options and plain arguments by a table of known names. Flag and
 * Value fill that table, so they have to be called before Read, which stores what Get then looks
 * up. Without uses the same table but walks argv afresh, so it does not depend on Read.
 */
#include "host/headless/CommandLine.h"

#include <iostream>

namespace Tervane::Host {

CommandLine::CommandLine(std::string command, std::string usage) : _command(std::move(command)), _usage(std::move(usage)) {}

CommandLine& CommandLine::Flag(const std::string& name) {
  _known[name] = Known{};
  return *this;
}

CommandLine& CommandLine::Value(const std::string& name, const std::string& what) {
  _known[name] = Known{true, what};
  return *this;
}

CommandLine& CommandLine::WindowOptions() {
  return Value("--screen", "WIDTHxHEIGHT[@DPI][,safe X,Y,W,H]")
      .Value("--storage", "a folder")
      .Value("--scale", "a number")
      .Value("--help-overlay", "first, always or never")
      .Value("--trace", "a file")
      .Value("--record", "a scenario file to write");
}

std::optional<int> CommandLine::Read(int argc, char** argv) {
  // Results of an earlier Read are dropped; the known options stay.
  _given.clear();
  _arguments.clear();
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << "usage: " << UsageLine() << "\n";
      return 0;
    }
    auto known = _known.find(a);
    if (known == _known.end()) {
      // A lone "-" is a plain argument, being one character long; "-5" is refused here unless a
      // preceding option took it as its value.
      if (a.size() > 1 && a[0] == '-') return Refuse("unknown option \"" + a + "\"");
      _arguments.push_back(a);
      continue;
    }
    if (!known->second.takesValue) {
      _given[a] = "";
      continue;
    }
    // Only known names are turned away as values, so "--out -x" stores "-x". The increment below
    // steps over the value, or the loop would read it again as an argument.
    if (i + 1 >= argc || _known.contains(argv[i + 1])) return Refuse(a + " needs " + known->second.what);
    _given[a] = argv[++i];
  }
  return std::nullopt;
}

std::optional<std::string> CommandLine::Get(const std::string& name) const {
  auto it = _given.find(name);
  if (it == _given.end()) return std::nullopt;
  return it->second;
}

// The result holds argv's own pointers, not copies, so it is valid only as long as those strings
// are.
std::vector<char*> CommandLine::Without(int argc, char** argv, const std::vector<std::string>& names) const {
  std::vector<char*> kept;
  for (int i = 0; i < argc; ++i) {
    bool dropped = false;
    for (const auto& name : names)
      if (name == argv[i]) dropped = true;
    if (!dropped) {
      kept.push_back(argv[i]);
      continue;
    }
    auto known = _known.find(argv[i]);
    // The value goes with its option. If the option came last, this only moves i past argc and the
    // loop ends.
    if (known != _known.end() && known->second.takesValue) ++i;
  }
  return kept;
}

int CommandLine::Refuse(const std::string& text) const {
  std::cerr << _command << ": " << text << " (usage: " << UsageLine() << ")\n";
  return 2;
}

int CommandLine::RefuseCommand(const std::string& command, const std::string& commands) {
  std::cerr << "tervane: unknown command \"" << command << "\" (usage: tervane " << commands
            << " ...; tervane COMMAND --help for its options)\n";
  return 2;
}

}  // namespace Tervane::Host
