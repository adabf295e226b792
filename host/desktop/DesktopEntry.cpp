/*
 * Builds the text of a desktop entry and installs it under the user's data folder. The program's
 * path passes through two layers of escaping, first as an argument of the Exec line and then as a
 * string value of the entry, and the order matters because the second layer doubles the
 * backslashes of the first.
 */
#include "host/desktop/DesktopEntry.h"

#include <glib.h>

#include <fstream>
#include <iostream>

#include "host/files/DurableFile.h"

namespace Tervane::Host {

// The first pass decides on quotes for the whole argument, the second writes it. For example
// /opt/my app/50%$x holds a space and a $, so it becomes "/opt/my app/50%%\$x". An empty argument
// becomes a pair of quotes, or it would vanish from the line.
std::string DesktopEntry::ExecArgument(const std::string& argument) {
  bool quote = argument.empty();
  for (char c : argument)
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) quote = true;
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    // A single % starts a field code in an Exec line. It needs no quotes, so it is not in the list
    // above.
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string DesktopEntry::Text(const std::filesystem::path& executable) {
  // The %u is added after the escaping, so it stays a field code that the desktop replaces with
  // the link.
  std::string exec = ExecArgument(executable.string()) + " gui %u";
  // The entry's string values escape their own backslashes once more.
  std::string escaped;
  for (char c : exec) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tervane\n"
         "Comment=The shop's app, with its AR mode in a virtual room\n"
         "Exec=" + escaped + "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" + std::string(MimeType) + ";\n";
}

Engine::Result<std::filesystem::path> DesktopEntry::Install(const std::filesystem::path& executable,
                                                            const std::filesystem::path& dataHome) {
  namespace fs = std::filesystem;
  if (dataHome.empty() || !dataHome.is_absolute())
    return Engine::Failure{"install-desktop-entry", "the data folder \"" + dataHome.string() + "\" is not absolute"};
  const fs::path folder = dataHome / "applications";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Engine::Failure{folder.string(), "cannot create the folder: " + ec.message()};
  const fs::path file = folder / std::string(FileName);
  if (auto written = DurableFile::Write(file, Text(executable)); !written)
    return Engine::Failure{file.string(), "cannot write the desktop entry: " + written.Error().message};
  // The entry is already written at this point, so a failed refresh is a warning on stderr and
  // Install still succeeds.
  if (gchar* program = g_find_program_in_path("update-desktop-database")) {
    std::string dir = folder.string();
    gchar* argv[] = {program, dir.data(), nullptr};
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, nullptr, &status,
                      &error) ||
        !g_spawn_check_wait_status(status, nullptr))
      std::cerr << "install-desktop-entry: update-desktop-database failed"
                << (error ? " - " + std::string(error->message) : std::string()) << "\n";
    g_clear_error(&error);
    g_free(program);
  }
  return file;
}

}  // namespace Tervane::Host
