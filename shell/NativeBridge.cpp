#include "shell/NativeBridge.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "overlay/ArPhoto.h"
#include "platform/engine.h"
#include "platform/java.h"
#include "platform/text.h"
#include "shell/AndroidToast.h"
#include "shell/AppConfig.h"
#include "shell/GoogleSignIn.h"
#include "shell/WebShellController.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {

// Below this size the general reader costs next to nothing.
constexpr std::size_t InPlaceMinimum = 64 * 1024;

// The last top-level "data" string of a message, decoded where it lies.
struct InPlaceData {
  std::size_t begin, end;  // the raw string between its quotes
  std::vector<std::uint8_t> bytes;
  bool oversized = false;  // longer than MaxImageBase64: left undecoded
};

// The length of a UTF-8 text as the page's JavaScript counts it: UTF-16 units.
std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;   // each character once, at its first byte
    if ((c & 0xF8) == 0xF0) ++units;   // and beyond the Basic Multilingual Plane, twice
  }
  return units;
}

// Finds the last top-level member "data" of the JSON object `text` and decodes its string value
// as base64 in place; the decoder also finds where the string ends. Other strings end where JSON
// ends them (at the first quote after an even number of backslashes), so the quotes found are
// the text's own string bounds; nothing else is checked here. Gives nothing for a text that is
// not an object of that plain shape, when a key holds an escape (it might spell "data"), and
// when the data is not plain base64 (an escape, a control character, bad digits).
std::optional<InPlaceData> FindAndDecodeData(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto skipBlank = [&] {
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\n' || p[i] == '\r')) ++i;
  };
  // With i on an opening quote: moves past the closing one; false when there is none.
  auto skipString = [&] {
    std::size_t begin = ++i;
    while (true) {
      const void* q = std::memchr(p + i, '"', n - i);
      if (!q) return false;
      std::size_t end = static_cast<std::size_t>(static_cast<const char*>(q) - p);
      std::size_t backslashes = 0;
      while (end - backslashes > begin && p[end - backslashes - 1] == '\\') ++backslashes;
      i = end + 1;
      if (backslashes % 2 == 0) return true;
    }
  };
  std::optional<InPlaceData> found;
  skipBlank();
  if (i >= n || p[i] != '{') return std::nullopt;
  ++i;
  while (true) {
    skipBlank();
    if (i >= n || p[i] != '"') return std::nullopt;
    std::size_t keyBegin = i + 1;
    if (!skipString()) return std::nullopt;
    std::string_view name(p + keyBegin, i - 1 - keyBegin);
    if (name.find('\\') != std::string_view::npos) return std::nullopt;
    skipBlank();
    if (i >= n || p[i] != ':') return std::nullopt;
    ++i;
    skipBlank();
    if (i >= n) return std::nullopt;
    if (p[i] == '"' && name == "data") {
      std::size_t valueBegin = i + 1, length = 0;
      std::string_view value = text.substr(valueBegin);
      // Too long an image is refused by its length alone, before a byte of it is decoded. A quote
      // sought backwards from the limit ends the string within it, in bytes and so in UTF-16
      // units (an invalid UTF-8 byte is no base64 digit): for an image near the limit that reads
      // a few bytes, not the whole image once more before the decoder does.
      if (value.size() > NativeBridge::MaxImageBase64) {
        constexpr std::size_t reach = NativeBridge::MaxImageBase64 + 1;
        if (const void* quote = memrchr(p + valueBegin, '"', reach)) {
          value = value.substr(0, static_cast<std::size_t>(static_cast<const char*>(quote) - (p + valueBegin)) + 1);
        } else {
          quote = std::memchr(p + valueBegin + reach, '"', n - valueBegin - reach);
          if (!quote) return std::nullopt;
          const auto end = static_cast<std::size_t>(static_cast<const char*>(quote) - p);
          if (Utf16Length(text.substr(valueBegin, end - valueBegin)) > NativeBridge::MaxImageBase64) {
            if (std::memchr(p + valueBegin, '\\', end - valueBegin)) return std::nullopt;  // not plain
            found = InPlaceData{valueBegin, end, {}, true};
            i = end + 1;
            skipBlank();
            if (i >= n) return std::nullopt;
            if (p[i] == '}') break;
            if (p[i] != ',') return std::nullopt;
            ++i;
            continue;
          }
        }
      }
      auto decoded = Text::DecodeBase64JsonString(value, length);
      if (!decoded) return std::nullopt;
      found = InPlaceData{valueBegin, valueBegin + length, std::move(decoded.Value())};
      i = valueBegin + length + 1;
    } else if (p[i] == '"') {
      if (!skipString()) return std::nullopt;
    } else {
      // A nested value or a literal: skip to the comma or brace that ends it at this level.
      int depth = 0;
      while (i < n) {
        char c = p[i];
        if (c == '"') {
          if (!skipString()) return std::nullopt;
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
          if (depth == 0) break;
          --depth;
        }
        if (c == ',' && depth == 0) break;
        ++i;
      }
      if (name == "data") found.reset();  // a later value that is not a string replaces the string
    }
    skipBlank();
    if (i >= n) return std::nullopt;
    if (p[i] == '}') break;
    if (p[i] != ',') return std::nullopt;
    ++i;
  }
  return found;
}

}  // namespace

void NativeBridge::Handle(const std::string& message, const Web::MessageSender& sender) {
  if (!sender.topFrame || sender.origin != AppConfig::Origin()) {
    Log::Warning("NativeBridge: message from another origin, ignored");
    return;
  }
  if (HandleInPlace(message)) return;
  auto read = Json::ReadRecord<NativeRequest>(message);
  if (!read) {
    Log::Warning("NativeBridge: unreadable message (" + read.Error().Text() + ")");
    return;
  }
  if (!read.Value()) return;
  const NativeRequest& request = *read.Value();
  if (request.action == "shareImage") {
    if (request.data.empty() || (request.data.size() > MaxImageBase64 && Utf16Length(request.data) > MaxImageBase64))
      return;
    auto decoded = Text::DecodeBase64(request.data);
    if (!decoded) {
      Log::Warning("NativeBridge: shareImage, unreadable data");
      return;
    }
    ShareImage(request, decoded.Value());
    return;
  }
  Dispatch(request);
}

bool NativeBridge::HandleInPlace(const std::string& message) {
  if (message.size() < InPlaceMinimum) return false;
  auto data = FindAndDecodeData(message);
  if (!data) return false;
  // The message with the data string emptied: valid JSON exactly when the message is, since the
  // data held only bytes a JSON string may hold raw (base64 digits, "=" and spaces).
  std::string rest;
  rest.reserve(message.size() - (data->end - data->begin));
  rest.append(message, 0, data->begin).append(message, data->end);
  auto read = Json::ReadRecord<NativeRequest>(rest);
  if (!read || !read.Value()) return false;
  const NativeRequest& request = *read.Value();
  if (request.action != "shareImage") {
    Dispatch(request);
    return true;
  }
  // Without escapes the raw length (ASCII) is the string's length.
  if (data->oversized || data->end == data->begin || data->end - data->begin > MaxImageBase64) return true;
  ShareImage(request, data->bytes);
  return true;
}

void NativeBridge::Dispatch(const NativeRequest& request) {
  if (request.action == "theme") {
    if (auto colour = Html::ReadColor(request.color)) WebShellController::SetEdgeColor(*colour);
    return;
  }
  if (request.url.empty() || !request.url.starts_with("https://")) return;
  if (request.action == "save")
    Save(request);
  else if (request.action == "share")
    Share(request);
  else if (request.action == "googleSignIn")
    GoogleSignIn::Open(request.url);
}

void NativeBridge::ShareImage(const NativeRequest& request, const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 4) return;
  if (bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return;

  std::string name = SafeName(request.filename, "lunavo.jpg");
  if (!Text::EndsWithIgnoreCase(name, ".jpg")) name += ".jpg";
  std::string text = request.title.empty() ? "Lunavo" : request.title;
  ArPhoto::SaveAndShare(bytes, name, text);
}

std::string NativeBridge::SafeName(std::string_view filename, std::string_view fallback) {
  if (filename.empty()) return std::string(fallback);
  std::string out;
  out.reserve(filename.size());
  // One decision per UTF-16 unit: a character outside the BMP is two surrogate units, which
  // are neither letters nor digits, so it becomes two dashes.
  Text::ForEachUtf16Unit(filename, [&](char16_t unit, std::string_view character) {
    if (unit == u'-' || unit == u'.' || unit == u'_' || Text::IsLetterOrDigit(unit))
      out += character;
    else
      out += '-';
  });
  std::size_t begin = out.find_first_not_of(".-");
  if (begin == std::string::npos) return std::string(fallback);
  std::size_t end = out.find_last_not_of(".-");
  return out.substr(begin, end - begin + 1);
}

void NativeBridge::Save(const NativeRequest& request) {
  try {
    bool video = request.mime.starts_with("video/");
    std::string name = SafeName(request.filename, video ? "lunavo.mp4" : "lunavo.jpg");
    Java::Class player = Java::FindClass(Java::PlayerActivityClass);
    Java::Object activity = player.GetStatic("currentActivity");
    Java::Class uriClass = Java::FindClass("android.net.Uri");
    Java::Object uri = uriClass.Call("parse", request.url);
    Java::Object downloadRequest = Java::New("android.app.DownloadManager$Request", uri);
    Java::Object manager = activity.Call("getSystemService", "download");
    // Each setter gives back the same request; the returned reference goes at once.
    downloadRequest.Call("setTitle", name);
    downloadRequest.Call("setMimeType", request.mime.empty() ? std::string("application/octet-stream") : request.mime);
    downloadRequest.Call("setNotificationVisibility", 1);
    downloadRequest.Call("setDestinationInExternalPublicDir", video ? "Movies" : "Pictures", "Lunavo/" + name);
    manager.CallLong("enqueue", downloadRequest);
  } catch (const std::exception& e) {
    Log::Error(std::string("NativeBridge: save failed - ") + e.what());
    Toast("Impossible d'enregistrer le fichier.");
  }
}

void NativeBridge::Share(const NativeRequest& request) {
  try {
    std::string text = request.title.empty() ? "Lunavo" : request.title;
    Java::Class player = Java::FindClass(Java::PlayerActivityClass);
    Java::Object activity = player.GetStatic("currentActivity");
    Java::Class intentClass = Java::FindClass("android.content.Intent");
    Java::Object intent = Java::New("android.content.Intent", "android.intent.action.SEND");
    intent.Call("setType", "text/plain");
    intent.Call("putExtra", "android.intent.extra.SUBJECT", text);
    intent.Call("putExtra", "android.intent.extra.TEXT", text + "\n" + request.url);
    Java::Object chooser = intentClass.Call("createChooser", intent, text);
    activity.CallVoid("startActivity", chooser);
  } catch (const std::exception& e) {
    Log::Error(std::string("NativeBridge: share failed - ") + e.what());
    Toast("Impossible d'ouvrir le partage.");
  }
}

void NativeBridge::Toast(const std::string& text) { AndroidToast::ShowLong(text); }

}  // namespace Tervane::AR
