#pragma once
// TLumivex: the splash screen a host program shows while it starts.
//
// A host builds a splash with one of the named constructors (Create, CreateFrom,
// CreateFullFrom), sets its properties and events, calls StartSplash, reports
// progress while it initialises, and finally calls CloseSplash(delay, true). From
// StartSplash on, a thread of the splash's own owns a borderless per-pixel-alpha
// window, ticks a timer, composes one frame per tick and pushes it with the current
// opacity, and at the end frees the splash on that thread. The host never deletes
// a splash; one that was built and never started is disposed of with Free().
//
// Threads. "Host" below means any thread other than the splash thread (normally the
// program's main thread). Property writers and readers are for the host; events are
// raised on the splash thread except onStartSplash (the caller of StartSplash) and
// the draw hooks during TestSpeedDrawSplash (the caller).
//
// Locks. The splash lock (a re-entrant critical section) guards the splash's state:
// the progress state, the bar record, the section colours, the icon list and slots,
// the text list and the animation list. Each frame takes it once: every layer takes
// its step of the state, and what drawing needs is copied; the layers then draw
// from that copy with the lock free, so a writer never waits for drawing. The
// pictures of the icon list are drawn in place, under the list's own lock and an
// icon-list lock that SetIcons also takes, so the list the host gets back is no
// longer being drawn. Lock order everywhere: splash lock, icon-list lock, then an
// animation's lock, then an image list's lock.
// Hooks. Every event, the draw hooks included (onBeforeDraw, onAfterDraw and
// onWaitModeCustomDraw), runs with no lock of the splash held: it may call any
// writer, and may wait for a host thread that calls one.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lists/animation_frames.h"
#include "lists/images_list.h"
#include "lists/text_items.h"
#include "platform/core/core.h"
#include "platform/graphics/graphics.h"
#include "platform/window/display.h"

namespace lvx {

class TLumivex;
class TSplashLayer;
class TSplashRunner;
struct TFrameContext;
struct TSplashSnapshot;
struct TSplashState;

// The class library's shift state: a set of these flags.
enum TShiftFlag : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
struct TShiftState {
  uint8_t Bits = 0;
  bool Contains(TShiftFlag f) const { return (Bits & f) != 0; }
  TShiftState& operator|=(TShiftFlag f) {
    Bits = static_cast<uint8_t>(Bits | f);
    return *this;
  }
  bool operator==(const TShiftState&) const = default;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// A cursor handle of the window system, kept in 16 bits and sign-extended when used.
using TCursor = int16_t;

// Entry animation of the newest progress icon.
enum TIconAnimation : uint8_t {
  iaNone = 0,
  iaFade = 1,
  iaFadeColor = 2,
  iaSlideTop = 3,
  iaSlideLeft = 4,
  iaSlideCorner = 5
};

// Whether the splash moves less for people who asked their desktop for
// reduced motion: rmDesktop follows the desktop, rmOn and rmOff are the
// host's own word.
enum TReducedMotion : uint8_t { rmDesktop = 0, rmOn = 1, rmOff = 2 };

// One slot of the progress-icon row.
struct TIconInfo {
  int32_t IconIndex = -1;  // picture in Icons; -1 marks a free slot
  int32_t IconPos = 0;     // left edge, computed when placed
  int32_t IconWidth = 0;
  int32_t IconHeight = 0;
};

// The progress bar's look. The host edits it through ProgressBar(), which holds
// the splash lock for as long as the returned accessor lives.
struct TProgressBarInfo {
  bool BarVisible = false;
  bool BarBorderVisible = true;
  TGPRect BarBox{0, 0, 100, 20};
  uint32_t BarColor = 0xFFFFFFFF;        // ARGB
  uint32_t BarBorderColor = 0xFFFFFFFF;  // ARGB
  bool BarDrawOnTime = true;
};

// Holds the splash lock while the host reads or changes the bar record in place:
//   splash->ProgressBar()->BarVisible = true;   // locked for this statement
// Keep it no longer than needed: the splash thread waits for it to draw the bar.
class TLockedProgressBar {
 public:
  TLockedProgressBar(TCriticalSection& cs, TProgressBarInfo* info) : FLock(cs), FInfo(info) {}
  TProgressBarInfo* operator->() const { return FInfo; }
  TProgressBarInfo& operator*() const { return *FInfo; }
  TProgressBarInfo* get() const { return FInfo; }

 private:
  TLock FLock;
  TProgressBarInfo* FInfo;
};

using TlvxSplashEvent = std::function<void(TLumivex* Sender)>;
using TlvxBeforeDrawEvent = std::function<void(TLumivex* Sender, TGPGraphics* GPGraphics)>;
using TlvxAfterDrawEvent = std::function<void(TLumivex* Sender, TGPGraphics* GPGraphics)>;
using TlvxKeyPressEvent = std::function<void(TLumivex* Sender, char16_t& Key)>;
using TlvxKeyDownEvent = std::function<void(TLumivex* Sender, uint16_t& Key, TShiftState Shift)>;
using TlvxMouseMoveEvent = std::function<void(TLumivex* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TlvxMouseEvent =
    std::function<void(TLumivex* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TlvxWaitModeCustomDrawEvent =
    std::function<void(TLumivex* Sender, TGPGraphics* GPGraphics, TGPRegion* GPRegion, bool& DefaultDraw)>;
// A stall begins; DefaultShow (true when called) false keeps the splash's
// own stall display off, for a host that shows the stall its own way.
using TlvxStallEvent = std::function<void(TLumivex* Sender, bool& DefaultShow)>;

// Turns a colour reference (red in bits 0-7, green 8-15, blue 16-23) and an alpha into ARGB.
uint32_t ColorToAlphaARGB(uint32_t Color, uint8_t Alpha);

// A program-wide reference for the host; the splash never sets or clears it.
extern std::atomic<TLumivex*> GlobalSplash;

// Options for SaveToFile/SaveToStream.
struct TSaveOptions {
  // Counted strings as 8-bit text in the ANSI code page (the older build's form).
  bool AnsiStrings = false;
};

class TLumivex : public TThread {
 public:
  // ---- construction (host thread) ----
  // Each returns a splash that the host never deletes: it frees itself after
  // CloseSplash(..., true), or is disposed of with Free() when never started.
  // On failure they raise, release everything and start no thread. The file forms
  // raise EFileNotFound, EUnknownFormat("LVXFullData") for a wrong head tag,
  // EReadError ("Stream read error") for a file that ends too early or a length
  // or count that runs past its end, EBrokenFile for an unknown section tag or a
  // negative length, and EDecodeBudget when its pictures would need more
  // decoded bytes than DecodeBudget() allows. The error's Detail() (or the
  // EBrokenFile's message) names the file, the field and its offset.
  static TLumivex* Create(int32_t Width, int32_t Height, int32_t ResolutionX, int32_t ResolutionY);
  static TLumivex* CreateFrom(const std::string& BackGroundFileName);
  static TLumivex* CreateFrom(TStream& Stream);
  static TLumivex* CreateFrom(const std::string& ResourceName, const TResourceType& ResourceType);
  static TLumivex* CreateFullFrom(const std::string& FileName, bool Start);
  static TLumivex* CreateFullFrom(TStream& Stream, bool Start);
  static TLumivex* CreateFullFrom(const std::string& ResourceName, const TResourceType& ResourceType, bool Start);

  // Disposes of a splash that was never started. Raises for a started splash,
  // which frees itself.
  void Free();

  // ---- lifecycle (host thread) ----
  void StartSplash();
  void CloseSplash(int32_t CloseDelay, bool Destroy);
  int32_t TimerInterval() const { return FTimerInterval.load(); }
  void SetTimerInterval(int32_t Interval) { FTimerInterval.store(Interval); }
  int32_t FadeSpeed() const { return FFadeSpeed.load(); }
  void SetFadeSpeed(int32_t Value);
  // Composes one frame on the calling thread without touching the window; call it
  // before StartSplash. Returns the milliseconds it took.
  int32_t TestSpeedDrawSplash();

  // ---- window settings: read when the window is made ----
  bool ShowTaskbarButton() const { return FShowTaskbarButton.load(); }
  void SetShowTaskbarButton(bool v) { FShowTaskbarButton.store(v); }
  bool SplashFormTopMost() const { return FSplashFormTopMost.load(); }
  void SetSplashFormTopMost(bool v) { FSplashFormTopMost.store(v); }
  std::u16string SplashFormCaption() const;
  void SetSplashFormCaption(const std::u16string& v);
  // The monitor the splash is centred on (within its work area): the primary
  // one (the default), the one under the pointer, or one by name (an unknown
  // name gives the primary one, with a message once).
  TMonitorSelect SplashMonitor() const;
  void SetSplashMonitor(const TMonitorSelect& v);
  // The application class the desktop groups the splash window under (X11:
  // WM_CLASS); empty (the default) gives the program's name.
  std::string WindowAppClass() const;
  void SetWindowAppClass(const std::string& v);
  // The window's icon; null (the default) takes the first progress icon, if any.
  std::shared_ptr<TGPImage> WindowIcon() const;
  void SetWindowIcon(std::shared_ptr<TGPImage> v);
  // Whether the splash steps back for the program's own windows (true, the
  // default): while a top-level window of the host process shows (a dialog
  // opened during start-up), the splash leaves the topmost layer and stacks
  // itself below it, and comes back when no such window is left. False keeps
  // the splash where SplashFormTopMost puts it. Where the window system
  // stacks windows itself (X11 with a window manager).
  bool StepBackForHostWindows() const { return FStepBackForHostWindows.load(); }
  void SetStepBackForHostWindows(bool v);
  HWND Handle() const { return FHandle.load(); }

  // ---- device scale (HiDPI) ----
  // Device pixels per logical pixel of the splash. Everything a host or a file
  // gives or reads (sizes, BarBox, icon places, text boxes, mouse coordinates,
  // the hooks' graphics) stays in logical pixels; the frame and the window are
  // composed at the device size. 0 (the default) takes the scale of the
  // monitor the splash shows on, which LVX_SCALE overrides; any other value is
  // used, brought into 0.5 .. 8. A negative or NaN value counts as 0. Read when
  // the window is made and by TestSpeedDrawSplash.
  double DeviceScale() const { return FDeviceScale.load(); }
  void SetDeviceScale(double Value) { FDeviceScale.store(Value); }
  // The scale the frames are composed at: set when the window is made (or by
  // TestSpeedDrawSplash); 1 before.
  double FrameScale() const { return FFrameScale.load(); }
  // A picture at twice the background's size, drawn instead of the background
  // at scales above 1 (pixel for pixel at 2). CreateFrom(file) and
  // CreateFullFrom(file) load it by themselves from a PNG beside the file named
  // like it with "@2x" (Splash.png: Splash@2x.png; FullData.dat:
  // FullData@2x.png). False, and nothing changes, for a picture that failed to
  // load or is not exactly twice the background's width and height; nullptr
  // removes it. Any thread; a frame being composed keeps the one it started with.
  bool SetBackground2x(std::unique_ptr<TGPBitmap> Value);
  std::shared_ptr<const TGPBitmap> Background2x();

  // ---- input ----
  bool ClosingAllow() const { return FClosingAllow.load(); }
  void SetClosingAllow(bool v) { FClosingAllow.store(v); }
  bool AttemptedClosure() const { return FAttemptedClosure.load(); }
  TCursor Cursor() const { return FCursor.load(); }
  void SetCursor(TCursor v) { FCursor.store(v); }

  // ---- progress bar ----
  TLockedProgressBar ProgressBar();
  // Replaces the record; returns the one held before (the caller may drop it).
  std::unique_ptr<TProgressBarInfo> SetProgressBar(std::unique_ptr<TProgressBarInfo> Value);
  int32_t ProgressBarCurrentSection() const { return FProgressBarCurrentSection.load(); }
  void SetProgressBarCurrentSection(int32_t Value);
  int32_t ProgressBarSectionsCount() const { return FProgressBarSectionsCount.load(); }
  void SetProgressBarSectionsCount(int32_t Value);
  int32_t ProgressBarTotalParts();
  void SetProgressBarTotalParts(int32_t Value);
  int32_t ProgressBarPartComplite();
  void SetProgressBarPartComplite(int32_t Value);
  double ProgressBarPercentSection();
  void SetProgressBarPercentSection(double Value);
  double ProgressBarPercentFull() const { return FProgressBarPercentFull.load(); }
  uint32_t ProgressBarSectionColor();
  void SetProgressBarSectionColor(uint32_t Value);
  int32_t LoadingSectionTime() const { return FLoadingSectionTime.load(); }
  void SetLoadingSectionTime(int32_t Value);
  void IncCurrentSection();

  // ---- progress icons ----
  TImagesList* Icons();
  // Replaces the list (nullptr allowed); returns the one held before.
  std::unique_ptr<TImagesList> SetIcons(std::unique_ptr<TImagesList> Value);
  TIconAnimation IconAnimation() const { return FIconAnimation.load(); }
  void SetIconAnimation(TIconAnimation Value);
  int32_t IconFullPaintPercent() const { return FIconFullPaintPercent.load(); }
  void SetIconFullPaintPercent(int32_t Value);
  int32_t IconPosLeft() const { return FIconPosLeft.load(); }
  void SetIconPosLeft(int32_t Value);
  int32_t IconPosTop() const { return FIconPosTop.load(); }
  void SetIconPosTop(int32_t Value);
  int32_t IconSpace() const { return FIconSpace.load(); }
  void SetIconSpace(int32_t Value);
  int32_t IconStep() const { return FIconStep.load(); }
  void SetIconStep(int32_t Value);
  int32_t ProgressIconCurrentItem() const { return FProgressIconCurrentItem.load(); }
  void SetProgressIconCurrentItem(int32_t Value);
  bool ProgressIconsVisible() const { return FProgressIconsVisible.load(); }
  void SetProgressIconsVisible(bool Value) { FProgressIconsVisible.store(Value); }
  void IncCurrentItemIcon();

  // ---- wait mode ----
  void WaitModeStart(int32_t SlowWaitMode);
  void WaitModeEnd();
  bool isWaitMode() const { return FWaitMode.load(); }

  // ---- texts ----
  TTextItemList* TextData();
  // Replaces the list. The old one stays alive until a frame that may be drawing
  // it is done, then goes with its last reference.
  void SetTextData(std::unique_ptr<TTextItemList> Value);

  // ---- animations ----
  int32_t AnimationsCount();
  int32_t AnimationsAdd(const TAnimationFrames* Value);
  // Marks the splash's animation at Index (as AnimationsAdd and the readers
  // return it) essential: it moves on under reduced motion too. False for an
  // index the list does not have.
  bool SetAnimationEssential(int32_t Index, bool Essential);
  int32_t AnimationsAddFromFile(const std::string& FileName);
  int32_t AnimationsAddFromStream(TStream& Stream);
  int32_t AnimationsAddFromResource(const std::string& ResourceName, const TResourceType& ResourceType);

  // ---- the full splash file ----
  // Any thread, at any time. SaveToStream builds the whole file in memory under the
  // splash lock (the icon list's and the animations' locks inside it) and writes it
  // at Stream's position after releasing the lock. Options.AnsiStrings writes the
  // counted strings as 8-bit text in AnsiCodePage(). SaveToFile writes a temporary
  // file beside the target and renames it over the target, so a failed save leaves
  // nothing half-written; a target held by another Lumivex stream raises EFCreateError.
  void SaveToFile(const std::string& FileName, const TSaveOptions& Options = {});
  void SaveToStream(TStream& Stream, const TSaveOptions& Options = {});

  // ---- events (set them before StartSplash; they are read race-free) ----
  void SetonStartSplash(TlvxSplashEvent e) { SetEvent(FonStartSplash, std::move(e)); }
  void SetonEndFade(TlvxSplashEvent e) { SetEvent(FOnEndFade, std::move(e)); }
  void SetonDestroySplash(TlvxSplashEvent e) { SetEvent(FonDestroySplash, std::move(e)); }
  void SetonBeforeDraw(TlvxBeforeDrawEvent e) { SetEvent(FonBeforeDraw, std::move(e)); }
  void SetonAfterDraw(TlvxAfterDrawEvent e) { SetEvent(FonAfterDraw, std::move(e)); }
  void SetonKeyDown(TlvxKeyDownEvent e) { SetEvent(FonKeyDown, std::move(e)); }
  void SetonKeyUp(TlvxKeyDownEvent e) { SetEvent(FonKeyUp, std::move(e)); }
  void SetonKeyPress(TlvxKeyPressEvent e) { SetEvent(FonKeyPress, std::move(e)); }
  void SetonMouseMove(TlvxMouseMoveEvent e) { SetEvent(FonMouseMove, std::move(e)); }
  void SetonMouseDown(TlvxMouseEvent e) { SetEvent(FonMouseDown, std::move(e)); }
  void SetonMouseUp(TlvxMouseEvent e) { SetEvent(FonMouseUp, std::move(e)); }
  void SetonDblClick(TlvxSplashEvent e) { SetEvent(FonDblClick, std::move(e)); }
  void SetonWaitModeCustomDraw(TlvxWaitModeCustomDrawEvent e) { SetEvent(FonWaitModeCustomDraw, std::move(e)); }
  TlvxSplashEvent onStartSplash() const { return GetEvent(FonStartSplash); }
  TlvxSplashEvent onEndFade() const { return GetEvent(FOnEndFade); }
  TlvxSplashEvent onDestroySplash() const { return GetEvent(FonDestroySplash); }
  TlvxBeforeDrawEvent onBeforeDraw() const { return GetEvent(FonBeforeDraw); }
  TlvxAfterDrawEvent onAfterDraw() const { return GetEvent(FonAfterDraw); }
  TlvxKeyDownEvent onKeyDown() const { return GetEvent(FonKeyDown); }
  TlvxKeyDownEvent onKeyUp() const { return GetEvent(FonKeyUp); }
  TlvxKeyPressEvent onKeyPress() const { return GetEvent(FonKeyPress); }
  TlvxMouseMoveEvent onMouseMove() const { return GetEvent(FonMouseMove); }
  TlvxMouseEvent onMouseDown() const { return GetEvent(FonMouseDown); }
  TlvxMouseEvent onMouseUp() const { return GetEvent(FonMouseUp); }
  TlvxSplashEvent onDblClick() const { return GetEvent(FonDblClick); }
  TlvxWaitModeCustomDrawEvent onWaitModeCustomDraw() const { return GetEvent(FonWaitModeCustomDraw); }
  // Where onAfterDraw draws, in the background's pixels. Empty (the default):
  // anywhere, so every frame is composed whole. Set, the hook draws clipped
  // to it, and a splash without the other draw hooks composes each frame
  // only where its layers changed and in this area, which the hook draws
  // again every frame: a host drawing a small moving picture (a pool of
  // water, a clock) costs what that picture costs, not a whole frame. The
  // frames are the same as without it, for a hook that draws only there.
  TGPRect AfterDrawArea() const;
  void SetAfterDrawArea(const TGPRect& Area);

  // ---- show policy (both 0 by default: the splash shows at its first frame
  // and closes when asked) ----
  // Milliseconds from the first tick before the window is mapped, 0 to
  // kMaxShowTime: a program that starts faster never flashes a splash. The
  // timer, the section clock and the events run meanwhile; the first frame is
  // composed and the fade-in begins when the delay has passed. A CloseSplash
  // before then frees (or, without Destroy, ends) the splash at the next tick
  // without ever mapping its window.
  int32_t ShowDelay() const { return FShowDelay.load(); }
  void SetShowDelay(int32_t Ms) { FShowDelay.store(std::clamp(Ms, 0, kMaxShowTime)); }
  // Milliseconds, 0 to kMaxShowTime, that a mapped splash stays before a
  // CloseSplash takes effect: its wait and fade-out begin only once the
  // splash has been visible that long, so that it can be read.
  int32_t MinShowTime() const { return FMinShowTime.load(); }
  void SetMinShowTime(int32_t Ms) { FMinShowTime.store(std::clamp(Ms, 0, kMaxShowTime)); }
  static constexpr int32_t kMaxShowTime = 60000;

  // ---- learned progress (off by default) ----
  // A host names the steps of its start-up as it begins each one. With
  // LearnProgress on, the steps' durations are kept after each run (at
  // CloseSplash) in the user's cache folder, and on later runs the bar moves
  // by time within each step as they predict, across the whole bar: it never
  // passes a step's end before the host begins the next one, and catches up
  // smoothly when the host is faster. The host's own sections and shares
  // are then not drawn (their colours are). The first run, and every run
  // without LearnProgress, draws the bar as the host sets it. A host that
  // names no step gets its sections counted as steps ("section 2", ...);
  // the time from StartSplash to the first step is a step of its own.
  void BeginStep(const std::u16string& Name);
  void BeginStep(const std::string& NameUtf8);
  void BeginStep(const char* NameUtf8) { BeginStep(std::string(NameUtf8 ? NameUtf8 : "")); }
  // Read by StartSplash (or the first BeginStep before it).
  bool LearnProgress() const { return FLearnProgress.load(); }
  void SetLearnProgress(bool v) { FLearnProgress.store(v); }
  // Names the history file ($XDG_CACHE_HOME/lumivex/<id>.json): 1 to 128 of
  // A-Z a-z 0-9 . _ -, not starting with a dot; empty (the default) takes the
  // program's name. Any other id learns nothing.
  std::string ApplicationId() const;
  void SetApplicationId(const std::string& v);
  // Why the history was not used or not written (a corrupt or foreign file,
  // an id that cannot name a file, a folder that cannot be written); empty
  // when all went well. Learning never fails a start.
  std::string LearnNote() const;

  // ---- reduced motion (rmDesktop by default: the desktop's preference,
  // which says nothing on most machines, so nothing changes) ----
  // rmDesktop follows DesktopPrefersReducedMotion (LVX_REDUCED_MOTION, then
  // the window system's setting, then the desktop portal), read once on the
  // splash thread while it waits for its first tick. rmOn and rmOff are the
  // host's word over all of them, also while the splash runs. Under reduced
  // motion the splash shows at full opacity from its first frame and is gone
  // at once when its close's wait is over (onEndFade is still raised), the
  // newest icon appears in its final place and look, animations hold the
  // frame they show unless marked essential (TAnimationFrames::SetEssential
  // before AnimationsAdd, or SetAnimationEssential),
  // and the wait display's stripes and the icon pulse stand still. Progress,
  // texts and events are unchanged. Any thread.
  TReducedMotion ReducedMotion() const { return FReducedMotion.load(); }
  void SetReducedMotion(TReducedMotion Value);
  // Whether the splash moves less now: the host's word, or the desktop's
  // preference as read when the splash started (false before then, and when
  // the desktop says nothing). Any thread; hooks may ask it.
  bool isReducedMotion() const;

  // ---- stall watchdog (StallTimeout 0, the default: off) ----
  // Milliseconds, 0 to kMaxStallTimeout, that a shown splash waits for the
  // host before it counts the start-up as stalled. The host is active when
  // it writes progress (bar sections, parts, percentages, the current
  // section, icon placement), a text (SetTextData, or a text item's text or
  // visibility, or items added or removed, in the splash's text list) or the
  // wait mode. Measured on the frame clock while the window is mapped and
  // no close is asked for. When the time has passed, onStall is raised on
  // the splash thread and the splash shows that it still works: the wait
  // display (the bar's stripes, the newest icon's pulse) and StallText in
  // the status line above the bar (the visible text item nearest above it,
  // in its look; a line of its own where there is none). BeginStep counts
  // as a write. The host's next write ends the stall: onStallEnd is
  // raised and the splash shows what it showed before (isWaitMode stays the
  // host's own setting throughout). A CloseSplash ends a stall too, with
  // onStallEnd, and none begins after it.
  int32_t StallTimeout() const { return FStallTimeout.load(); }
  void SetStallTimeout(int32_t Ms) { FStallTimeout.store(std::clamp(Ms, 0, kMaxStallTimeout)); }
  static constexpr int32_t kMaxStallTimeout = 600000;
  // The line shown during a stall (empty: the wait display alone). Writing
  // it is not host activity. UTF-8 convenience beside it.
  std::u16string StallText();
  void SetStallText(std::u16string Value);
  void SetStallText(const std::string& Utf8);
  bool isStalled() const { return FStalled.load(); }
  void SetonStall(TlvxStallEvent e) { SetEvent(FonStall, std::move(e)); }
  void SetonStallEnd(TlvxSplashEvent e) { SetEvent(FonStallEnd, std::move(e)); }
  TlvxStallEvent onStall() const { return GetEvent(FonStall); }
  TlvxSplashEvent onStallEnd() const { return GetEvent(FonStallEnd); }

  // ---- for tests and tools ----
  int32_t FrameNumber() const { return FFrameNumber.load(); }
  int32_t Transparent() const { return FTransparent.load(); }
  const TGPBitmap* Background() const { return FBMPBackground.get(); }

 protected:
  TLumivex();
  ~TLumivex() override;  // Destroy: runs on the splash thread (or from Free / a failed constructor)

 private:
  // The library's own tests, benchmarks and tools reach the parts below
  // through it (splash/splash_internal_p.h); nothing derives from the splash.
  friend struct TSplashInternals;
  friend struct TSplashDeleter;
  // The layers' view of the splash's state (splash/layers/layer_p.h).
  friend struct TSplashModel;
  // The splash thread's window, tick and push (splash/runner_p.h).
  friend class TSplashRunner;

  void Execute() override;

  // Appends an animation the splash itself has just made (by a reader): a
  // fresh animation is exactly what AnimationsAdd's copy of it would be, so
  // it is kept as it is. Returns its index.
  int32_t AdoptAnimation(std::unique_ptr<TAnimationFrames> Value);

  // ---- composition (splash thread; the caller's during TestSpeedDrawSplash) ----
  void ComposeFrame();
  // Shows Frame in the window through the runner (not while composing for
  // TestSpeedDrawSplash). Changed, when given for FFrame, holds the areas
  // where it differs from the frame the window shows; the display may then
  // copy only those.
  void PushFrame(uint8_t Opacity, TGPBitmap& Frame, const std::vector<TGPRect>* Changed = nullptr);
  // Every layer above the base one, in its order: under the splash lock each
  // takes its step of the state and the snapshot is copied; then each draws
  // from the snapshot with the lock free.
  void DrawLayers(TGPGraphics& G, const TFrameContext& Frame);

  // Reads the desktop's reduced-motion preference when the host left it to
  // the desktop (splash thread, while it waits for its first tick).
  void ReadDesktopMotion();
  // Readies the layers' caches (fonts, layouts, glyphs) as the first frame
  // will use them (splash thread, while it waits for its first tick).
  void PrepareLayers();
  // Makes the frame buffer and copies the background into it (splash thread,
  // before the first tick, which composes the frame whole anyway).
  void PrepareFrame();
  // FFrame of that size, made anew (and the last frame's calls forgotten)
  // when it is missing or of another size (composing thread).
  void EnsureFrame(int32_t Width, int32_t Height);
  // ComposeFrame at a device scale other than 1, for a background of Width x Height.
  void ComposeScaledFrame(int32_t Width, int32_t Height, double Scale);
  bool EnsureIconSlots();
  int32_t FindFreeIconSlot();
  int32_t NextIconLeft();
  bool WaitCountAdvance();
  // Learned progress: makes this run's pacer from the history when
  // LearnProgress is on and there is none yet; begins a step of the run; ends
  // the run and stores its steps (once per run).
  void EnsurePacer();
  void BeginStepLocked(const std::string& Name);
  void FinishLearnedRun();
  void NoteLearning(const std::string& Note);

  // ---- stall watchdog ----
  // Counts one host write for the watchdog: an atomic step, no lock.
  void NoteHostActivity() { FHostActivity.fetch_add(1, std::memory_order_relaxed); }
  // Whether the wait display shows: the host's wait mode, or a stall's.
  bool WaitShown() const { return FWaitMode.load() || FStallShows.load(); }

  // ---- the full splash file (constructing thread) ----
  void LoadFullFromFile(const std::string& FileName);
  void LoadFullFromStream(TStream& Stream);
  void InitCommon();
  void CreateBackgroundFrom(TStream& Stream);
  // Loads Path's "@2x" picture (see SetBackground2x) when there is one.
  void LoadBackground2xBeside(const std::string& Path);
  // The scale frames are composed at (see DeviceScale).
  double ResolveDeviceScale(double MonitorScale = 1.0) const;
  // The frame's size in device pixels for a background of Width x Height.
  static int32_t DeviceSize(int32_t Logical, double Scale);

  std::unique_ptr<TGPBitmap> FBMPBackground;
  std::atomic<int32_t> FOneSectionProgressSize{100};
  std::atomic<int32_t> FTimerInterval{100};
  std::atomic<int32_t> FProgressIconCurrentItem{0};
  std::atomic<int32_t> FTickCountAll{0};
  // The splash window: set once by the thread that makes it (the splash thread).
  std::atomic<HWND> FHandle{nullptr};

  template <typename E>
  void SetEvent(E& field, E value) {
    std::lock_guard<std::mutex> g(FEventLock);
    field = std::move(value);
  }
  template <typename E>
  E GetEvent(const E& field) const {
    std::lock_guard<std::mutex> g(FEventLock);
    return field;
  }
  void ApplySectionCount(int32_t Value);
  void PlaceIcon(int32_t Value);
  std::shared_ptr<TTextItemList> TextList();

  TCriticalSection FCritSec;
  // The state the splash lock guards: the bar, the icons, the texts, the
  // animations, the close request (splash/state_p.h). The atomics below are
  // the settings a host reads without waiting for a frame.
  std::unique_ptr<TSplashState> FState;
  // Held while the icons layer draws the icon list's pictures, and with the
  // splash lock wherever the list is replaced (after the splash lock, before
  // the list's).
  std::mutex FIconsLock;
  mutable std::mutex FEventLock;    // guards the event fields
  // Guards the window's caption, monitor, class and icon, the application id
  // and the learning note.
  mutable std::mutex FCaptionLock;

  std::atomic<bool> FAttemptedClosure{false};
  std::atomic<bool> FClosingAllow{true};
  std::atomic<int32_t> FFadeSpeed{7};
  std::atomic<int32_t> FShowDelay{0};
  std::atomic<int32_t> FMinShowTime{0};
  std::atomic<bool> FLearnProgress{false};
  std::string FApplicationId;  // FCaptionLock
  std::string FLearnNote;      // FCaptionLock
  // Reduced motion: the host's setting, and the desktop's preference as the
  // splash thread read it before its first tick.
  std::atomic<TReducedMotion> FReducedMotion{rmDesktop};
  std::atomic<bool> FDesktopReducedMotion{false};
  std::atomic<TIconAnimation> FIconAnimation{iaNone};
  std::atomic<int32_t> FIconFullPaintPercent{100};
  std::atomic<int32_t> FIconPosLeft{0};
  std::atomic<int32_t> FIconPosTop{0};
  std::atomic<int32_t> FIconSpace{0};
  std::atomic<int32_t> FIconStep{0};
  std::atomic<int32_t> FLoadingSectionTime{1};
  TlvxAfterDrawEvent FonAfterDraw;
  TGPRect FAfterDrawArea{};  // FEventLock
  TlvxBeforeDrawEvent FonBeforeDraw;
  TlvxSplashEvent FonDestroySplash;
  TlvxKeyDownEvent FonKeyDown;
  TlvxKeyPressEvent FonKeyPress;
  TlvxKeyDownEvent FonKeyUp;
  TlvxSplashEvent FonStartSplash;
  TlvxSplashEvent FOnEndFade;
  std::atomic<int32_t> FProgressBarCurrentSection{1};
  std::atomic<int32_t> FProgressBarSectionsCount{1};
  std::atomic<bool> FProgressIconsVisible{true};
  std::atomic<int32_t> FFrameNumber{0};
  std::atomic<bool> FSelfClose{false};
  std::atomic<bool> FShowTaskbarButton{false};
  std::u16string FSplashFormCaption;      // FCaptionLock
  TMonitorSelect FSplashMonitor;          // FCaptionLock
  std::string FWindowAppClass;            // FCaptionLock
  std::shared_ptr<TGPImage> FWindowIcon;  // FCaptionLock
  std::atomic<bool> FSplashFormTopMost{false};
  std::atomic<bool> FStepBackForHostWindows{true};
  std::atomic<int32_t> FStartCurrentSection{0};
  bool FTestSpeed = false;  // composing thread
  std::atomic<int32_t> FTransparent{0};
  std::atomic<TCursor> FCursor{0};
  TlvxMouseMoveEvent FonMouseMove;
  TlvxMouseEvent FonMouseDown;
  TlvxMouseEvent FonMouseUp;
  TlvxSplashEvent FonDblClick;
  std::atomic<double> FProgressBarPercentFull{0.0};
  std::atomic<bool> FWaitMode{false};
  std::atomic<int32_t> FSlowWaitMode{0};
  std::atomic<int32_t> FSlowWaitModeCount{0};
  std::atomic<TIconAnimation> FTempIconAnimation{iaNone};
  std::atomic<double> FWaitModeStepICO{0.0};
  std::atomic<bool> FWaitModeICOinc{false};
  TlvxWaitModeCustomDrawEvent FonWaitModeCustomDraw;

  // The stall watchdog: the host's writes so far, whether a stall is on and
  // whether it shows the splash's own display (the splash thread writes
  // both), and its events (FEventLock).
  std::atomic<int32_t> FStallTimeout{0};
  std::atomic<uint32_t> FHostActivity{0};
  std::atomic<bool> FStalled{false};
  std::atomic<bool> FStallShows{false};
  TlvxStallEvent FonStall;
  TlvxSplashEvent FonStallEnd;

  std::atomic<double> FDeviceScale{0.0};
  std::atomic<double> FFrameScale{1.0};  // written by the composing thread

  // The splash's layers, the background first (made with the splash, used
  // by the composing thread), whether each draws in this frame, and the
  // snapshot they draw from.
  std::vector<std::unique_ptr<TSplashLayer>> FLayers;
  std::vector<uint8_t> FLayerDraws;
  std::unique_ptr<TSplashSnapshot> FSnapshot;
  // Frame buffers reused from frame to frame (composing thread).
  std::unique_ptr<TGPBitmap> FFrame;
  // The drawing calls of the frame being composed and of the frame before,
  // whose pixels FFrame holds while FLastCallsValid is set; with no hook to
  // draw unknown things, only the pixels of calls that changed are redrawn
  // (composing thread).
  TGPDrawList FFrameCalls, FLastCalls;
  std::vector<TGPRect> FChangedAreas;  // of the frame being composed, kept for its storage
  bool FLastCallsValid = false;
  uint64_t FLastBackgroundVersion = 0;
  // Whether the window shows FFrame as it was last composed (composing thread).
  bool FFramePushed = false;
  // What the splash thread does: the window, the tick and the push.
  std::unique_ptr<TSplashRunner> FRunner;
};

}  // namespace lvx
