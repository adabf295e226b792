/*
 * Splits a GLB into its JSON chunk and optional binary chunk. The header is checked first; then
 * one loop walks the chunks up to the declared length, each starting where the previous one ended.
 * A chunk of another type is stepped over, provided it is not the first.
 */
#include "host/gltf/GlbContainer.h"

#include <cstdio>
#include <string>

#include "host/gltf/ImportError.h"

namespace Tervane::Gltf::Detail {

namespace {

constexpr std::uint32_t Magic = 0x46546C67;      // "glTF"
constexpr std::uint32_t JsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t BinChunk = 0x004E4942;   // "BIN\0"
constexpr std::size_t HeaderBytes = 12;
constexpr std::size_t ChunkHeaderBytes = 8;

// Assembles the little-endian value byte by byte, so neither the alignment of `p` nor the host's
// byte order matters.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

std::string Hex(std::uint32_t v) {
  // Room for "0x", eight digits and the terminating null.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

}  // namespace

GlbChunks ReadGlbContainer(std::span<const std::uint8_t> glb) {
  const std::string header = "GLB header";
  // The size is tested first, so that ReadU32 has its four bytes.
  if (glb.size() < 4 || ReadU32(glb.data()) != Magic)
    Fail(header, "not a GLB: the data does not start with the magic \"glTF\"" +
                     std::string(glb.empty() ? " (it is empty)" : ""));
  if (glb.size() < HeaderBytes)
    Fail(header, "truncated: " + std::to_string(glb.size()) + " bytes, the header needs 12");
  std::uint32_t version = ReadU32(glb.data() + 4);
  if (version != 2)
    Fail(header + ".version", std::to_string(version) + "; only version 2 is read");
  std::uint32_t length = ReadU32(glb.data() + 8);
  if (length > glb.size())
    Fail(header + ".length", "declares " + std::to_string(length) + " bytes but the data has " +
                                 std::to_string(glb.size()));
  // At least 20 bytes means the loop below runs at least once, and since its first chunk must be
  // JSON, `chunks.json` is set whenever this returns.
  if (length < HeaderBytes + ChunkHeaderBytes)
    Fail(header + ".length",
         std::to_string(length) + " leaves no room for the JSON chunk after the 12-byte header");
  // Bytes past the declared length are not part of the container and are left alone.

  GlbChunks chunks;
  bool haveJson = false;
  std::size_t offset = HeaderBytes;
  for (std::size_t index = 0; offset < length; ++index) {
    const std::string where = "GLB chunks[" + std::to_string(index) + "]";
    if (length - offset < ChunkHeaderBytes)
      Fail(where, "chunk header at byte " + std::to_string(offset) + " runs past the length " +
                      std::to_string(length));
    std::uint32_t chunkLength = ReadU32(glb.data() + offset);
    std::uint32_t chunkType = ReadU32(glb.data() + offset + 4);
    std::size_t dataStart = offset + ChunkHeaderBytes;
    if (chunkLength % 4 != 0)
      Fail(where + ".chunkLength", std::to_string(chunkLength) + " is not a multiple of 4");
    // Compared by subtraction, which cannot wrap: the header check above ensures `dataStart` is at
    // most `length`. Adding a huge chunkLength to an offset could overflow where size_t has 32
    // bits.
    if (chunkLength > length - dataStart)
      Fail(where + ".chunkLength", "byte " + std::to_string(dataStart) + " + " +
                                       std::to_string(chunkLength) + " runs past the length " +
                                       std::to_string(length));
    std::span<const std::uint8_t> data = glb.subspan(dataStart, chunkLength);
    if (index == 0 && chunkType != JsonChunk)
      Fail(where + ".chunkType", Hex(chunkType) + ": the first chunk must be JSON");
    if (chunkType == JsonChunk) {
      if (haveJson) Fail(where, "a second JSON chunk");
      if (chunkLength == 0) Fail(where, "the JSON chunk is empty");
      chunks.json = data;
      haveJson = true;
    } else if (chunkType == BinChunk) {
      if (chunks.bin) Fail(where, "a second binary chunk");
      if (index != 1) Fail(where, "the binary chunk must directly follow the JSON chunk");
      chunks.bin = data;
    }
    // Moves on by at least the 8 header bytes, so even empty chunks cannot stall the loop. A
    // 100-byte JSON chunk has its data at 20 and puts the next header at 120.
    offset = dataStart + chunkLength;
  }
  return chunks;
}

}  // namespace Tervane::Gltf::Detail
