#pragma once
// The AR photo and the gallery: a JPEG stored in "Pictures/Lunavo" and shared with a text.
//
//   controller->StartRoutine(ArPhoto::Capture(overlayCanvas, shareText));   // the photo button
//   ArPhoto::SaveAndShare(jpegBytes, "lunavo-chez-moi-20250131-154502.jpg", shareText);
//
// Main thread; the Java calls are synchronous there, only the toast goes to the UI thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/engine.h"
#include "platform/ui.h"

namespace Tervane::AR {

class ArPhoto {
 public:
  static constexpr std::string_view FileNamePrefix = "lunavo-chez-moi-";
  static constexpr int JpegQuality = 92;
  static constexpr std::string_view Mime = "image/jpeg";
  static constexpr std::string_view GalleryFolder = "Pictures/Lunavo";
  static constexpr std::string_view ChooserTitle = "Partager la photo";
  static constexpr std::string_view SavedToast = "Photo enregistrée dans Galerie \u203A Lunavo.";
  static constexpr std::string_view NotSavedToast = "Impossible d'enregistrer la photo.";

  // A frame routine of one frame: the frame drawn without the overlay canvas is captured at
  // screen resolution, encoded as JPEG and saved and shared. The canvas draws again from the
  // next frame exactly when it drew before.
  static Engine::Routine Capture(Engine::Ref<Engine::Canvas> ui, std::string shareText);
  // "lunavo-chez-moi-YYYYMMDD-HHmmss.jpg" for that local date and time.
  static std::string FileName(const Engine::LocalDateTime& at);

  // Reports only through the log and toasts; never throws.
  static void SaveAndShare(std::span<const std::uint8_t> jpg, const std::string& fileName,
                           const std::string& shareText);

 private:
  static void Toast(const std::string& text);
};

}  // namespace Tervane::AR
