#include "shell/AndroidToast.h"

#include <vector>

#include "platform/engine.h"
#include "platform/java.h"

namespace Tervane::AR {

void AndroidToast::ShowLong(const std::string& text) {
  Java::Class player = Java::FindClass(Java::PlayerActivityClass);
  Java::Object activity = player.GetStatic("currentActivity");
  std::vector<Java::Object> held;
  held.push_back(activity.Share());
  auto task = std::make_shared<Java::Runnable>(std::move(held), [text](std::span<Java::Object> kept) {
    // Android UI thread. An exception left to escape here would end the app on a phone: the
    // toast is lost, and said so in the log.
    try {
      Java::Class toastClass = Java::FindClass("android.widget.Toast");
      Java::Object toast = toastClass.Call("makeText", kept[0], text, LongDuration);
      toast.CallVoid("show");
    } catch (const std::exception& e) {
      Engine::Log::Error(std::string("AndroidToast: toast not shown - ") + e.what());
    }
  });
  activity.CallVoid("runOnUiThread", task);
}

}  // namespace Tervane::AR
