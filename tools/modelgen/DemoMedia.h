#pragma once
// The demo's documents: one-page PDF files and a short MP4 film, small files that a viewer
// opens, written by our own code (no outside tool). The film's frames are baseline JPEG pictures
// made of flat 8 x 8 blocks (each block one colour, so only its mean is coded), in an MP4 file
// of one Motion-JPEG video track; common players and the desktop's media frameworks show it.
//
//   std::string pdf = DemoMedia::OnePagePdf("BT /F1 24 Tf 40 780 Td (Lunavo) Tj ET\n");
//   std::vector<std::uint8_t> film = DemoMedia::SofaFilm(0x2F5D50);
//
// Deterministic: the same arguments give the same bytes. Any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Tervane::ModelGen::DemoMedia {

// UTF-8 text as a PDF string in WinAnsi (Latin-1 for the letters the shop uses); characters
// outside Latin-1 become "?".
std::string PdfString(std::string_view text);
// One A4 page drawn by `content` (PDF drawing operators), with Helvetica as /F1 and bold as /F2.
std::string OnePagePdf(const std::string& content);
// "BT ... ET": `text` at (x, y) in points, in Helvetica (bold: Helvetica-Bold) of `size`.
std::string PdfText(double x, double y, int size, std::string_view text, bool bold = false);
// A length in points with two decimals.
std::string PdfNumber(double value);

// The salon's plan as the demo scenario saves it.
std::string SalonPlanPdf();

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
// An MP4 file of `frames` pictures width x height (multiples of 8) at `fps`; colourAt(x, y,
// frame) gives the colour of each 8 x 8 block by its top-left pixel.
std::vector<std::uint8_t> Mp4Film(int width, int height, int frames, int fps,
                                  const std::function<Rgb(int x, int y, int frame)>& colourAt);
// Three seconds of a sofa sliding across a room, in the given accent colour (0xRRGGBB).
std::vector<std::uint8_t> SofaFilm(std::uint32_t accent);

}  // namespace Tervane::ModelGen::DemoMedia
