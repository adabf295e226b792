#pragma once
// The options of one command of `tervane` (and of `tervane-desktop`): the options it knows, with
// or without a value, and its plain arguments. Anything else on the command line is refused with
// one line on stderr that ends with the command's usage, and exit code 2.
//
//   Host::CommandLine line("tervane run", "SCENARIO.json --out DIR [--url https://host]");
//   line.Value("--out", "a folder").Value("--url", "an address");
//   if (auto code = line.Read(argc, argv)) return *code;   // 2 for a bad line, 0 after --help
//   if (line.Arguments().size() != 1) return line.Refuse("one scenario file, please");
//   std::string out = line.Get("--out").value_or("");
//
// A value is the next argument, whatever it holds, except one of the command's own options: then
// the value is missing ("--out --url x"). An option given twice keeps its last value.
// `--help` (or `-h`) prints the usage on stdout and gives 0. Any thread; no state beyond the object.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Tervane::Host {

class CommandLine {
 public:
  // `command` as the user typed it ("tervane demo"); `usage` the rest of its usage line.
  CommandLine(std::string command, std::string usage);

  // An option without a value.
  CommandLine& Flag(const std::string& name);
  // An option with a value; `what` names the value in the message when it is missing ("a folder").
  CommandLine& Value(const std::string& name, const std::string& what);
  // The options of the app's window (`tervane gui` but --url, the window of `tervane demo`), which
  // the headless launcher checks too without loading the window's libraries.
  CommandLine& WindowOptions();
  // The usage of the window's commands, after "tervane gui" and "tervane demo".
  static constexpr const char* GuiUsage =
      "[--url https://host] [--screen WxH[@DPI][,safe X,Y,W,H]] [--storage DIR] [--scale F] "
      "[--help-overlay first|always|never] [--trace FILE] [--record FILE.json] [tervane://LINK]";
  static constexpr const char* DemoUsage =
      "[--headless] [--out DIR] [--screen WxH[@DPI][,safe X,Y,W,H]] [--storage DIR] [--scale F] "
      "[--help-overlay first|always|never] [--trace FILE] [--record FILE.json] [tervane://LINK]";

  // Reads the arguments after the command. Nothing when they are well formed; else the exit
  // code, after the one line on stderr (2), or the usage on stdout for --help (0).
  std::optional<int> Read(int argc, char** argv);

  bool Has(const std::string& name) const { return _given.contains(name); }
  std::optional<std::string> Get(const std::string& name) const;
  // The plain arguments, in order.
  const std::vector<std::string>& Arguments() const { return _arguments; }
  // The arguments in order with the options named here (and their values) left out: what the
  // command hands on to another reader.
  std::vector<char*> Without(int argc, char** argv, const std::vector<std::string>& names) const;

  // Prints "COMMAND: TEXT (usage: COMMAND USAGE)" on stderr and gives 2.
  int Refuse(const std::string& text) const;
  // An unknown command of `tervane`: one line naming the known ones ("run|gui|..."); gives 2.
  static int RefuseCommand(const std::string& command, const std::string& commands);
  std::string UsageLine() const { return _usage.empty() ? _command : _command + " " + _usage; }

 private:
  struct Known {
    bool takesValue = false;
    std::string what;
  };
  std::string _command, _usage;
  std::map<std::string, Known> _known;
  std::map<std::string, std::string> _given;
  std::vector<std::string> _arguments;
};

}  // namespace Tervane::Host
