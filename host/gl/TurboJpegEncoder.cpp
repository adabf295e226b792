#include "host/gl/TurboJpegEncoder.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <new>
#include <string>

namespace Tervane::Host {

namespace {

struct CompressorDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct BufferDeleter {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

void CheckQuality(const char* where, int quality) {
  if (quality < 1 || quality > 100)
    Engine::FailContract(std::string(where) + ": quality " + std::to_string(quality) + " outside 1..100");
}

}  // namespace

Engine::Result<std::vector<std::uint8_t>> TurboJpegEncoder::Encode(const Engine::Texture2D& texture, int quality) {
  CheckQuality("TurboJpegEncoder::Encode", quality);
  // One compressor per thread, kept for the thread's next photo: making one costs more than a
  // small photo's entropy coding.
  thread_local std::unique_ptr<void, CompressorDeleter> compressor;
  if (!compressor) compressor.reset(tjInitCompress());
  if (!compressor) return Engine::Failure{"TurboJpegEncoder", std::string("no compressor: ") + tjGetErrorStr2(nullptr)};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Texture rows run bottom to top; a JPEG file starts with the top row.
  const int status = tjCompress2(compressor.get(), texture.RgbaBytes().data(), texture.Width(), texture.Width() * 4,
                                 texture.Height(), TJPF_RGBA, &out, &size, TJSAMP_420, quality, TJFLAG_BOTTOMUP);
  std::unique_ptr<unsigned char, BufferDeleter> owned(out);
  if (status != 0)
    return Engine::Failure{"TurboJpegEncoder", std::string("encoding failed: ") + tjGetErrorStr2(compressor.get())};
  return std::vector<std::uint8_t>(owned.get(), owned.get() + size);
}

// ---- the row encoder -----------------------------------------------------------------------

// libjpeg's compressor writing into a vector. Its errors jump back to the setjmp of the method
// that called into libjpeg; those methods make no object with a destructor after their setjmp,
// and the callbacks below none that a jump would leave. The callbacks find it through
// cinfo.client_data.
struct TurboJpegEncoder::RowEncoder::Compressor {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;
  bool finished = false;
  std::string failure;  // set once encoding failed; every later call gives it
  std::vector<std::uint8_t> bytes;
  std::vector<JSAMPROW> rows;  // the current band's rows, top first

  Compressor() {
    cinfo.client_data = this;
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = &ErrorExit;
    errors.output_message = &OutputMessage;
    destination.init_destination = &InitDestination;
    destination.empty_output_buffer = &EmptyOutputBuffer;
    destination.term_destination = &TermDestination;
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&cinfo);
  }

  Engine::Failure Failed() {
    if (failure.empty()) failure = std::string("encoding failed: ") + message;
    return Engine::Failure{"TurboJpegEncoder", failure};
  }

  static Compressor& Of(j_common_ptr cinfo) { return *static_cast<Compressor*>(cinfo->client_data); }
  static Compressor& Of(j_compress_ptr cinfo) { return *static_cast<Compressor*>(cinfo->client_data); }

  [[noreturn]] static void ErrorExit(j_common_ptr cinfo) {
    Compressor& c = Of(cinfo);
    (*cinfo->err->format_message)(cinfo, c.message);
    std::longjmp(c.jump, 1);
  }
  static void OutputMessage(j_common_ptr) {}  // warnings do not change the bytes; nothing to print

  // Grows the output without letting an exception cross libjpeg's frames; false when out of memory.
  static bool Grow(Compressor& c, std::size_t size) noexcept {
    try {
      c.bytes.resize(size);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  static void InitDestination(j_compress_ptr cinfo) {
    Compressor& c = Of(cinfo);
    const std::size_t first =
        std::max<std::size_t>(4096, static_cast<std::size_t>(cinfo->image_width) * cinfo->image_height / 16);
    if (!Grow(c, first)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    cinfo->dest->next_output_byte = c.bytes.data();
    cinfo->dest->free_in_buffer = c.bytes.size();
  }
  static boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    // libjpeg calls this with the whole buffer full, whatever free_in_buffer says.
    Compressor& c = Of(cinfo);
    const std::size_t used = c.bytes.size();
    if (!Grow(c, used * 2)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    cinfo->dest->next_output_byte = c.bytes.data() + used;
    cinfo->dest->free_in_buffer = c.bytes.size() - used;
    return TRUE;
  }
  static void TermDestination(j_compress_ptr cinfo) {
    Compressor& c = Of(cinfo);
    c.bytes.resize(c.bytes.size() - cinfo->dest->free_in_buffer);
  }

  bool Start(int width, int height, int quality) {
    if (setjmp(jump)) return false;
    jpeg_create_compress(&cinfo);
    created = true;
    cinfo.dest = &destination;
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    // The settings tjCompress2 makes for TJPF_RGBA and TJSAMP_420 without flags that change the
    // file (it also honours TJ_* environment overrides, which the photo does not rely on).
    cinfo.in_color_space = JCS_EXT_RGBA;
    cinfo.input_components = 4;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; ++i) {
      cinfo.comp_info[i].h_samp_factor = 1;
      cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    return true;
  }

  bool Write(int count) {
    if (setjmp(jump)) return false;
    for (JDIMENSION done = 0; done < static_cast<JDIMENSION>(count);)
      done += jpeg_write_scanlines(&cinfo, rows.data() + done, static_cast<JDIMENSION>(count) - done);
    return true;
  }

  bool End() {
    if (setjmp(jump)) return false;
    jpeg_finish_compress(&cinfo);
    return true;
  }
};

TurboJpegEncoder::RowEncoder::RowEncoder(std::unique_ptr<Compressor> compressor)
    : _compressor(std::move(compressor)) {}

TurboJpegEncoder::RowEncoder::~RowEncoder() = default;

Engine::Result<bool> TurboJpegEncoder::RowEncoder::WriteRows(const std::uint8_t* band, int count) {
  Compressor& c = *_compressor;
  const auto height = static_cast<int>(c.cinfo.image_height);
  const auto written = static_cast<int>(c.cinfo.next_scanline);
  if (c.finished || count < 0 || count > height - written)
    Engine::FailContract("TurboJpegEncoder::RowEncoder::WriteRows: " + std::to_string(count) + " rows after " +
                         std::to_string(written) + " of " + std::to_string(height) + (c.finished ? ", finished" : ""));
  if (!c.failure.empty()) return c.Failed();
  if (count == 0) return true;
  const std::size_t stride = static_cast<std::size_t>(c.cinfo.image_width) * 4;
  c.rows.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    c.rows[static_cast<std::size_t>(i)] =
        const_cast<JSAMPROW>(band + static_cast<std::size_t>(count - 1 - i) * stride);  // libjpeg only reads them
  if (!c.Write(count)) return c.Failed();
  return true;
}

Engine::Result<std::vector<std::uint8_t>> TurboJpegEncoder::RowEncoder::Finish() {
  Compressor& c = *_compressor;
  if (c.finished || c.cinfo.next_scanline != c.cinfo.image_height)
    Engine::FailContract("TurboJpegEncoder::RowEncoder::Finish: " + std::to_string(c.cinfo.next_scanline) + " of " +
                         std::to_string(c.cinfo.image_height) + " rows written" + (c.finished ? ", finished" : ""));
  c.finished = true;
  if (!c.failure.empty()) return c.Failed();
  if (!c.End()) return c.Failed();
  std::vector<std::uint8_t> jpeg = std::move(c.bytes);
  jpeg.shrink_to_fit();
  return jpeg;
}

Engine::Result<std::unique_ptr<TurboJpegEncoder::RowEncoder>> TurboJpegEncoder::StartRows(int width, int height,
                                                                                          int quality) {
  CheckQuality("TurboJpegEncoder::StartRows", quality);
  if (width < 1 || height < 1 || width > Engine::Texture2D::MaxSide || height > Engine::Texture2D::MaxSide)
    Engine::FailContract("TurboJpegEncoder::StartRows: size " + std::to_string(width) + " x " +
                         std::to_string(height) + " outside 1.." + std::to_string(Engine::Texture2D::MaxSide));
  auto compressor = std::make_unique<RowEncoder::Compressor>();
  if (!compressor->Start(width, height, quality)) return compressor->Failed();
  return std::unique_ptr<RowEncoder>(new RowEncoder(std::move(compressor)));
}

}  // namespace Tervane::Host
