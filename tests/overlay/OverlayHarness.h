#pragma once
// A world with a 1080 × 2400 screen, a canvas, the log captured, and frames driven by touches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/ui.h"

namespace Tervane::OverlayTests {

using namespace Tervane::Engine;

class OverlayHarness : public ::testing::Test {
 protected:
  OverlayHarness() {
    _world.SetScreen(ScreenInfo{});
    _world.AddLogSink([this](LogLevel, std::string_view text) { logs.emplace_back(text); });
    canvasObject = Object::Create("Overlay");
    canvas = canvasObject->AddComponent<Canvas>();
  }

  void SetScreen(int w, int h, Rect safe, float dpi = 420) {
    ScreenInfo s;
    s.width = w;
    s.height = h;
    s.dpi = dpi;
    s.safeArea = safe;
    _world.SetScreen(s);
  }

  void Frame(double t, std::vector<Touch> touches = {}, MouseState mouse = {}) {
    FrameInput in;
    in.realTime = t;
    in.touches = std::move(touches);
    in.mouse = mouse;
    _world.RunFrame(in);
  }

  static Touch T(int id, float x, float y, TouchPhase phase) {
    Touch t;
    t.fingerId = id;
    t.position = {x, y};
    t.phase = phase;
    return t;
  }

  // A rectangle on the canvas at pixel coordinates (the canvas has one unit per pixel here).
  Ref<Object> Box(Ref<Object> parent, const char* name, Rect r, bool image = true) {
    auto o = Object::Create(name, parent ? parent : canvasObject);
    o->AddComponent<UiRect>()->Set({0, 0}, {0, 0}, {r.x, r.y}, {r.x + r.width, r.y + r.height});
    if (image) o->AddComponent<Image>();
    return o;
  }

  std::vector<std::string> logs;
  World _world;
  Ref<Object> canvasObject;
  Ref<Canvas> canvas;
};

}  // namespace Tervane::OverlayTests
