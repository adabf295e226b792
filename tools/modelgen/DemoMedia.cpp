/*
 * Builds PDF, JPEG and MP4 files as bytes in memory, with no file access. On the PDF side, text is
 * escaped, wrapped in drawing operators and placed in numbered objects, whose byte offsets are
 * noted while they are written and then listed in the cross-reference table. On the film side,
 * each frame becomes a complete JPEG of flat blocks, and the frame sizes then fill the MP4 tables.
 * MP4 boxes are assembled from the inside out because a box starts with its own size. The film
 * helpers append to a vector passed by the caller, so the order of calls is the order of the
 * bytes.
 */
#include "tools/modelgen/DemoMedia.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Tervane::ModelGen::DemoMedia {

// ---- PDF ----------------------------------------------------------------------------------------

std::string PdfString(std::string_view text) {
  std::string out = "(";
  // The index moves by the length of the sequence and not by one, so a character of several bytes
  // gives a single output character.
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t code = c;
    std::size_t length = 1;
    // 0x110000 lies just past the last Unicode code point, so longer sequences are sure to fall
    // into the "?" case below without being decoded.
    if (c >= 0xF0) code = 0x110000, length = 4;
    else if (c >= 0xE0) code = 0x110000, length = 3;
    else if (c >= 0xC0 && i + 1 < text.size()) code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu), length = 2;
    i += length;
    if (code > 0xFF) code = '?';
    // Parentheses delimit a PDF string and the backslash starts an escape, so all three need a
    // backslash in front.
    if (code == '(' || code == ')' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code < 0x20 || code >= 0x7F) {
      char octal[8];
      // Three digits are written even for small codes, as a digit that follows in the text would
      // otherwise be read as part of the escape. For "é", bytes C3 A9, the code is (3 << 6) | 0x29
      // = 0xE9, written "\351".
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(code));
      out += octal;
    } else {
      out += static_cast<char>(code);
    }
  }
  return out + ")";
}

std::string OnePagePdf(const std::string& content) {
  // An object's number is its index plus one, and references such as "6 0 R" rely on it: inserting
  // or moving an entry means renumbering them. Length counts the content alone, not the line break
  // before endstream.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> "
      "/Contents 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  // The second line is a comment of bytes above 127, the customary sign that the file is binary.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the first digit of "n 0 obj".
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The count is one more than the objects because entry 0, the head of the free list, comes
  // first.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[24];
    // A table entry must be exactly 20 bytes, as readers compute its position: ten digits, a
    // space, five digits, a space, the letter, then a space and a line feed.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string PdfNumber(double value) {
  char buffer[32];
  // Fixed notation, since PDF numbers have no exponent form.
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

std::string PdfText(double x, double y, int size, std::string_view text, bool bold) {
  // F1 and F2 must match the font names in the page resources of OnePagePdf. The text takes the
  // fill colour in force, so callers put an "rg" before it.
  return "BT /" + std::string(bold ? "F2 " : "F1 ") + std::to_string(size) + " Tf " + PdfNumber(x) + " " +
         PdfNumber(y) + " Td " + PdfString(text) + " Tj ET\n";
}

std::string SalonPlanPdf() {
  // The salon of 6 x 4 m seen from above, at 80 points a metre, its sofa against the far wall.
  const double s = 80, left = (595 - 6 * s) / 2, bottom = 300;
  std::string c = "0.184 0.365 0.314 rg 0 782 595 60 re f\n1 1 1 rg " + PdfText(40, 805, 22, "Lunavo", true) +
                  "0.17 0.17 0.17 rg " + PdfText(40, 740, 20, "Plan du salon", true) +
                  PdfText(40, 715, 12, "Vue de dessus, 6 m sur 4 m. Le canapé Oslo contre le mur du fond.");
  // "B" both fills and strokes, so this one rectangle gives the floor and the walls. It comes
  // before the furniture because later shapes cover earlier ones.
  c += "0.969 0.953 0.933 rg 0.184 0.365 0.314 RG 3 w " + PdfNumber(left) + " " + PdfNumber(bottom) + " " +
       PdfNumber(6 * s) + " " + PdfNumber(4 * s) + " re B\n";
  // From 1.95 m to 4.05 m the sofa is centred on the 6 m wall, with 0.05 m left between its back
  // and that wall.
  c += "0.36 0.47 0.58 rg " + PdfNumber(left + 1.95 * s) + " " + PdfNumber(bottom + 4 * s - 0.95 * s) + " " +
       PdfNumber(2.1 * s) + " " + PdfNumber(0.9 * s) + " re f\n";
  c += "0.79 0.45 0.23 rg " + PdfNumber(left + 2.0 * s) + " " + PdfNumber(bottom + 1.3 * s) + " " + PdfNumber(2.0 * s) +
       " " + PdfNumber(1.4 * s) + " re f\n";
  c += "0.17 0.17 0.17 rg " + PdfText(left + 2.6 * s, bottom + 3.4 * s, 11, "Canapé") +
       PdfText(left + 2.7 * s, bottom + 1.9 * s, 11, "Tapis") + PdfText(40, 250, 11, "1 m = 80 points.");
  return OnePagePdf(c);
}

// ---- JPEG: flat 8 x 8 blocks --------------------------------------------------------------------

namespace {

// Packs codes into bytes, highest bit first, and appends them to the caller's vector, which must
// outlive the writer. End has to be called before anything else is appended, or the last partial
// byte is lost.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : _out(out) {}
  // Only the low `count` bits are used, and a count of zero writes nothing.
  void Put(std::uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      _byte = static_cast<std::uint8_t>((_byte << 1) | ((bits >> i) & 1u));
      if (++_filled == 8) Flush();
    }
  }
  // Pads the last byte with ones, as the format asks.
  void End() {
    while (_filled != 0) Put(1, 1);
  }

 private:
  void Flush() {
    _out.push_back(_byte);
    if (_byte == 0xFF) _out.push_back(0x00);  // a coded 0xFF byte is followed by a zero
    _byte = 0;
    _filled = 0;
  }
  std::vector<std::uint8_t>& _out;
  std::uint8_t _byte = 0;
  // Between calls this is 0 to 7, as the eighth bit triggers Flush.
  int _filled = 0;
};

// The DC difference categories 0..11 of the format's standard luminance table, and a table of
// one AC symbol, the end of block, coded "0": every block holds its mean only.
constexpr std::array<std::uint8_t, 16> DcCounts{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

// The code sits in the low `length` bits, the form BitWriter::Put takes.
struct Code {
  std::uint32_t bits;
  int length;
};

// Assigns codes in rising order and doubles the counter at each new length, which keeps any code
// from being the start of another. Length 2 gives 00 to category 0; the counter goes 1, then 2, so
// length 3 gives 010 to 110 to categories 1 to 5, and length 4 gives 1110 to category 6.
std::array<Code, 12> DcCodes() {
  std::array<Code, 12> codes{};
  std::uint32_t code = 0;
  int symbol = 0;
  for (int length = 1; length <= 16; ++length) {
    // The counts add up to 12, the size of the array, so `symbol` stays inside it.
    for (int k = 0; k < DcCounts[length - 1]; ++k) codes[symbol++] = {code++, length};
    code <<= 1;
  }
  return codes;
}

void Marker(std::vector<std::uint8_t>& out, std::uint8_t marker, const std::vector<std::uint8_t>& body) {
  // The stored length includes its own two bytes but not the marker, and has 16 bits, so a body
  // can hold at most 65533 bytes.
  const std::size_t length = body.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  out.insert(out.end(), body.begin(), body.end());
}

std::vector<std::uint8_t> FlatJpeg(int width, int height, const std::function<Rgb(int, int)>& colourAt) {
  std::vector<std::uint8_t> out{0xFF, 0xD8};
  Marker(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  // Every coefficient quantised by 8, so that the mean of a block is coded in steps of one.
  std::vector<std::uint8_t> quant{0};
  quant.insert(quant.end(), 64, 8);
  Marker(out, 0xDB, quant);
  const auto w = static_cast<std::uint8_t>(width >> 8), wl = static_cast<std::uint8_t>(width);
  const auto h = static_cast<std::uint8_t>(height >> 8), hl = static_cast<std::uint8_t>(height);
  // Height comes before width in this segment. The 0x11 of each component means no subsampling, so
  // the scan holds one block of each component in turn, as the loop below writes them.
  Marker(out, 0xC0, {8, h, hl, w, wl, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
  std::vector<std::uint8_t> dht{0x00};
  dht.insert(dht.end(), DcCounts.begin(), DcCounts.end());
  // The symbols are listed in the order DcCodes hands out its codes, so the decoder rebuilds the
  // same table.
  for (std::uint8_t v = 0; v < 12; ++v) dht.push_back(v);
  dht.push_back(0x10);
  // One code of length 1 and none of the fifteen longer lengths; the zero pushed after them is the
  // end-of-block symbol.
  dht.push_back(1);
  dht.insert(dht.end(), 15, 0);
  dht.push_back(0x00);
  Marker(out, 0xC4, dht);
  Marker(out, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0});

  static const std::array<Code, 12> codes = DcCodes();
  BitWriter bits(out);
  // Each component is coded as the difference from its previous block. Starting from zero in every
  // picture lets each frame be decoded alone.
  int previous[3] = {0, 0, 0};
  for (int by = 0; by < height; by += 8)
    for (int bx = 0; bx < width; bx += 8) {
      const Rgb c = colourAt(bx, by);
      const double r = c.r, g = c.g, b = c.b;
      const double ycc[3] = {0.299 * r + 0.587 * g + 0.114 * b, -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
                             0.5 * r - 0.418688 * g - 0.081312 * b + 128};
      for (int k = 0; k < 3; ++k) {
        // The DC coefficient of a flat block is 8 x (value - 128); quantised by 8: value - 128.
        const int dc = std::clamp(static_cast<int>(std::lround(ycc[k])), 0, 255) - 128;
        const int diff = dc - previous[k];
        previous[k] = dc;
        int category = 0;
        // The category is the number of bits in the magnitude. Differences stay within -255 to
        // 255, so it is at most 8 and inside the code table.
        for (int magnitude = std::abs(diff); magnitude; magnitude >>= 1) ++category;
        bits.Put(codes[category].bits, codes[category].length);
        // Negative values are stored shifted, so their first bit is 0: in category 2, 3 is written
        // 11 and -3 becomes -3 + 4 - 1 = 0, written 00. A difference of 0 needs no extra bits.
        if (category) bits.Put(static_cast<std::uint32_t>(diff < 0 ? diff + (1 << category) - 1 : diff), category);
        bits.Put(0, 1);  // end of block
      }
    }
  // Fills the last byte before the end marker, which must start on a byte boundary.
  bits.End();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// ---- MP4 ----------------------------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

void U32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void U16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void Zeros(Bytes& b, std::size_t n) { b.insert(b.end(), n, 0); }
// The array of five is four letters and the closing zero, which is not copied; a tag of another
// length does not compile.
void Tag(Bytes& b, const char (&type)[5]) { b.insert(b.end(), type, type + 4); }

Bytes Box(const char (&type)[5], const Bytes& payload) {
  Bytes b;
  // A box's size counts its own eight bytes of size and tag.
  U32(b, static_cast<std::uint32_t>(8 + payload.size()));
  Tag(b, type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// A full box: version 0 and flags.
Bytes FullBox(const char (&type)[5], std::uint32_t flags, const Bytes& payload) {
  Bytes p;
  U32(p, flags & 0xFFFFFFu);
  p.insert(p.end(), payload.begin(), payload.end());
  return Box(type, p);
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
void Matrix(Bytes& b) {
  // The identity transform: 1.0 is 0x00010000 in 16.16 fixed point, but the last element is 2.30,
  // where 1.0 is 0x40000000.
  for (std::uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) U32(b, v);
}

}  // namespace

std::vector<std::uint8_t> Mp4Film(int width, int height, int frames, int fps,
                                  const std::function<Rgb(int x, int y, int frame)>& colourAt) {
  // The rate must divide 1000 so that a frame lasts a whole number of milliseconds: 8 a second
  // gives 125.
  if (width <= 0 || height <= 0 || width % 8 || height % 8 || width > 4096 || height > 4096 || frames <= 0 ||
      fps <= 0 || 1000 % fps)
    throw std::invalid_argument("Mp4Film: sizes must be multiples of 8 and the rate divide 1000");
  std::vector<Bytes> samples;
  // All the pictures are encoded first, since their sizes go into a table that stands before them
  // in the file.
  for (int f = 0; f < frames; ++f) samples.push_back(FlatJpeg(width, height, [&](int x, int y) { return colourAt(x, y, f); }));

  const std::uint32_t timescale = 1000, delta = 1000 / static_cast<std::uint32_t>(fps);
  const std::uint32_t duration = delta * static_cast<std::uint32_t>(frames);

  Bytes mvhd;
  Zeros(mvhd, 8);  // creation and modification times
  U32(mvhd, timescale);
  U32(mvhd, duration);
  U32(mvhd, 0x00010000);  // rate 1.0
  U16(mvhd, 0x0100);      // volume 1.0
  Zeros(mvhd, 10);
  Matrix(mvhd);
  Zeros(mvhd, 24);
  U32(mvhd, 2);  // next track id

  Bytes tkhd;
  Zeros(tkhd, 8);
  U32(tkhd, 1);  // track id
  Zeros(tkhd, 4);
  U32(tkhd, duration);
  Zeros(tkhd, 8);
  Zeros(tkhd, 8);  // layer, alternate group, volume, reserved
  Matrix(tkhd);
  // Track sizes are 16.16 fixed point, hence the shift; the sample entry below takes plain
  // integers.
  U32(tkhd, static_cast<std::uint32_t>(width) << 16);
  U32(tkhd, static_cast<std::uint32_t>(height) << 16);

  Bytes mdhd;
  Zeros(mdhd, 8);
  U32(mdhd, timescale);
  U32(mdhd, duration);
  // Three letters of five bits, counted from a = 1: 21, 14 and 4 give 21 x 1024 + 14 x 32 + 4 =
  // 0x55C4.
  U16(mdhd, 0x55C4);  // language "und"
  U16(mdhd, 0);

  Bytes hdlr;
  Zeros(hdlr, 4);
  Tag(hdlr, "vide");
  Zeros(hdlr, 12);
  for (char c : std::string_view("Lunavo video")) hdlr.push_back(static_cast<std::uint8_t>(c));
  hdlr.push_back(0);

  Bytes vmhd;
  Zeros(vmhd, 8);
  Bytes dref;
  U32(dref, 1);
  const Bytes url = FullBox("url ", 1, {});  // the media is in this file
  dref.insert(dref.end(), url.begin(), url.end());

  Bytes entry;  // a visual sample entry for Motion-JPEG frames
  Zeros(entry, 6);
  U16(entry, 1);  // data reference index
  Zeros(entry, 16);
  U16(entry, static_cast<std::uint32_t>(width));
  U16(entry, static_cast<std::uint32_t>(height));
  U32(entry, 0x00480000);  // 72 dpi
  U32(entry, 0x00480000);
  Zeros(entry, 4);
  U16(entry, 1);  // one frame a sample
  Bytes name(32, 0);
  const std::string_view compressor = "Photo - JPEG";
  // A fixed field of 32 bytes: the length, here 12, then the letters, then zeros.
  name[0] = static_cast<std::uint8_t>(compressor.size());
  std::copy(compressor.begin(), compressor.end(), name.begin() + 1);
  entry.insert(entry.end(), name.begin(), name.end());
  U16(entry, 0x0018);  // colour, 24 bits
  U16(entry, 0xFFFF);
  Bytes stsd;
  U32(stsd, 1);
  const Bytes jpeg = Box("jpeg", entry);
  stsd.insert(stsd.end(), jpeg.begin(), jpeg.end());

  Bytes stts;
  // One run covers the film, as every frame has the same duration.
  U32(stts, 1);
  U32(stts, static_cast<std::uint32_t>(frames));
  U32(stts, delta);
  Bytes stsc;
  U32(stsc, 1);
  U32(stsc, 1);
  U32(stsc, static_cast<std::uint32_t>(frames));  // every sample in one chunk
  U32(stsc, 1);
  Bytes stsz;
  // Zero says that the samples differ in size, so one size for each follows.
  U32(stsz, 0);
  U32(stsz, static_cast<std::uint32_t>(frames));
  std::size_t media = 0;
  for (const Bytes& s : samples) {
    U32(stsz, static_cast<std::uint32_t>(s.size()));
    media += s.size();
  }

  Bytes ftyp;
  Tag(ftyp, "isom");
  U32(ftyp, 0x200);
  Tag(ftyp, "isom");
  Tag(ftyp, "mp41");
  const Bytes fileType = Box("ftyp", ftyp);

  // The chunk's offset is known once the movie box's size is, which it does not change.
  auto movie = [&](std::uint32_t chunkOffset) {
    Bytes stco;
    U32(stco, 1);
    U32(stco, chunkOffset);
    // The chunk offset has a fixed width of 32 bits, so this box is equally long whatever offset
    // is passed in.
    const Bytes stbl = Box("stbl", Cat({FullBox("stsd", 0, stsd), FullBox("stts", 0, stts), FullBox("stsc", 0, stsc),
                                        FullBox("stsz", 0, stsz), FullBox("stco", 0, stco)}));
    const Bytes minf = Box("minf", Cat({FullBox("vmhd", 1, vmhd), Box("dinf", FullBox("dref", 0, dref)), stbl}));
    const Bytes mdia = Box("mdia", Cat({FullBox("mdhd", 0, mdhd), FullBox("hdlr", 0, hdlr), minf}));
    const Bytes trak = Box("trak", Cat({FullBox("tkhd", 3, tkhd), mdia}));
    return Box("moov", Cat({FullBox("mvhd", 0, mvhd), trak}));
  };
  // A first build with offset 0 is only measured. In the second, the offset is the file type box,
  // this size and the 8 bytes of the "mdat" header, which is where the first picture starts.
  const std::size_t moovSize = movie(0).size();
  Bytes out = Cat({fileType, movie(static_cast<std::uint32_t>(fileType.size() + moovSize + 8))});
  U32(out, static_cast<std::uint32_t>(8 + media));
  Tag(out, "mdat");
  // Same order as the size table, since a player finds each picture by adding up the sizes before
  // it.
  for (const Bytes& s : samples) out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::vector<std::uint8_t> SofaFilm(std::uint32_t accent) {
  const Rgb wall{164, 178, 153}, floor{158, 115, 74}, sofa{92, 120, 148};
  // The casts keep the low eight bits: 0x2F5D50 gives 47, 93 and 80.
  const Rgb band{static_cast<std::uint8_t>(accent >> 16), static_cast<std::uint8_t>(accent >> 8),
                 static_cast<std::uint8_t>(accent)};
  // Both sizes are multiples of 8, as Mp4Film demands, and 24 frames at 8 a second last three
  // seconds.
  constexpr int Width = 320, Height = 192, Frames = 24, Fps = 8;
  return Mp4Film(Width, Height, Frames, Fps, [&](int x, int y, int frame) {
    if (y < 24) return band;
    // The sofa slides from the left to the middle of the room, its seat and arms.
    const int left = 16 + frame * 4;
    // x and y are block corners, so multiples of 8, while `left` grows by 4: the sofa therefore
    // jumps 8 pixels every second frame, keeping its width of 144.
    const bool seat = x >= left && x < left + 144 && y >= 104 && y < 144;
    const bool back = x >= left + 8 && x < left + 136 && y >= 80 && y < 104;
    if (seat || back) return sofa;
    // The floor starts at 128, above the bottom of the seat at 144, so the sofa stands in front of
    // the line where wall and floor meet.
    return y < 128 ? wall : floor;
  });
}

}  // namespace Tervane::ModelGen::DemoMedia
