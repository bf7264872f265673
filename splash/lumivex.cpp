// Construction, the common initialisation, the lifecycle operations and the
// plain properties of TLumivex.

#include "splash/lumivex.h"

#include <algorithm>

#include "platform/core/text.h"
#include "platform/window/startup.h"
#include "platform/window/window_p.h"
#include "splash/layers/layer_p.h"
#include "splash/runner_p.h"
#include "splash/state_p.h"

namespace lvx {

std::atomic<TLumivex*> GlobalSplash{nullptr};

uint32_t ColorToAlphaARGB(uint32_t Color, uint8_t Alpha) {
  uint32_t r = Color & 0xFF, g = (Color >> 8) & 0xFF, b = (Color >> 16) & 0xFF;
  return (static_cast<uint32_t>(Alpha) << 24) | (r << 16) | (g << 8) | b;
}

// Deletes a partly built splash when a factory fails.
struct TSplashDeleter {
  void operator()(TLumivex* p) const { delete p; }
};
using TSplashPtr = std::unique_ptr<TLumivex, TSplashDeleter>;

TLumivex::TLumivex()
    : TThread(true),
      FState(std::make_unique<TSplashState>()),
      FLayers(MakeSplashLayers()),
      FSnapshot(std::make_unique<TSplashSnapshot>()),
      FRunner(std::make_unique<TSplashRunner>(*this)) {
  // The splash thread takes part in the process clock for its whole life, so a
  // test clock knows when it is busy and when it waits.
  SetClockParticipant(true);
  // Fontconfig's start is the slowest part of a first frame; it runs while
  // the host sets the splash up. So does the opening of the display (an X
  // server may be slow to answer while the machine is busy starting the
  // host), though the display is still chosen when the window is made.
  TGraphicsStartup::BeginWarmUp();
  PrepareDisplay();
}

void TLumivex::InitCommon() {
  // The splash lock exists from construction (a member); the steps below follow
  // the documented order of the common initialisation.
  FCursor.store(static_cast<TCursor>(LoadCursor(IDC_ARROW) & 0xFFFF));
  FSelfClose.store(false);
  FClosingAllow.store(true);
  FAttemptedClosure.store(false);
  FTimerInterval.store(100);
  FState->Animations.clear();
  FState->Icons = TImagesList::Create();
  {
    TLock lock(FCritSec);
    FState->Close = false;
  }
  FState->Bar = std::make_unique<TProgressBarInfo>();
  SetProgressBarTotalParts(100);
  SetProgressBarPartComplite(0);
  SetProgressBarSectionsCount(1);
  FState->Texts = std::make_shared<TTextItemList>();
  FFadeSpeed.store(7);
  FProgressIconCurrentItem.store(0);
  FFrameNumber.store(0);
  FStartCurrentSection.store(0);
  FTickCountAll.store(0);
  FTransparent.store(0);
  SetIconFullPaintPercent(100);
  SetLoadingSectionTime(0);
  SetProgressIconsVisible(true);
  SetProgressBarSectionsCount(1);
  {
    TLock lock(FCritSec);
    FState->SectionColorSet = false;
  }
  FWaitMode.store(false);
  FState->StripeOffset = 0;
}

void TLumivex::CreateBackgroundFrom(TStream& Stream) {
  FBMPBackground = DecodeBitmap(Stream);
  if (!FBMPBackground) FBMPBackground = std::make_unique<TGPBitmap>(0, 0);
}

bool TLumivex::SetBackground2x(std::unique_ptr<TGPBitmap> Value) {
  std::shared_ptr<const TGPBitmap> picture;
  if (Value) {
    // The background never changes after construction, so its size can be
    // read without the lock.
    const uint32_t w = FBMPBackground ? FBMPBackground->GetWidth() : 0;
    const uint32_t h = FBMPBackground ? FBMPBackground->GetHeight() : 0;
    if (Value->GetLastStatus() != TStatus::Ok || w == 0 || h == 0 || Value->GetWidth() != 2 * w ||
        Value->GetHeight() != 2 * h)
      return false;
    picture = std::move(Value);
  }
  TLock lock(FCritSec);
  FState->Background2x.swap(picture);
  return true;
}

std::shared_ptr<const TGPBitmap> TLumivex::Background2x() {
  TLock lock(FCritSec);
  return FState->Background2x;
}

void TLumivex::LoadBackground2xBeside(const std::string& Path) {
  // "dir/name.ext" gives "dir/name@2x.png"; a name without an extension gets
  // the suffix at its end.
  const size_t slash = Path.find_last_of('/');
  const size_t dot = Path.find_last_of('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string name = (hasExt ? Path.substr(0, dot) : Path) + "@2x.png";
  if (!FileExists(name)) return;
  // A picture that does not fit is left out: the splash still shows, resampled.
  SetBackground2x(TGPBitmap::FromFile(name));
}

// The factories build into a unique_ptr, so a failing step deletes the partly
// built splash (its destructor releases what was acquired; no event is set yet).
TLumivex* TLumivex::Create(int32_t Width, int32_t Height, int32_t ResolutionX, int32_t ResolutionY) {
  TSplashPtr s(new TLumivex());
  // Sizes the window system could never show are refused here rather than later.
  if (Width < 0 || Height < 0 || static_cast<int64_t>(Width) * Height > int64_t{1} << 28)
    throw Exception("Invalid splash size " + std::to_string(Width) + " x " + std::to_string(Height));
  s->FBMPBackground = std::make_unique<TGPBitmap>(Width, Height);
  s->FBMPBackground->SetResolution(static_cast<float>(ResolutionX), static_cast<float>(ResolutionY));
  s->InitCommon();
  return s.release();
}

TLumivex* TLumivex::CreateFrom(const std::string& BackGroundFileName) {
  TSplashPtr s(new TLumivex());
  TFileStream f(BackGroundFileName, TFileMode::fmOpenRead);
  s->CreateBackgroundFrom(f);
  s->InitCommon();
  s->LoadBackground2xBeside(BackGroundFileName);
  return s.release();
}

TLumivex* TLumivex::CreateFrom(TStream& Stream) {
  TSplashPtr s(new TLumivex());
  s->CreateBackgroundFrom(Stream);
  s->InitCommon();
  return s.release();
}

TLumivex* TLumivex::CreateFrom(const std::string& ResourceName, const TResourceType& ResourceType) {
  TSplashPtr s(new TLumivex());
  TResourceStream r(ResourceName, ResourceType);
  s->CreateBackgroundFrom(r);
  s->InitCommon();
  return s.release();
}

TLumivex* TLumivex::CreateFullFrom(const std::string& FileName, bool Start) {
  TSplashPtr s(new TLumivex());
  s->InitCommon();
  s->LoadFullFromFile(FileName);
  s->LoadBackground2xBeside(FileName);
  TLumivex* p = s.release();
  if (Start) p->StartSplash();
  return p;
}

TLumivex* TLumivex::CreateFullFrom(TStream& Stream, bool Start) {
  TSplashPtr s(new TLumivex());
  s->InitCommon();
  s->LoadFullFromStream(Stream);
  TLumivex* p = s.release();
  if (Start) p->StartSplash();
  return p;
}

TLumivex* TLumivex::CreateFullFrom(const std::string& ResourceName, const TResourceType& ResourceType, bool Start) {
  TResourceStream r(ResourceName, ResourceType);
  TSplashPtr s(new TLumivex());
  s->InitCommon();
  s->LoadFullFromStream(r);
  TLumivex* p = s.release();
  if (Start) p->StartSplash();
  return p;
}

void TLumivex::Free() {
  if (Started()) throw Exception("A started splash frees itself: close it with CloseSplash(delay, true)");
  delete this;
}

TLumivex::~TLumivex() {
  // Destroy, in its documented order. A handler's exception cannot leave a destructor.
  if (auto e = GetEvent(FonDestroySplash)) {
    try {
      e(this);
    } catch (...) {
    }
  }
  FRunner->StopTimer();
  {
    TLock lock(FCritSec);
    FState->AnimationsShown.clear();
    FState->Animations.clear();
    {
      std::lock_guard<std::mutex> inUse(FIconsLock);
      FState->Icons.reset();
    }
    FState->Texts.reset();
    FState->Bar.reset();
    FState->SectionColors.clear();
    FBMPBackground.reset();
    FState->IconSlots.clear();
  }
  FFrame.reset();
  if (HWND app = GetApplicationWindow()) SetForegroundWindow(app);
  FRunner->CloseWindow();
}

void TLumivex::Execute() { FRunner->Run(); }

void TLumivex::StartSplash() {
  // The splash completes the launcher's start-up; the environment changes
  // here, on the host's thread, never on the splash thread.
  ClaimStartupId();
  EnsurePacer();
  {
    TLock lock(FCritSec);
    FState->Close = false;
    int32_t count = FProgressBarSectionsCount.load();
    FOneSectionProgressSize.store(FState->Bar ? FState->Bar->BarBox.Width / count : 0);
    if (!FState->SectionColorSet && FState->Bar && !FState->SectionColors.empty())
      FState->SectionColors[0] = FState->Bar->BarColor;
  }
  if (auto e = GetEvent(FonStartSplash)) e(this);
  Resume();
}

void TLumivex::CloseSplash(int32_t CloseDelay, bool Destroy) {
  // The host's start-up is done: a learned bar runs to its end, and the
  // run's steps are kept for the next. Before the close is set, since a
  // splash told to free itself may be gone as soon as it is.
  FinishLearnedRun();
  TLock lock(FCritSec);
  FState->WaitClose = CloseDelay;
  FState->Close = true;
  FState->Destroy = Destroy;
}

void TLumivex::SetFadeSpeed(int32_t Value) {
  TLock lock(FCritSec);
  FFadeSpeed.store(std::clamp(Value, 1, 255));
}

TGPRect TLumivex::AfterDrawArea() const {
  std::lock_guard<std::mutex> g(FEventLock);
  return FAfterDrawArea;
}

void TLumivex::SetAfterDrawArea(const TGPRect& Area) {
  std::lock_guard<std::mutex> g(FEventLock);
  FAfterDrawArea = Area;
}

std::u16string TLumivex::SplashFormCaption() const {
  std::lock_guard<std::mutex> g(FCaptionLock);
  return FSplashFormCaption;
}

void TLumivex::SetSplashFormCaption(const std::u16string& v) {
  std::lock_guard<std::mutex> g(FCaptionLock);
  FSplashFormCaption = v;
}

TMonitorSelect TLumivex::SplashMonitor() const {
  std::lock_guard<std::mutex> g(FCaptionLock);
  return FSplashMonitor;
}

void TLumivex::SetSplashMonitor(const TMonitorSelect& v) {
  std::lock_guard<std::mutex> g(FCaptionLock);
  FSplashMonitor = v;
}

std::string TLumivex::WindowAppClass() const {
  std::lock_guard<std::mutex> g(FCaptionLock);
  return FWindowAppClass;
}

void TLumivex::SetWindowAppClass(const std::string& v) {
  std::lock_guard<std::mutex> g(FCaptionLock);
  FWindowAppClass = v;
}

void TLumivex::SetStepBackForHostWindows(bool v) {
  FStepBackForHostWindows.store(v);
  if (HWND wnd = FHandle.load()) lvx::SetWindowStepBack(wnd, v);
}

std::shared_ptr<TGPImage> TLumivex::WindowIcon() const {
  std::lock_guard<std::mutex> g(FCaptionLock);
  return FWindowIcon;
}

void TLumivex::SetWindowIcon(std::shared_ptr<TGPImage> v) {
  std::lock_guard<std::mutex> g(FCaptionLock);
  FWindowIcon = std::move(v);
}

TLockedProgressBar TLumivex::ProgressBar() { return TLockedProgressBar(FCritSec, FState->Bar.get()); }

std::unique_ptr<TProgressBarInfo> TLumivex::SetProgressBar(std::unique_ptr<TProgressBarInfo> Value) {
  TLock lock(FCritSec);
  std::swap(FState->Bar, Value);
  return Value;
}

TImagesList* TLumivex::Icons() {
  TLock lock(FCritSec);
  return FState->Icons.get();
}

std::unique_ptr<TImagesList> TLumivex::SetIcons(std::unique_ptr<TImagesList> Value) {
  // With the icon-list lock as well: a frame drawing the old list's pictures
  // (which it does without the splash lock) is done before the host gets the
  // list back and may delete it.
  TLock lock(FCritSec);
  std::lock_guard<std::mutex> inUse(FIconsLock);
  std::swap(FState->Icons, Value);
  return Value;
}

std::shared_ptr<TTextItemList> TLumivex::TextList() {
  TLock lock(FCritSec);
  return FState->Texts;
}

TTextItemList* TLumivex::TextData() { return TextList().get(); }

void TLumivex::SetTextData(std::unique_ptr<TTextItemList> Value) {
  std::shared_ptr<TTextItemList> incoming(std::move(Value));
  NoteHostActivity();
  TLock lock(FCritSec);
  FState->Texts.swap(incoming);
}

std::u16string TLumivex::StallText() {
  TLock lock(FCritSec);
  return FState->StallText;
}

void TLumivex::SetStallText(std::u16string Value) {
  TLock lock(FCritSec);
  FState->StallText.swap(Value);
}

void TLumivex::SetStallText(const std::string& Utf8) { SetStallText(Utf8ToUtf16(Utf8)); }

}  // namespace lvx
