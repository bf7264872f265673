#pragma once
// The splash's runner: what the splash thread does. It makes and owns the
// splash window, runs the thread's message loop, keeps the timer tick (fade
// in, close countdown, fade out, one frame per tick, the section clock) and
// hands each composed frame to the window. The thread itself is the splash
// (a TThread, so that hosts keep its interface); its body is Run().
//
// Threads: the splash thread (or, for tests and benchmarks, the thread that
// opened the window); StopTimer and DestroyWindow also from the thread that
// frees a splash that never started.

#include <cstdint>
#include <string>
#include <vector>

#include "splash/lumivex.h"

namespace lvx {

class TSplashRunner {
 public:
  explicit TSplashRunner(TLumivex& Splash) : FSplash(Splash) {}
  TSplashRunner(const TSplashRunner&) = delete;
  TSplashRunner& operator=(const TSplashRunner&) = delete;

  // The thread's body: the window, the timer, the message loop until the
  // window goes.
  void Run();
  // Makes the window (not yet shown) and sets the frame scale from its
  // monitor; null when the window system refused it.
  HWND OpenWindow();
  // One timer tick.
  void Tick();
  // Shows Frame in the window at Opacity; Changed, when given, holds the
  // areas where it differs from the picture the window shows. False when
  // there is no window or the window system refused the picture.
  bool Push(uint8_t Opacity, TGPBitmap& Frame, const std::vector<TGPRect>* Changed);

  // Teardown, in the splash's order: the timer first, the window last.
  void StopTimer();
  void CloseWindow();

 private:
  void ApplyWindowIdentity(HWND Window);
  // The stall watchdog's step in a tick, at Now (ElapsedTime's ms): notes the
  // host's writes since the last tick, and begins or ends a stall.
  void WatchStall(int64_t Now);
  // Reads the host's write counts as the watchdog compares them (splash
  // lock for the text list's), and whether a close is asked for.
  bool ReadActivity(uint32_t& Host, uint32_t& Texts) const;
  void BeginStall();
  void EndStall();
  int32_t ElapsedTime() const;
  static intptr_t WindowProcedure(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam);
  intptr_t HandleMessage(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam);

  TLumivex& FSplash;
  // The tick's state (splash thread).
  int32_t FTickCountOld = 0;
  uint32_t FTickZero = 0;
  int32_t FTransparentOld = 255;
  bool FEndFadeHasOperated = false;
  // When the window was mapped, in ElapsedTime's milliseconds; -1 before.
  int64_t FShownAt = -1;
  // The watchdog (splash thread): the write counts it saw last, whether it
  // saw any yet, and when they last changed (ElapsedTime's ms).
  uint32_t FSeenHost = 0;
  uint32_t FSeenTexts = 0;
  bool FActivitySeen = false;
  int64_t FActiveAt = 0;
  // The window's class (the thread that made the window).
  std::string FClassName;
  bool FClassRegistered = false;
  std::vector<TRect> FPushAreas;  // the changed areas for the window, kept for its storage
};

}  // namespace lvx
