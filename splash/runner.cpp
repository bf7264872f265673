// The splash thread's work: its window, its message loop, the timer tick, the
// push of each frame and the window procedure.

#include "splash/runner_p.h"

#include <algorithm>
#include <cmath>

#include "platform/window/window_p.h"
#include "splash/state_p.h"

namespace lvx {

void TSplashRunner::Run() {
  TLumivex& s = FSplash;
  {
    TLock lock(s.FCritSec);
    s.EnsureIconSlots();
  }
  s.SetFreeOnTerminate(true);
  HWND wnd = OpenWindow();
  if (!wnd) return;
  s.FHandle.store(wnd);
  SetCurrentThreadPriority(TThreadPriority::tpNormal);
  SetWindowLongPtr(wnd, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  SetTimer(wnd, 0, static_cast<uint32_t>(std::max(s.FTimerInterval.load(), 0)));
  // The first tick is a timer period away; the fonts, layouts and glyphs of
  // the texts it will draw and its frame buffer are made meanwhile (font
  // discovery can take longer than the rest of the frame). Only caches and
  // the buffer change, so a failure here is left to the frame itself to meet.
  // The desktop's reduced-motion preference is read here too: a portal that
  // answers slowly delays the first frame, never StartSplash's return.
  // The text engine's warm-up (begun when the first splash was made, or
  // earlier by the host) is over before the first text: no warm-up thread
  // outlives this point.
  TGraphicsStartup::AwaitWarmUp();
  try {
    s.ReadDesktopMotion();
    s.PrepareFrame();
    s.PrepareLayers();
    // The window system's part of the first push, too.
    TRect rc{};
    if (GetWindowRect(wnd, rc)) PrepareLayeredWindow(wnd, rc.Right - rc.Left, rc.Bottom - rc.Top);
  } catch (...) {
  }
  TMsg msg{};
  for (;;) {
    int r = GetMessage(msg);
    if (r == 0) break;
    if (r < 0) continue;  // an error of the loop does not end it
    TranslateMessage(msg);
    DispatchMessage(msg);
    SwitchToThread();
  }
}

HWND TSplashRunner::OpenWindow() {
  TLumivex& s = FSplash;
  std::string guid = GUIDToString(CreateGUID());
  guid.erase(std::remove(guid.begin(), guid.end(), '-'), guid.end());
  TWndClass wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.wndProc = &TSplashRunner::WindowProcedure;
  wc.className = "SplashWindow" + guid;
  if (!RegisterClass(wc)) return nullptr;
  FClassName = wc.className;
  FClassRegistered = true;
  uint32_t exStyle = s.FShowTaskbarButton.load() ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
  if (s.FSplashFormTopMost.load()) exStyle |= WS_EX_TOPMOST;
  // The window has the frame's size in device pixels, centred in device
  // pixels in the chosen monitor's work area, each half taken separately.
  const TMonitorSelect where = s.SplashMonitor();
  const TMonitorInfo monitor = ChooseMonitor(where.choice, where.name);
  s.FFrameScale.store(s.ResolveDeviceScale(monitor.scale));
  const double scale = s.FFrameScale.load();
  int32_t w = TLumivex::DeviceSize(static_cast<int32_t>(s.FBMPBackground->GetWidth()), scale);
  int32_t h = TLumivex::DeviceSize(static_cast<int32_t>(s.FBMPBackground->GetHeight()), scale);
  const TRect work = monitor.workArea;
  int32_t x = work.Left + (work.Right - work.Left) / 2 - w / 2;
  int32_t y = work.Top + (work.Bottom - work.Top) / 2 - h / 2;
  HWND wnd = CreateWindowEx(exStyle, FClassName, s.SplashFormCaption(), WS_POPUP, x, y, w, h);
  if (wnd) ApplyWindowIdentity(wnd);
  return wnd;
}

void TSplashRunner::ApplyWindowIdentity(HWND Window) {
  TLumivex& s = FSplash;
  const std::string appClass = s.WindowAppClass();
  if (!appClass.empty()) lvx::SetWindowAppClass(Window, appClass);
  lvx::SetWindowStepBack(Window, s.StepBackForHostWindows());
  // The host's icon, else the first progress icon; drawn into a bitmap of its
  // own so that any kind of picture serves.
  std::shared_ptr<TGPImage> icon = s.WindowIcon();
  TGPImage* source = icon.get();
  std::unique_lock<TCriticalSection> lk(s.FCritSec);
  if (!source && s.FState->Icons && s.FState->Icons->Count() > 0) source = s.FState->Icons->Images(0);
  if (!source || source->GetWidth() == 0 || source->GetHeight() == 0) return;
  const auto iw = static_cast<int32_t>(source->GetWidth()), ih = static_cast<int32_t>(source->GetHeight());
  TGPBitmap pixels(iw, ih);
  {
    TGPGraphics g(&pixels);
    g.DrawImage(source, 0, 0);
  }
  lk.unlock();
  if (pixels.PremultipliedData()) lvx::SetWindowIcon(Window, pixels.PremultipliedData(), iw, ih, pixels.Stride());
}

bool TSplashRunner::Push(uint8_t Opacity, TGPBitmap& Frame, const std::vector<TGPRect>* Changed) {
  HWND wnd = FSplash.FHandle.load();
  if (!wnd) return false;
  SetWindowLongPtr(wnd, GWL_EXSTYLE, GetWindowLongPtr(wnd, GWL_EXSTYLE) | WS_EX_LAYERED);
  TRect rc{};
  GetWindowRect(wnd, rc);
  TPoint dst{rc.Left, rc.Top};
  TSize size{static_cast<int32_t>(Frame.GetWidth()), static_cast<int32_t>(Frame.GetHeight())};
  TLayeredSource src{Frame.PremultipliedData(), Frame.Stride(), size.cx, size.cy};
  if (Changed) {
    FPushAreas.clear();
    for (const TGPRect& a : *Changed) FPushAreas.push_back(TRect{a.X, a.Y, a.X + a.Width, a.Y + a.Height});
    src.changed = FPushAreas.data();
    src.changedCount = FPushAreas.size();
  }
  return UpdateLayeredWindow(wnd, &dst, &size, src, Opacity);
}

int32_t TSplashRunner::ElapsedTime() const { return static_cast<int32_t>(GetTickCount() - FTickZero); }

void TSplashRunner::Tick() {
  TLumivex& s = FSplash;
  if (FTickZero == 0) FTickZero = GetTickCount();
  int32_t delta = ElapsedTime() - FTickCountOld;
  FTickCountOld = ElapsedTime();

  // A step below 1 can only come from a splash file; treating it as 1 keeps the
  // splash able to show and to close. A larger step, which a splash file may
  // also hold, is used as it is (wide, so that no value can overflow).
  const int64_t step = std::max(s.FFadeSpeed.load(), 1);

  // The show policy. With a show delay, before the window is mapped: a close
  // ends the splash unseen, and nothing is composed until the delay has
  // passed. Once mapped, a close waits until the splash has shown for the
  // minimum time.
  const int64_t now = ElapsedTime();
  bool close;
  bool destroy;
  {
    TLock lock(s.FCritSec);
    close = s.FState->Close;
    destroy = s.FState->Destroy;
  }
  const int32_t showDelay = s.FShowDelay.load();
  if (FShownAt < 0 && showDelay > 0 && (close || now < showDelay)) {
    s.FTickCountAll.fetch_add(delta);
    if (close) {
      s.FTransparent.store(0);
      if (destroy) {
        s.FSelfClose.store(true);
        PostMessage(s.FHandle.load(), WM_DESTROY, 0, 0);
      }
    }
    return;
  }
  // The stall watchdog, off by default; a stall on when it was turned off
  // still ends here. Turned on again later, it starts afresh.
  if (s.FStallTimeout.load() > 0 || s.FStalled.load()) {
    WatchStall(now);
  } else {
    FActivitySeen = false;
  }
  const bool held = FShownAt >= 0 && now - FShownAt < s.FMinShowTime.load();
  close = close && !held;
  // Under reduced motion there is no fade: every frame is pushed at full
  // opacity, and the close ends the splash when its wait is over.
  const bool reduced = s.isReducedMotion();
  if (!close) {
    const int32_t transparent = s.FTransparent.load();
    if (transparent >= 255) {
      if (!FEndFadeHasOperated) {
        FEndFadeHasOperated = true;
        if (auto e = s.GetEvent(s.FOnEndFade)) e(&s);
      }
    } else {
      s.FTransparent.store(reduced ? FTransparentOld
                                   : static_cast<int32_t>(std::min<int64_t>(transparent + step, FTransparentOld)));
    }
  }

  // The close fields are read again: a CloseSplash made by onEndFade just now
  // counts this very tick as its first waiting tick.
  int32_t waitClose;
  {
    TLock lock(s.FCritSec);
    close = s.FState->Close && !held;
    destroy = s.FState->Destroy;
    waitClose = s.FState->WaitClose;
  }
  const int32_t transparent = s.FTransparent.load();
  if (close && transparent >= 0) {
    if (waitClose >= 0) {
      TLock lock(s.FCritSec);
      // A CloseSplash since the reading above wins over this countdown.
      if (s.FState->WaitClose == waitClose) s.FState->WaitClose = waitClose - 1;
      // A close that came before the fade-in was over still waits at full
      // opacity under reduced motion.
      if (reduced) s.FTransparent.store(FTransparentOld);
    } else {
      const int64_t faded = reduced ? -1 : transparent - step;
      if (faded < 0) {
        s.FTransparent.store(0);
        if (destroy) {
          s.FSelfClose.store(true);
          PostMessage(s.FHandle.load(), WM_DESTROY, 0, 0);
        }
        return;
      }
      s.FTransparent.store(static_cast<int32_t>(faded));
    }
  }

  s.ComposeFrame();
  if (s.FFrameNumber.load() == 0) ShowWindow(s.FHandle.load(), SW_SHOW);
  if (FShownAt < 0) FShownAt = now;
  s.FFrameNumber.fetch_add(1);
  s.FTickCountAll.fetch_add(delta);
}

bool TSplashRunner::ReadActivity(uint32_t& Host, uint32_t& Texts) const {
  TLumivex& s = FSplash;
  TLock lock(s.FCritSec);
  Host = s.FHostActivity.load(std::memory_order_relaxed);
  Texts = s.FState->Texts ? s.FState->Texts->Changes() : 0;
  return s.FState->Close;
}

void TSplashRunner::WatchStall(int64_t Now) {
  TLumivex& s = FSplash;
  uint32_t host, texts;
  const bool closing = ReadActivity(host, texts);
  // A text list replaced since the last tick also counts through the host's
  // count (SetTextData), so comparing both counts misses no write.
  const bool active = !FActivitySeen || host != FSeenHost || texts != FSeenTexts;
  FSeenHost = host;
  FSeenTexts = texts;
  FActivitySeen = true;
  if (active) FActiveAt = Now;
  const int32_t timeout = s.FStallTimeout.load();
  if (s.FStalled.load()) {
    if (active || closing || timeout <= 0) {
      EndStall();
      FActiveAt = Now;
    }
    return;
  }
  // Only a mapped splash that is not closing stalls; the time counts from
  // the host's last write, or from the mapping when that came later.
  if (timeout <= 0 || closing || FShownAt < 0) return;
  if (Now - std::max(FActiveAt, FShownAt) < timeout) return;
  BeginStall();
}

void TSplashRunner::BeginStall() {
  TLumivex& s = FSplash;
  s.FStalled.store(true);
  bool show = true;
  if (auto e = s.GetEvent(s.FonStall)) e(&s, show);
  s.FStallShows.store(show);
  // What the hook wrote itself (a text of its own, say) is the stall's
  // display, not the host going on.
  ReadActivity(FSeenHost, FSeenTexts);
}

void TSplashRunner::EndStall() {
  TLumivex& s = FSplash;
  s.FStallShows.store(false);
  s.FStalled.store(false);
  if (auto e = s.GetEvent(s.FonStallEnd)) e(&s);
  // The hook's own writes (undoing what its onStall showed) arm nothing.
  ReadActivity(FSeenHost, FSeenTexts);
}

void TSplashRunner::StopTimer() {
  if (HWND wnd = FSplash.FHandle.load()) KillTimer(wnd, 0);
}

void TSplashRunner::CloseWindow() {
  HWND wnd = FSplash.FHandle.load();
  if (wnd && IsWindow(wnd)) {
    // The window procedure must not reach a splash that is being torn down.
    SetWindowLongPtr(wnd, GWLP_USERDATA, 0);
    ::lvx::DestroyWindow(wnd);
  }
  if (FClassRegistered) UnregisterClass(FClassName);
}

namespace {
TShiftState MouseShift(uintptr_t wParam) {
  TShiftState s;
  if (wParam & MK_SHIFT) s |= ssShift;
  if (wParam & MK_CONTROL) s |= ssCtrl;
  if (wParam & MK_LBUTTON) s |= ssLeft;
  if (wParam & MK_RBUTTON) s |= ssRight;
  if (wParam & MK_MBUTTON) s |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

TShiftState KeyShift(intptr_t lParam) {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (lParam & (intptr_t{1} << 29)) s |= ssAlt;
  return s;
}
}  // namespace

intptr_t TSplashRunner::WindowProcedure(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam) {
  auto* self = reinterpret_cast<TSplashRunner*>(GetWindowLongPtr(Window, GWLP_USERDATA));
  if (!self) return DefWindowProc(Window, Message, WParam, LParam);
  return self->HandleMessage(Window, Message, WParam, LParam);
}

intptr_t TSplashRunner::HandleMessage(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam) {
  TLumivex& s = FSplash;
  int32_t x = static_cast<int32_t>(LParam & 0xFFFF);
  int32_t y = static_cast<int32_t>((LParam >> 16) & 0xFFFF);
  const double scale = s.FFrameScale.load();
  if (scale != 1.0) {
    // The window is in device pixels; hosts see logical ones.
    x = static_cast<int32_t>(std::floor(x / scale));
    y = static_cast<int32_t>(std::floor(y / scale));
  }
  switch (Message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SETCURSOR:
      ::lvx::SetCursor(static_cast<HCURSOR>(s.FCursor.load()));
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (auto e = s.GetEvent(Message == WM_KEYDOWN ? s.FonKeyDown : s.FonKeyUp)) {
        uint16_t key = static_cast<uint16_t>(WParam & 0xFFFF);
        e(&s, key, KeyShift(LParam));
      }
      break;
    case WM_CHAR:
      if (auto e = s.GetEvent(s.FonKeyPress)) {
        char16_t key = static_cast<char16_t>(WParam);
        e(&s, key);
      }
      break;
    case WM_SYSCOMMAND:
      if ((WParam & 0xFFF0) == SC_CLOSE && !s.FSelfClose.load() && !s.FClosingAllow.load()) {
        s.FAttemptedClosure.store(true);
        return 0;
      }
      break;
    case WM_TIMER:
      Tick();
      return 0;
    case WM_MOUSEMOVE:
      if (auto e = s.GetEvent(s.FonMouseMove)) e(&s, MouseShift(WParam), x, y);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (auto e = s.GetEvent(s.FonMouseDown))
        e(&s, Message == WM_LBUTTONDOWN ? mbLeft : mbRight, MouseShift(WParam), x, y);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (auto e = s.GetEvent(s.FonMouseUp)) e(&s, Message == WM_LBUTTONUP ? mbLeft : mbRight, MouseShift(WParam), x, y);
      break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      if (auto e = s.GetEvent(s.FonDblClick)) e(&s);
      break;
    default:
      break;
  }
  return DefWindowProc(Window, Message, WParam, LParam);
}

}  // namespace lvx
