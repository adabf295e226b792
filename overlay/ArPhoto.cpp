#include "overlay/ArPhoto.h"

#include <exception>

#include "platform/engine.h"
#include "platform/java.h"
#include "shell/AndroidToast.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {
void LogFailure(const std::exception& e) { Log::Error(std::string("ArPhoto: save/share failed - ") + e.what()); }
}  // namespace

void ArPhoto::SaveAndShare(std::span<const std::uint8_t> jpg, const std::string& fileName,
                           const std::string& shareText) {
  // The photo counts as stored only once its bytes are written and the stream closed.
  bool stored = false;
  try {
    Java::Class player = Java::FindClass(Java::PlayerActivityClass);
    Java::Object activity = player.GetStatic("currentActivity");
    Java::Object resolver = activity.Call("getContentResolver");
    Java::Object values = Java::New("android.content.ContentValues");
    Java::Class media = Java::FindClass("android.provider.MediaStore$Images$Media");
    Java::Object collection = media.GetStatic("EXTERNAL_CONTENT_URI");
    values.CallVoid("put", "_display_name", fileName);
    values.CallVoid("put", "mime_type", Mime);
    values.CallVoid("put", "relative_path", GalleryFolder);
    Java::Object uri = resolver.Call("insert", collection, values);
    if (uri.IsNull())
      throw Java::Exception("java.lang.IllegalStateException", "the gallery gave no entry",
                            "android.content.ContentResolver.insert");

    try {
      Java::Object stream = resolver.Call("openOutputStream", uri);
      try {
        stream.CallVoid("write", jpg);
        stream.CallVoid("close");
      } catch (...) {
        try {
          stream.CallVoid("close");
        } catch (...) {
          // Already failing; the entry is removed below.
        }
        throw;
      }
    } catch (const std::exception& e) {
      // No empty or half photo may stay in the gallery.
      LogFailure(e);
      try {
        resolver.CallInt("delete", uri, nullptr, nullptr);
      } catch (const std::exception& d) {
        Log::Error(std::string("ArPhoto: could not remove the unfinished gallery entry - ") + d.what());
      }
      Toast(std::string(NotSavedToast));
      return;
    }
    stored = true;

    Java::Class intentClass = Java::FindClass("android.content.Intent");
    Java::Object intent = Java::New("android.content.Intent", "android.intent.action.SEND");
    intent.Call("setType", Mime);
    intent.Call("putExtra", "android.intent.extra.STREAM", uri);
    intent.Call("putExtra", "android.intent.extra.TEXT", shareText);
    intent.Call("addFlags", 1);
    Java::Object chooser = intentClass.Call("createChooser", intent, ChooserTitle);
    activity.CallVoid("startActivity", chooser);
  } catch (const std::exception& e) {
    LogFailure(e);
    try {
      Toast(std::string(stored ? SavedToast : NotSavedToast));
    } catch (const std::exception& t) {
      Log::Error(std::string("ArPhoto: toast failed - ") + t.what());
    }
  }
}

void ArPhoto::Toast(const std::string& text) { AndroidToast::ShowLong(text); }

}  // namespace Tervane::AR
