// Wait mode: switching it on and off (host thread) and the slow-down count
// that the bar's stripes and the newest icon's pulse share (splash thread);
// the wait display is drawn by the progress-bar layer.

#include <algorithm>
#include <cmath>

#include "splash/lumivex.h"
#include "splash/splash_p.h"

namespace lvx {

void TLumivex::WaitModeStart(int32_t SlowWaitMode) {
  NoteHostActivity();
  FWaitMode.store(true);
  FSlowWaitModeCount.store(0);
  FSlowWaitMode.store(std::max(SlowWaitMode, 0));
  FTempIconAnimation.store(FIconAnimation.load());
  FWaitModeStepICO.store(0.0);
  FWaitModeICOinc.store(true);
}

void TLumivex::WaitModeEnd() {
  NoteHostActivity();
  SetIconAnimation(FTempIconAnimation.load());
  FWaitMode.store(false);
}

bool TLumivex::WaitCountAdvance() {
  int32_t count = FSlowWaitModeCount.load() + 1;
  int32_t slow = FSlowWaitMode.load();
  if (slow == 0 || count % slow == 0) {
    FSlowWaitModeCount.store(0);
    return true;
  }
  FSlowWaitModeCount.store(count);
  return false;
}

}  // namespace lvx
