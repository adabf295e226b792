#pragma once
// A long Android toast, made and shown on the Android UI thread.
//
//   AndroidToast::ShowLong("Impossible d'ouvrir le partage.");   // returns at once

#include <string>

namespace Tervane::AR {

class AndroidToast {
 public:
  static constexpr int LongDuration = 1;
  // Main thread. The posted task holds its own reference to the activity and releases it on
  // the UI thread after the toast was shown. A failure to post the task is not caught; a failure
  // on the UI thread (making or showing the toast) is logged as an error there.
  static void ShowLong(const std::string& text);
};

}  // namespace Tervane::AR
