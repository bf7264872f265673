// The internal access of the library's own tests, benchmarks and tools.

#include "splash/splash_internal_p.h"

#include "splash/runner_p.h"
#include "splash/state_p.h"

namespace lvx {

TLumivex* TSplashInternals::Make(std::unique_ptr<TGPBitmap> Background) {
  auto* s = new TLumivex();
  try {
    s->FBMPBackground = std::move(Background);
    s->InitCommon();
  } catch (...) {
    // Until the return, only this raw pointer holds the splash, so a throw from InitCommon would
    // leak it along with the background it already owns.
    delete s;
    throw;
  }
  return s;
}

TGPBitmap& TSplashInternals::Background(TLumivex& S) { return *S.FBMPBackground; }

void TSplashInternals::Tick(TLumivex& S) { S.FRunner->Tick(); }

void TSplashInternals::ComposeFrame(TLumivex& S) { S.ComposeFrame(); }

void TSplashInternals::PushFrame(TLumivex& S, uint8_t Opacity, TGPBitmap& Frame) { S.PushFrame(Opacity, Frame); }

bool TSplashInternals::OpenWindow(TLumivex& S) {
  HWND wnd = S.FRunner->OpenWindow();
  // Stored here because the runner only returns the handle, while PushFrame loads it from FHandle;
  // a refused window stores null.
  S.FHandle.store(wnd);
  return wnd != nullptr;
}

void TSplashInternals::SetSectionTime(TLumivex& S, int32_t Milliseconds) { S.FTickCountAll.store(Milliseconds); }

int32_t TSplashInternals::AddSectionTime(TLumivex& S, int32_t Milliseconds) {
  // One atomic step, so an addition by a tick is not lost: with 400 stored, adding 100 returns 400
  // and leaves 500.
  return S.FTickCountAll.fetch_add(Milliseconds);
}

const std::vector<std::unique_ptr<TAnimationFrames>>& TSplashInternals::Animations(const TLumivex& S) {
  // The live list, not a copy, and no lock is taken; the reference must not outlive the splash.
  return S.FState->Animations;
}

const std::vector<TIconInfo>& TSplashInternals::IconSlots(const TLumivex& S) { return S.FState->IconSlots; }

}  // namespace lvx
