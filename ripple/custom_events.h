#pragma once
// TSplashCustomEvent: the event sink that turns a splash into an interactive
// water pool, and TClickLinkThread, which opens the project's home page.
//
// Hooked to a splash's onAfterDraw, onMouseMove, onMouseDown and (on the
// start-up splash) onDestroySplash, the sink draws a rippling pool over every
// finished frame, writes the progress percentages or "Wait mode" into the
// status line, lights the link items under the pointer, ripples the water under
// the pointer and on left clicks, switches rain on and off, opens the home page
// and closes the About box. While the splash reduces motion (isReducedMotion)
// the water stands still: no rain, no ripples, no step. One sink serves the whole program, so the water
// keeps its state from the start-up splash to every About box.
//
// Text items. The sink uses the first three text items of the splash it serves;
// their TextBox rectangles, both ends included, are the hit areas:
//   0  the home-page link  (Color)
//   1  the rain switch     (Color, Text "Rain on" / "Rain off")
//   2  the status line on the start-up splash (Color, Text); "Close" on the
//      About box (Color only)
// A splash with fewer items works: a missing item is never hit and never written.
//
// Which splash is served. The sink serves the splash held in GlobalSplash and
// no other: every handler acts on its Sender (that splash's items, cursor and
// close) and does nothing at all when Sender is not GlobalSplash. A host stores
// each splash in GlobalSplash before starting it, so an About box built while
// the start-up splash still counts down or fades out takes the sink over: from
// then on the start-up splash shows neither pool nor status text and ignores
// the pointer, it can neither close the box nor touch the box's items, and the
// water moves once per frame of the box alone. DestroySplash clears
// GlobalSplash only while it still holds its Sender, so the start-up splash's
// end never clears the About box's reference. A host that clears GlobalSplash
// itself when a splash ends should compare and clear in the same way.
//
// Threads and locks. Handlers run on the thread of the splash that raises them,
// with no splash lock held; two splashes may raise them at the same time. The
// sink's own lock FLock guards the water, the frame counter, the rain switch
// and the random generator; a handler holds it while it uses them and, under
// it, writes text items (each item's own lock) and the splash's cursor (an
// atomic). Progress is read and CloseSplash called (both the splash lock) with
// FLock released. Nothing takes FLock while holding another lock.
//
// Lifetime: the sink must outlive every splash it is hooked to (a program frees
// it at exit, after its last splash has freed itself). Link threads use nothing
// of the sink.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "platform/core/thread.h"
#include "platform/graphics/graphics.h"
#include "ripple/wave_eng.h"
#include "splash/lumivex.h"

namespace lvx {

class TSplashCustomEvent {
 public:
  // Text colours as the items store them (alpha over a colour reference with
  // red in the low byte): a hovered item, which draws as opaque blue; an idle
  // item, opaque dark grey; the rain switch while rain is on and the hovered
  // "Close" item, opaque white.
  static constexpr uint32_t kHoverColor = 0xFFFF0000;
  static constexpr uint32_t kIdleColor = 0xFFA9A9A9;
  static constexpr uint32_t kLitColor = 0xFFFFFFFF;

  // Ripples: under the moving pointer, on a left click, and a rain drop.
  static constexpr int32_t kMovePower = 500, kMoveRadius = 5;
  static constexpr int32_t kClickPower = 5000, kClickRadius = 6;
  static constexpr int32_t kRainPower = 2000, kRainRadius = 2;

  // "img/Splashbg.png" in the folder of the running program.
  static std::string DefaultPoolPicturePath();

  // Loads the pool picture from a file. A picture that cannot be loaded is not
  // reported: it gives a pool of no pixels, which draws nothing. Seeds the
  // random generator from the clock. Any thread.
  explicit TSplashCustomEvent(const std::string& PoolPicturePath = DefaultPoolPicturePath());
  // Takes the pool picture (null: a pool of no pixels).
  explicit TSplashCustomEvent(std::unique_ptr<TGPBitmap> PoolPicture);
  // Frees the water (if it was made), then the pool picture. Call it when no
  // splash uses the sink any more.
  ~TSplashCustomEvent();
  TSplashCustomEvent(const TSplashCustomEvent&) = delete;
  TSplashCustomEvent& operator=(const TSplashCustomEvent&) = delete;

  // Sets Splash's onAfterDraw, onMouseMove and onMouseDown to this sink's
  // handlers, and its onDestroySplash too when DestroyHandler is true (the
  // start-up splash; an About box has the host's own). Host thread, before
  // StartSplash.
  void HookEvents(TLumivex* Splash, bool DestroyHandler);

  // ---- the handlers (the splash thread of Sender; take FLock) ----
  // onAfterDraw. The first frame served makes the water (two copies of the pool
  // picture) and draws no pool; every later one advances the frame counter,
  // drops rain in one frame out of five while rain is on, steps and renders the
  // water (neither under reduced motion) and draws it at (PoolLeft, PoolTop). Then the status line: "Wait mode"
  // in wait mode, otherwise on the start-up splash the section and total
  // percentages, such as "45% (12%)"; the About box's is left alone.
  void CustomDraw(TLumivex* Sender, TGPGraphics* GPGraphics);
  // onMouseMove: a ripple when (X, Y) is in the pool (not under reduced
  // motion), then the hover state of the items and the splash's cursor,
  // recomputed from the position.
  void MouseMove(TLumivex* Sender, TShiftState Shift, int32_t X, int32_t Y);
  // onMouseDown: left button only. A ripple when (X, Y) is in the pool (not
  // under reduced motion), then the first item hit acts: 0 opens the home
  // page on a TClickLinkThread, 1 switches rain, 2 on the About box closes
  // Sender at once.
  void MouseDown(TLumivex* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  // onDestroySplash of the start-up splash: clears GlobalSplash if it still
  // holds Sender. Takes no lock.
  void DestroySplash(TLumivex* Sender);

  // Box.X <= X <= Box.X + Box.Width and Box.Y <= Y <= Box.Y + Box.Height. Any thread.
  static bool PointInBox(int32_t X, int32_t Y, const TGPRect& Box);
  // False until the water exists; then whether (X, Y) lies in the pool, its
  // right and bottom edges included. Any thread; takes FLock.
  bool PointInPool(int32_t X, int32_t Y) const;
  // Item 1 of Splash: opaque white "Rain on" while rain is on, dark grey "Rain
  // off" otherwise. Any thread; takes FLock.
  void UpdateRainText(TLumivex* Splash);

  // The status line's text for the two percentages, each rounded to the nearest
  // integer with halves to the even neighbour: 44.5 and 45.5 give "44% (46%)".
  static std::u16string PercentText(double Section, double Full);

  // Cursors the program loaded, kept as the splash keeps its Cursor: over the
  // splash outside the active items, and over an active item. Any thread.
  std::atomic<TCursor> crArrow{0};
  std::atomic<TCursor> crHand{0};
  // Whether the splash being served is the About box. Any thread.
  std::atomic<bool> AboutShow{false};

  // ---- inspection, for tests and tools (any thread; take FLock) ----
  int32_t PoolLeft() const { return FPoolLeft; }
  int32_t PoolTop() const { return FPoolTop; }
  bool Rain() const;
  bool HasWater() const;
  // Calls f with the water (null before the first frame) while holding FLock.
  void InspectWater(const std::function<void(const TWave* Water)>& f) const;
  // Restarts the random generator from Seed, for repeatable rain.
  void SeedRandom(uint32_t Seed);

 private:
  bool PointInPoolLocked(int32_t X, int32_t Y) const;
  void UpdateRainTextLocked(TTextItem* RainItem) const;
  void DropRainLocked();
  void WriteStatusLine(TLumivex* Sender);

  mutable std::mutex FLock;
  std::unique_ptr<TGPBitmap> FGPImage;  // the pool picture
  std::unique_ptr<TWave> FWater;        // FLock; made on the first frame served
  int32_t FStep = 10;                   // FLock; frames drawn with water, paces the rain
  const int32_t FPoolLeft = 44;
  const int32_t FPoolTop = 40;
  bool FRain = false;    // FLock
  std::mt19937 FRandom;  // FLock
};

// A short-lived thread that opens the project's home page (kHomePage) with the
// desktop's default handler and frees itself when done (FreeOnTerminate).
class TClickLinkThread : public TThread {
 public:
  // Creates and starts one; it is never touched again by its creator. A thread
  // that cannot be started is freed at once and the call returns false. Any thread.
  static bool Start();
  // How many link threads have not yet been freed. Any thread.
  static int32_t Alive();
  // Waits in real time, at most timeout, until every link thread has been
  // freed; true when none is left. For a program's exit and for tests.
  static bool WaitForAll(std::chrono::milliseconds Timeout);

  ~TClickLinkThread() override;

 protected:
  TClickLinkThread();
  void Execute() override;
};

}  // namespace lvx
