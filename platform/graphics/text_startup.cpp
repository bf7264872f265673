#include <mutex>
#include <thread>

#include "platform/graphics/drawing.h"
#include "platform/graphics/image.h"
#include "platform/graphics/text_startup_p.h"

namespace lvx::text_internal {

namespace {

// Guards the thread object and the once-per-program flag; the start-up mutex
// already orders the callers, this one keeps the file correct on its own.
std::mutex gWarmUpMutex;
std::jthread gWarmUpThread;
bool gWarmUpStarted = false;

void WarmUp(const std::stop_token& stop) {
  TGPBitmap bitmap(1, 1);
  TGPGraphics graphics(&bitmap);
  // A text item's default hint; each hint has its own pango context.
  graphics.SetTextRenderingHint(TextRenderingHintAntiAlias);
  // The generic family needs no family lookup, so the first step goes straight
  // to the font map, which reads the configuration; each style then loads its
  // face. A font family the host names later costs only its own match.
  for (const int32_t style : {FontStyleRegular, FontStyleItalic}) {
    if (stop.stop_requested()) return;
    const TGPFont font(u"sans-serif", 11, style, UnitPixel);
    TGPRectF box{};
    graphics.MeasureString(u"0", -1, font, TGPRectF{}, nullptr, box);
  }
}

}  // namespace

void StartTextWarmUp() {
  std::lock_guard lock(gWarmUpMutex);
  if (gWarmUpStarted) return;
  gWarmUpStarted = true;
  try {
    gWarmUpThread = std::jthread(WarmUp);
  } catch (const std::system_error&) {
    // Without a thread the first text call simply does the work itself.
  }
}

void FinishTextWarmUp() {
  std::jthread thread;
  {
    std::lock_guard lock(gWarmUpMutex);
    thread = std::move(gWarmUpThread);
  }
  // The jthread asks for the stop and joins as it goes.
}

}  // namespace lvx::text_internal
