#include "shell/NativeBridge.h"

#include <cctype>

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

void NativeBridge::Handle(const std::string& message, const Web::MessageSender& sender) {
  if (!sender.topFrame || sender.origin != AppConfig::Origin()) {
    Log::Warning("NativeBridge: message from another origin, ignored");
    return;
  }
  auto read = Json::ReadRecord<NativeRequest>(message);
  if (!read) {
    Log::Warning("NativeBridge: unreadable message (" + read.Error().Text() + ")");
    return;
  }
  if (!read.Value()) return;
  const NativeRequest& request = *read.Value();

  if (request.action == "shareImage") {
    ShareImage(request);
    return;
  }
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

void NativeBridge::ShareImage(const NativeRequest& request) {
  if (request.data.empty() || request.data.size() > MaxImageBase64) return;
  auto decoded = Text::DecodeBase64(request.data);
  if (!decoded) {
    Log::Warning("NativeBridge: shareImage, unreadable data");
    return;
  }
  const auto& bytes = decoded.Value();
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
