#pragma once
// PNG files of textures, for the scenario runner's screenshots.
//
//   auto shot = renderer.Capture();                        // after the frame was drawn
//   if (shot) if (auto written = Host::WritePng(*shot.Value(), out / "placed.png"); !written)
//     std::cerr << written.Error().Text() << "\n";
//
// Any thread; the texture must not change meanwhile.

#include <filesystem>

#include "platform/render.h"

namespace Tervane::Host {

// Writes an 8-bit RGBA PNG, top row first, replacing any file there, through DurableFile (a
// temporary beside it, flushed, renamed into place). Fails (where the path) when the file cannot
// be written, leaving no partial file behind.
Engine::Result<bool> WritePng(const Engine::Texture2D& texture, const std::filesystem::path& path);

}  // namespace Tervane::Host
