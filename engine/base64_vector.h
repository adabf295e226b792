#pragma once
// The vector part of Text::DecodeBase64: decodes whole blocks of plain base64 digits (no white
// space, padding or other byte) at the start of a text, 16 to 64 characters at a time, with the
// widest instructions this processor has: on x86, AVX2, else SSSE3, else none (checked once at
// run time); on arm64, NEON (always there).
//
//   std::size_t used = Base64Vector::DecodeBlocks(in, n, out, room);
//   // in[0, used) is decoded to out[0, used / 4 * 3); the caller goes on from in + used
//
// It stops before the first block holding anything but a digit, so the caller's scalar reader
// handles every such byte, and with it every accept/refuse decision. Pure; any thread.

#include <cstddef>
#include <cstdint>

namespace Tervane::Engine::Base64Vector {

// Writes up to 8 bytes past the decoded ones (never beyond out + room). Gives the number of
// characters consumed, a multiple of 16.
std::size_t DecodeBlocks(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room);

// Which kernel DecodeBlocks uses ("avx2", "ssse3", "neon" or "scalar"); for benchmarks and tests.
const char* Kernel();

// Forces a kernel, for tests of each path: "avx2", "ssse3", "neon" or "scalar"; one this
// processor lacks gives the widest it has. Not thread-safe; tests only.
void UseKernel(const char* name);

}  // namespace Tervane::Engine::Base64Vector
