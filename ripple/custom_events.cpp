/*
 * Animates a water pool over a splash's frames and answers the mouse on its first three text
 * items. The drawing and mouse handlers set by HookEvents first check that their sender is the
 * splash in GlobalSplash, then work under FLock. CustomDraw builds the TWave on the first frame
 * and later steps, renders and draws it, while MouseMove and MouseDown push ripples into that same
 * water. Methods ending in Locked expect FLock to be held already. A click on the link starts a
 * self-freeing TClickLinkThread, counted in a tally that WaitForAll watches.
 */
#include "ripple/custom_events.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <system_error>

#include "platform/core/errors.h"
#include "platform/window/window_p.h"
#include "ripple/project_info.h"

namespace lvx {

namespace {

// The system's own texts of the pool.
constexpr char16_t kRainOnText[] = u"Rain on";
constexpr char16_t kRainOffText[] = u"Rain off";
constexpr char16_t kWaitModeText[] = u"Wait mode";

// The shared pointer keeps the item alive for as long as the handler uses it; a null splash or
// list gives null, which Hits and SetColor accept.
std::shared_ptr<TTextItem> Item(TLumivex* Splash, int32_t Index) {
  TTextItemList* list = Splash ? Splash->TextData() : nullptr;
  return list ? list->Items(Index) : nullptr;
}

bool Hits(const std::shared_ptr<TTextItem>& item, int32_t X, int32_t Y) {
  return item && TSplashCustomEvent::PointInBox(X, Y, item->TextBox());
}

void SetColor(const std::shared_ptr<TTextItem>& item, uint32_t color) {
  if (item) item->SetColor(color);
}

// The sink serves the splash in GlobalSplash and no other (see the header).
bool Serves(TLumivex* Sender) { return Sender && GlobalSplash.load() == Sender; }

// Nearest integer, halves to the even neighbour, whatever the floating-point
// environment's rounding mode; values beyond any percentage saturate.
int64_t RoundHalfEven(double v) {
  // Converting NaN to an integer is undefined, so it is caught before the limits, whose
  // comparisons it would slip through.
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 1e15;
  if (v > kLimit) return static_cast<int64_t>(kLimit);
  if (v < -kLimit) return -static_cast<int64_t>(kLimit);
  const double lower = std::floor(v);
  const double fraction = v - lower;
  auto n = static_cast<int64_t>(lower);
  // 44.5 has the even floor 44 and stays, 45.5 has 45 and becomes 46. The remainder of an odd
  // negative n is -1, hence the test against 0 rather than 1: -0.5 has floor -1 and becomes 0.
  if (fraction > 0.5 || (fraction == 0.5 && n % 2 != 0)) ++n;
  return n;
}

// Widens byte by byte, which is right for ASCII only.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The count of live link threads. Never destroyed, so a link thread still
// finishing while the program exits finds it intact.
struct TLinkThreads {
  std::mutex Lock;
  std::condition_variable Gone;
  int32_t Alive = 0;
};
TLinkThreads& LinkThreads() {
  static TLinkThreads* const threads = new TLinkThreads();
  return *threads;
}

}  // namespace

// ---------------------------------------------------------------- TSplashCustomEvent

std::string TSplashCustomEvent::DefaultPoolPicturePath() {
  // With the error code the call does not throw; on failure the folder is empty and the path
  // becomes relative to the working directory.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path folder = ec ? std::filesystem::path() : exe.parent_path();
  return (folder / "img" / "Splashbg.png").string();
}

TSplashCustomEvent::TSplashCustomEvent(const std::string& PoolPicturePath)
    : TSplashCustomEvent(TGPBitmap::FromFile(PoolPicturePath)) {}

TSplashCustomEvent::TSplashCustomEvent(std::unique_ptr<TGPBitmap> PoolPicture) : FGPImage(std::move(PoolPicture)) {
  // From here on FGPImage is never null, so the other methods read its size without a check.
  if (!FGPImage) FGPImage = std::make_unique<TGPBitmap>(0, 0);
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  FRandom.seed(static_cast<uint32_t>(now ^ (now >> 32)));
}

TSplashCustomEvent::~TSplashCustomEvent() {
  FWater.reset();
  FGPImage.reset();
}

void TSplashCustomEvent::HookEvents(TLumivex* Splash, bool DestroyHandler) {
  Splash->SetonAfterDraw([this](TLumivex* s, TGPGraphics* g) { CustomDraw(s, g); });
  // The water is all the hook draws: frames are composed again only there
  // and where the splash's own layers change.
  Splash->SetAfterDrawArea(TGPRect{FPoolLeft, FPoolTop, static_cast<int32_t>(FGPImage->GetWidth()),
                                   static_cast<int32_t>(FGPImage->GetHeight())});
  Splash->SetonMouseMove([this](TLumivex* s, TShiftState shift, int32_t x, int32_t y) { MouseMove(s, shift, x, y); });
  Splash->SetonMouseDown([this](TLumivex* s, TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    MouseDown(s, button, shift, x, y);
  });
  if (DestroyHandler) Splash->SetonDestroySplash([this](TLumivex* s) { DestroySplash(s); });
}

void TSplashCustomEvent::CustomDraw(TLumivex* Sender, TGPGraphics* GPGraphics) {
  if (!Serves(Sender)) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FWater) {
      // The water is made once and kept for every later splash.
      auto water = std::make_unique<TWave>();
      // The source must be set before Init, which takes the grid's size from it. FWater is
      // assigned last, so an exception on the way leaves no half-made water and the next frame
      // tries again.
      water->SetSourceBitmap(FGPImage->CloneBitmap());
      water->SetDestBitmap(FGPImage->CloneBitmap());
      water->Init();
      FWater = std::move(water);
    } else {
      // The addition is unsigned so that the counter wraps instead of overflowing. It starts at
      // 10, so the first frame drawn with water is 11 and rain can first fall at 15.
      FStep = static_cast<int32_t>(static_cast<uint32_t>(FStep) + 1);
      // Under reduced motion the water stands still: no rain, no step.
      if (!Sender->isReducedMotion()) {
        // The drop comes before the step so that this frame's step already takes it in.
        if (FRain && FStep % 5 == 0) DropRainLocked();
        FWater->CalcStep();
        FWater->ApplyMaskToBmp();
      }
      // Drawing stays under FLock because a handler on another splash's thread could otherwise
      // change the bitmap meanwhile.
      TGPBitmap* pool = FWater->DestBitmap();
      const auto w = static_cast<int32_t>(pool->GetWidth()), h = static_cast<int32_t>(pool->GetHeight());
      // Pixel for pixel, so the pool drawn and the pool hit by the pointer agree
      // whatever resolution the picture file gave.
      if (GPGraphics && w > 0 && h > 0)
        GPGraphics->DrawImage(pool, TGPRect{FPoolLeft, FPoolTop, w, h}, 0, 0, w, h, UnitPixel);
    }
  }
  WriteStatusLine(Sender);
}

void TSplashCustomEvent::WriteStatusLine(TLumivex* Sender) {
  const std::shared_ptr<TTextItem> status = Item(Sender, 2);
  if (!status) return;
  if (Sender->isWaitMode())
    status->SetText(kWaitModeText);
  else if (!AboutShow.load())
    status->SetText(PercentText(Sender->ProgressBarPercentSection(), Sender->ProgressBarPercentFull()));
}

void TSplashCustomEvent::MouseMove(TLumivex* Sender, TShiftState, int32_t X, int32_t Y) {
  if (!Serves(Sender)) return;
  const std::shared_ptr<TTextItem> link = Item(Sender, 0), rain = Item(Sender, 1), third = Item(Sender, 2);
  const bool still = Sender->isReducedMotion();
  std::lock_guard<std::mutex> lock(FLock);
  // The pool test is false until the water exists, so FWater is not null here. Its right edge is
  // included: in a pool 200 wide, X = 244 gives column 200, one past the grid, and HeightBlob
  // clips the blob to columns 198 and 199.
  if (!still && PointInPoolLocked(X, Y)) FWater->HeightBlob(X - FPoolLeft, Y - FPoolTop, kMovePower, kMoveRadius);
  if (Hits(link, X, Y)) {
    Sender->SetCursor(crHand.load());
    link->SetColor(kHoverColor);
    // Also ends the rain item's hover colour, since the text and colour are set again from FRain.
    UpdateRainTextLocked(rain.get());
  } else if (Hits(rain, X, Y)) {
    Sender->SetCursor(crHand.load());
    rain->SetColor(kHoverColor);
    SetColor(link, kIdleColor);
  } else if (AboutShow.load() && Hits(third, X, Y)) {
    Sender->SetCursor(crHand.load());
    third->SetColor(kLitColor);
  } else {
    Sender->SetCursor(crArrow.load());
    SetColor(third, kIdleColor);
    SetColor(link, kIdleColor);
    UpdateRainTextLocked(rain.get());
  }
}

void TSplashCustomEvent::MouseDown(TLumivex* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft || !Serves(Sender)) return;
  const std::shared_ptr<TTextItem> link = Item(Sender, 0), rain = Item(Sender, 1), third = Item(Sender, 2);
  bool close = false;
  const bool still = Sender->isReducedMotion();
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!still && PointInPoolLocked(X, Y)) FWater->HeightBlob(X - FPoolLeft, Y - FPoolTop, kClickPower, kClickRadius);
    if (Hits(link, X, Y)) {
      // A link that cannot be opened is no reason to end the splash.
      TClickLinkThread::Start();
    } else if (Hits(rain, X, Y)) {
      FRain = !FRain;
      UpdateRainTextLocked(rain.get());
    } else if (AboutShow.load() && Hits(third, X, Y)) {
      // Only noted here; the splash is closed after the guard's scope has released FLock.
      close = true;
    }
  }
  if (close) Sender->CloseSplash(0, true);
}

void TSplashCustomEvent::DestroySplash(TLumivex* Sender) {
  // The exchange overwrites its first argument when it fails, hence the copy. Comparing and
  // clearing in one atomic step cannot wipe out a splash stored in between.
  TLumivex* expected = Sender;
  GlobalSplash.compare_exchange_strong(expected, nullptr);
}

bool TSplashCustomEvent::PointInBox(int32_t X, int32_t Y, const TGPRect& Box) {
  // The sums are 64-bit so that a box near the top of the int32_t range does not overflow. With X
  // = 44 and Width = 200, 44 and 244 both hit.
  return Box.X <= X && int64_t{X} <= int64_t{Box.X} + Box.Width && Box.Y <= Y &&
         int64_t{Y} <= int64_t{Box.Y} + Box.Height;
}

bool TSplashCustomEvent::PointInPool(int32_t X, int32_t Y) const {
  // The mutex is not recursive, so code already holding FLock must call PointInPoolLocked instead.
  std::lock_guard<std::mutex> lock(FLock);
  return PointInPoolLocked(X, Y);
}

bool TSplashCustomEvent::PointInPoolLocked(int32_t X, int32_t Y) const {
  if (!FWater) return false;
  return PointInBox(X, Y,
                    TGPRect{FPoolLeft, FPoolTop, static_cast<int32_t>(FGPImage->GetWidth()),
                            static_cast<int32_t>(FGPImage->GetHeight())});
}

void TSplashCustomEvent::UpdateRainText(TLumivex* Splash) {
  const std::shared_ptr<TTextItem> rain = Item(Splash, 1);
  std::lock_guard<std::mutex> lock(FLock);
  UpdateRainTextLocked(rain.get());
}

void TSplashCustomEvent::UpdateRainTextLocked(TTextItem* RainItem) const {
  if (!RainItem) return;
  RainItem->SetColor(FRain ? kLitColor : kIdleColor);
  RainItem->SetText(FRain ? kRainOnText : kRainOffText);
}

void TSplashCustomEvent::DropRainLocked() {
  const int32_t w = FWater->Width(), h = FWater->Height();
  // A distribution from 0 to -1 would be undefined, so a pool without pixels gets no drop.
  if (w <= 0 || h <= 0) return;
  // x is drawn before y.
  const int32_t x = std::uniform_int_distribution<int32_t>(0, w - 1)(FRandom);
  const int32_t y = std::uniform_int_distribution<int32_t>(0, h - 1)(FRandom);
  FWater->HeightBlob(x, y, kRainPower, kRainRadius);
}

std::u16string TSplashCustomEvent::PercentText(double Section, double Full) {
  return Ascii(std::to_string(RoundHalfEven(Section)) + "% (" + std::to_string(RoundHalfEven(Full)) + "%)");
}

bool TSplashCustomEvent::Rain() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRain;
}

bool TSplashCustomEvent::HasWater() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FWater != nullptr;
}

void TSplashCustomEvent::InspectWater(const std::function<void(const TWave* Water)>& f) const {
  // f must not call a method of this sink that takes FLock, as this thread already holds it.
  std::lock_guard<std::mutex> lock(FLock);
  f(FWater.get());
}

void TSplashCustomEvent::SeedRandom(uint32_t Seed) {
  std::lock_guard<std::mutex> lock(FLock);
  FRandom.seed(Seed);
}

// ---------------------------------------------------------------- TClickLinkThread

TClickLinkThread::TClickLinkThread() : TThread(true) {
  SetFreeOnTerminate(true);
  TLinkThreads& t = LinkThreads();
  std::lock_guard<std::mutex> g(t.Lock);
  // Counted before the thread is resumed, so a WaitForAll after Start cannot miss it.
  ++t.Alive;
}

TClickLinkThread::~TClickLinkThread() {
  TLinkThreads& t = LinkThreads();
  std::lock_guard<std::mutex> g(t.Lock);
  // The count falls before the TThread destructor runs. Changing it under the lock keeps a waiter
  // from missing the notice between its test and its sleep.
  if (--t.Alive == 0) t.Gone.notify_all();
}

bool TClickLinkThread::Start() {
  // The protected constructor rules out make_unique. If Resume throws, the unique_ptr deletes the
  // object, which also takes it off the count.
  auto thread = std::unique_ptr<TClickLinkThread>(new TClickLinkThread());
  try {
    thread->Resume();
  } catch (const EThread&) {
    return false;
  }
  // From here the thread frees itself; the pointer may already be dangling.
  (void)thread.release();
  return true;
}

int32_t TClickLinkThread::Alive() {
  TLinkThreads& t = LinkThreads();
  std::lock_guard<std::mutex> g(t.Lock);
  return t.Alive;
}

bool TClickLinkThread::WaitForAll(std::chrono::milliseconds Timeout) {
  TLinkThreads& t = LinkThreads();
  std::unique_lock<std::mutex> lk(t.Lock);
  // Returns at once when the count is already 0, and after a timeout gives the condition's final
  // value.
  return t.Gone.wait_for(lk, Timeout, [&t] { return t.Alive == 0; });
}

// Runs on its own thread, so a slow opening does not hold up MouseDown, which calls Start under
// FLock.
void TClickLinkThread::Execute() { ShellOpen(kHomePage); }

}  // namespace lvx
