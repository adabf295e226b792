#pragma once
// The desktop entry that makes the app the handler of its scheme (x-scheme-handler/tervane), so
// that a browser hands links such as the sign-in return (`tervane://auth?...`) to
// `tervane gui LINK`, which passes them on to the running app.
//
//   auto written = Host::DesktopEntry::Install("/opt/tervane/bin/tervane", g_get_user_data_dir());
//   // <data home>/applications/tervane.desktop, and the desktop's handler cache refreshed
//
// Any thread; it writes files and may run `update-desktop-database`.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/engine.h"

namespace Tervane::Host {

class DesktopEntry {
 public:
  static constexpr std::string_view FileName = "tervane.desktop";
  static constexpr std::string_view MimeType = "x-scheme-handler/tervane";

  // The entry's text, starting `executable gui LINK`.
  static std::string Text(const std::filesystem::path& executable);
  // `path` as one argument of an Exec line (quoted when it must be, % doubled), before the
  // escapes of the entry's string values.
  static std::string ExecArgument(const std::string& argument);
  // Writes <dataHome>/applications/tervane.desktop (replacing an older one), then runs
  // `update-desktop-database <dataHome>/applications` when that program is installed. Gives the
  // file written.
  static Engine::Result<std::filesystem::path> Install(const std::filesystem::path& executable,
                                                       const std::filesystem::path& dataHome);
};

}  // namespace Tervane::Host
