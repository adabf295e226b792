/*
 * Decodes data: URIs into a media type and bytes. The text after the scheme is split at its first
 * comma: the header is walked piece by piece between semicolons to check its form and find a
 * closing base64 marker, which decides how the payload is decoded. Malformed input is reported
 * through Fail with the caller's `where`.
 */
#include "host/gltf/DataUri.h"

#include <cctype>

#include "host/gltf/ImportError.h"

namespace Tervane::Gltf::Detail {

namespace {

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Only `text` is lowered, so `prefix` must be given in lower case. The cast matters because
// tolower is undefined for negative char values.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool IsDataUri(std::string_view uri) { return StartsWithNoCase(uri, "data:"); }

DataUri DecodeDataUri(std::string_view uri, const std::string& where) {
  if (!IsDataUri(uri)) Fail(where, "not a data: URI");
  std::string_view rest = uri.substr(5);
  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) Fail(where, "data: URI without a comma");
  std::string_view header = rest.substr(0, comma);
  std::string_view payload = rest.substr(comma + 1);

  // [type/subtype] *(;attribute=value) [;base64]
  DataUri out;
  bool base64 = false;
  std::size_t part = 0;
  // Each turn takes the text up to the next semicolon; the last piece has `end` at npos, for which
  // substr yields the whole remainder.
  while (true) {
    std::size_t end = header.find(';');
    std::string_view piece = header.substr(0, end);
    if (part == 0) {
      std::size_t slash = piece.find('/');
      // An empty media type is accepted, so "data:,abc" passes; otherwise exactly one slash with
      // text on both sides is required.
      if (!piece.empty() && (slash == 0 || slash == std::string_view::npos || slash + 1 == piece.size() ||
                             piece.find('/', slash + 1) != std::string_view::npos))
        Fail(where, "data: URI media type \"" + std::string(piece) + "\" is not type/subtype");
      out.mediaType = std::string(piece);
    } else if (end == std::string_view::npos && StartsWithNoCase(piece, "base64") && piece.size() == 6) {
      base64 = true;
    } else {
      std::size_t equals = piece.find('=');
      if (equals == 0 || equals == std::string_view::npos)
        Fail(where, "data: URI parameter \"" + std::string(piece) + "\" is not attribute=value");
    }
    if (end == std::string_view::npos) break;
    header = header.substr(end + 1);
    ++part;
  }
  if (!base64) {
    // Percent-encoded octets, as in any URI.
    for (std::size_t i = 0; i < payload.size(); ++i) {
      if (payload[i] != '%') {
        out.bytes.push_back(std::uint8_t(payload[i]));
        continue;
      }
      auto hex = [&](std::size_t at) {
        // Reading past the end yields a NUL, which is no hex digit, so a truncated escape such as
        // "%4" fails like a malformed one.
        char c = at < payload.size() ? payload[at] : '\0';
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        Fail(where, "malformed percent escape at position " + std::to_string(i));
      };
      out.bytes.push_back(std::uint8_t(hex(i + 1) * 16 + hex(i + 2)));
      // Skips the two digits; the loop's own increment steps over the percent sign.
      i += 2;
    }
    return out;
  }
  if (payload.size() % 4 != 0)
    Fail(where, "base64 length " + std::to_string(payload.size()) + " is not a multiple of 4");
  // At most two trailing equals signs are counted, and this count fixes where the loop below
  // tolerates them.
  std::size_t padding = 0;
  if (!payload.empty() && payload.back() == '=') ++padding;
  if (payload.size() >= 2 && payload[payload.size() - 2] == '=') ++padding;
  out.bytes.reserve(payload.size() / 4 * 3);
  for (std::size_t i = 0; i < payload.size(); i += 4) {
    std::uint32_t group = 0;
    bool last = i + 4 == payload.size();
    for (std::size_t j = 0; j < 4; ++j) {
      char c = payload[i + j];
      int digit = Base64Digit(c);
      if (digit < 0) {
        // An equals sign is allowed only in the padded tail of the last group. "AB=C" counts one,
        // so the sign at j = 2 is refused, as 2 < 3.
        if (!(c == '=' && last && j >= 4 - padding))
          Fail(where, "invalid base64 character at position " + std::to_string(i + j));
        digit = 0;
      }
      // Four 6-bit digits build 24 bits, first digit highest. "TQ==" gives 19, 16, 0, 0, or
      // 0x4D0000; with a padding of 2 only the top byte, 0x4D, is kept.
      group = group << 6 | std::uint32_t(digit);
    }
    out.bytes.push_back(std::uint8_t(group >> 16));
    if (!last || padding < 2) out.bytes.push_back(std::uint8_t(group >> 8));
    if (!last || padding < 1) out.bytes.push_back(std::uint8_t(group));
  }
  return out;
}

}  // namespace Tervane::Gltf::Detail
