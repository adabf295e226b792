#pragma once
// The page bridge: one JSON message from the page's script at a time, checked and dispatched to
// share an image, set the theme colour, save a file, share a link or open sign-in.
//
//   NativeBridge::Handle(R"({"action":"share","url":"https://shop.example/p/1","title":"Lit"})",
//                        Web::MessageSender{"https://shop.example", true});
//
// Main thread only (the web view's message callback). Holds no state between messages; never
// answers the page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview.h"
#include "shell/NativeRequest.h"

namespace Tervane::AR {

class NativeBridge {
 public:
  static constexpr std::size_t MaxImageBytes = 12582912;
  // The base64 length of MaxImageBytes, plus 4.
  static constexpr std::size_t MaxImageBase64 = 16777220;

  // Never throws for a malformed message. Messages from another origin than the web app's, or
  // from a frame inside the page, are dropped with a warning.
  static void Handle(const std::string& message, const Web::MessageSender& sender);

  // Exposed for the save path and for tests: the file-name cleaner.
  static std::string SafeName(std::string_view filename, std::string_view fallback);

 private:
  // Handles a large message whose top-level "data" is a plain string, reading that string in
  // place instead of copying it out of the message; false when the message is not of that kind
  // or anything about it is doubtful, and nothing was done: the general reader then takes it.
  static bool HandleInPlace(const std::string& message);
  static void Dispatch(const NativeRequest& request);
  // The decoded image of a "shareImage" message: a JPEG goes to the gallery and the share sheet.
  static void ShareImage(const NativeRequest& request, const std::vector<std::uint8_t>& bytes);
  static void Save(const NativeRequest& request);
  static void Share(const NativeRequest& request);
  static void Toast(const std::string& text);
};

}  // namespace Tervane::AR
