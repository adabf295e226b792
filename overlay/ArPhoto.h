#pragma once
// The AR photo and the gallery: a JPEG stored in "Pictures/Lunavo" and shared with a text.
//
//   ArPhoto::SaveAndShare(jpegBytes, "lunavo-chez-moi-20250131-154502.jpg", shareText);
//
// Main thread; the Java calls are synchronous there, only the toast goes to the UI thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

  // Reports only through the log and toasts; never throws.
  static void SaveAndShare(std::span<const std::uint8_t> jpg, const std::string& fileName,
                           const std::string& shareText);

 private:
  static void Toast(const std::string& text);
};

}  // namespace Tervane::AR
