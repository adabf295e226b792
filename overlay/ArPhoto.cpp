/*
 * Photographs the AR view without its overlay, stores the picture in the Android gallery and opens
 * the share chooser. Capture hides the canvas, waits for the frame to be drawn, encodes it and
 * passes the bytes with a dated name to SaveAndShare. That method creates the gallery entry, fills
 * it and only then shares its URI, with a flag that tells a failed save from a failed share.
 */
#include "overlay/ArPhoto.h"

#include <cstdio>
#include <exception>

#include "platform/engine.h"
#include "platform/java.h"
#include "platform/render.h"
#include "shell/AndroidToast.h"

namespace Tervane::AR {

using namespace Tervane::Engine;

namespace {
void LogFailure(const std::exception& e) { Log::Error(std::string("ArPhoto: save/share failed - ") + e.what()); }
}  // namespace

// Both parameters are taken by value because the routine suspends before it uses them again; a
// reference could be dangling by then.
Engine::Routine ArPhoto::Capture(Ref<Canvas> ui, std::string shareText) {
  bool wasEnabled = ui ? ui->Enabled() : false;
  if (ui) ui->SetEnabled(false);
  // The canvas is already disabled, but only a frame drawn to its end after that shows the scene
  // without it.
  co_await Wait::EndOfFrame{};
  // Captured and encoded in one step, so that the host may encode the frame as it reads it back.
  auto jpg = Screenshot::CaptureAsJpeg(JpegQuality);
  // Restored before the result is tested, so the overlay also comes back after a failed capture.
  if (ui) ui->SetEnabled(wasEnabled);
  if (!jpg) {
    Log::Error("ArPhoto: capture failed - " + jpg.Error().Text());
    Toast(std::string(NotSavedToast));
    co_return;
  }
  SaveAndShare(jpg.Value(), FileName(Time::LocalNow()), shareText);
}

std::string ArPhoto::FileName(const LocalDateTime& at) {
  char buf[64];
  // A string_view does not promise a terminating zero, hence the explicit length. With a
  // four-digit year the name has 16 + 15 + 4 = 35 characters, which fits the buffer.
  std::snprintf(buf, sizeof buf, "%.*s%04d%02d%02d-%02d%02d%02d.jpg", static_cast<int>(FileNamePrefix.size()),
                FileNamePrefix.data(), at.year, at.month, at.day, at.hour, at.minute, at.second);
  return buf;
}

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
    // No entry exists yet, so this goes straight to the outer catch and skips the deletion.
    if (uri.IsNull())
      throw Java::Exception("java.lang.IllegalStateException", "the gallery gave no entry",
                            "android.content.ContentResolver.insert");

    try {
      Java::Object stream = resolver.Call("openOutputStream", uri);
      try {
        stream.CallVoid("write", jpg);
        stream.CallVoid("close");
      } catch (...) {
        // The close itself may be what failed. A second failure is swallowed so that the rethrow
        // below passes on the first one.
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
    // From here on a failure concerns the sharing only: the photo stays in the gallery and the
    // outer catch shows SavedToast.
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
