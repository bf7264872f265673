// The splash thread: its window, its message loop, the timer tick, the
// composition of a frame and the window procedure.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "splash/layers/layer_p.h"
#include "splash/lumivex.h"
#include "splash/splash_p.h"

namespace lvx {

void TLumivex::Execute() {
  {
    TLock lock(FCritSec);
    EnsureIconSlots();
  }
  SetFreeOnTerminate(true);
  HWND wnd = CreateSplashWindow();
  if (!wnd) return;
  FHandle.store(wnd);
  SetCurrentThreadPriority(TThreadPriority::tpNormal);
  SetWindowLongPtr(wnd, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  SetTimer(wnd, 0, static_cast<uint32_t>(std::max(FTimerInterval.load(), 0)));
  // The first tick is a timer period away; the fonts, layouts and glyphs of
  // the texts it will draw and its frame buffer are made meanwhile (font
  // discovery can take longer than the rest of the frame). Only caches and
  // the buffer change, so a failure here is left to the frame itself to meet.
  try {
    PrepareFrame();
    PrepareLayers();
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

HWND TLumivex::CreateSplashWindow() {
  std::string guid = GUIDToString(CreateGUID());
  guid.erase(std::remove(guid.begin(), guid.end(), '-'), guid.end());
  FGuid = guid;
  TWndClass wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.wndProc = &TLumivex::SplashWndProc;
  wc.className = "SplashWindow" + FGuid;
  if (!RegisterClass(wc)) return nullptr;
  FClassName = wc.className;
  FClassRegistered = true;
  uint32_t exStyle = FShowTaskbarButton.load() ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
  if (FSplashFormTopMost.load()) exStyle |= WS_EX_TOPMOST;
  // The window has the frame's size in device pixels, centred in device
  // pixels in the chosen monitor's work area, each half taken separately.
  const TMonitorSelect where = SplashMonitor();
  const TMonitorInfo monitor = ChooseMonitor(where.choice, where.name);
  FFrameScale.store(ResolveDeviceScale(monitor.scale));
  const double scale = FFrameScale.load();
  int32_t w = DeviceSize(static_cast<int32_t>(FBMPBackground->GetWidth()), scale);
  int32_t h = DeviceSize(static_cast<int32_t>(FBMPBackground->GetHeight()), scale);
  const TRect work = monitor.workArea;
  int32_t x = work.Left + (work.Right - work.Left) / 2 - w / 2;
  int32_t y = work.Top + (work.Bottom - work.Top) / 2 - h / 2;
  HWND wnd = CreateWindowEx(exStyle, FClassName, SplashFormCaption(), WS_POPUP, x, y, w, h);
  if (wnd) ApplyWindowIdentity(wnd);
  return wnd;
}

void TLumivex::ApplyWindowIdentity(HWND wnd) {
  const std::string appClass = WindowAppClass();
  if (!appClass.empty()) lvx::SetWindowAppClass(wnd, appClass);
  lvx::SetWindowStepBack(wnd, StepBackForHostWindows());
  // The host's icon, else the first progress icon; drawn into a bitmap of its
  // own so that any kind of picture serves.
  std::shared_ptr<TGPImage> icon = WindowIcon();
  TGPImage* source = icon.get();
  std::unique_lock<TCriticalSection> lk(FCritSec);
  if (!source && FIcons && FIcons->Count() > 0) source = FIcons->Images(0);
  if (!source || source->GetWidth() == 0 || source->GetHeight() == 0) return;
  const auto iw = static_cast<int32_t>(source->GetWidth()), ih = static_cast<int32_t>(source->GetHeight());
  TGPBitmap pixels(iw, ih);
  {
    TGPGraphics g(&pixels);
    g.DrawImage(source, 0, 0);
  }
  lk.unlock();
  if (pixels.PremultipliedData()) lvx::SetWindowIcon(wnd, pixels.PremultipliedData(), iw, ih, pixels.Stride());
}

void TLumivex::PushFrame(uint8_t Opacity, TGPBitmap& Frame, const std::vector<TGPRect>* Changed) {
  HWND wnd = FHandle.load();
  const bool ownFrame = &Frame == FFrame.get();
  FFramePushed = false;
  if (FTestSpeed || !wnd) return;
  SetWindowLongPtr(wnd, GWL_EXSTYLE, GetWindowLongPtr(wnd, GWL_EXSTYLE) | WS_EX_LAYERED);
  TRect rc{};
  GetWindowRect(wnd, rc);
  TPoint dst{rc.Left, rc.Top};
  TSize size{static_cast<int32_t>(Frame.GetWidth()), static_cast<int32_t>(Frame.GetHeight())};
  TLayeredSource src{Frame.PremultipliedData(), Frame.Stride(), size.cx, size.cy};
  if (ownFrame && Changed) {
    FPushAreas.clear();
    for (const TGPRect& a : *Changed) FPushAreas.push_back(TRect{a.X, a.Y, a.X + a.Width, a.Y + a.Height});
    src.changed = FPushAreas.data();
    src.changedCount = FPushAreas.size();
  }
  FFramePushed = UpdateLayeredWindow(wnd, &dst, &size, src, Opacity) && ownFrame;
}

int32_t TLumivex::ElapsedTime() { return static_cast<int32_t>(GetTickCount() - FTickZero); }

void TLumivex::TimerTick() {
  if (FTickZero == 0) FTickZero = GetTickCount();
  int32_t delta = ElapsedTime() - FTickCountOld;
  FTickCountOld = ElapsedTime();

  // A step below 1 can only come from a splash file; treating it as 1 keeps the
  // splash able to show and to close. A larger step, which a splash file may
  // also hold, is used as it is (wide, so that no value can overflow).
  const int64_t step = std::max(FFadeSpeed.load(), 1);

  bool close;
  {
    TLock lock(FCritSec);
    close = FClose;
  }
  if (!close) {
    const int32_t transparent = FTransparent.load();
    if (transparent >= 255) {
      if (!FEndFadeHasOperated) {
        FEndFadeHasOperated = true;
        if (auto e = GetEvent(FOnEndFade)) e(this);
      }
    } else {
      FTransparent.store(static_cast<int32_t>(std::min<int64_t>(transparent + step, FTransparentOld)));
    }
  }

  // The close fields are read again: a CloseSplash made by onEndFade just now
  // counts this very tick as its first waiting tick.
  bool destroy;
  int32_t waitClose;
  {
    TLock lock(FCritSec);
    close = FClose;
    destroy = FDestroy;
    waitClose = FWaitClose;
  }
  const int32_t transparent = FTransparent.load();
  if (close && transparent >= 0) {
    if (waitClose >= 0) {
      TLock lock(FCritSec);
      // A CloseSplash since the reading above wins over this countdown.
      if (FWaitClose == waitClose) FWaitClose = waitClose - 1;
    } else {
      const int64_t faded = transparent - step;
      if (faded < 0) {
        FTransparent.store(0);
        if (destroy) {
          FSelfClose.store(true);
          PostMessage(FHandle.load(), WM_DESTROY, 0, 0);
        }
        return;
      }
      FTransparent.store(static_cast<int32_t>(faded));
    }
  }

  ComposeFrame();
  if (FFrameNumber.load() == 0) ShowWindow(FHandle.load(), SW_SHOW);
  FFrameNumber.fetch_add(1);
  FTickCountAll.fetch_add(delta);
}

double TLumivex::ResolveDeviceScale(double MonitorScale) const {
  double v = FDeviceScale.load();
  if (!(v > 0)) {
    // The monitor's, unless LVX_SCALE says otherwise (the headless display's
    // monitors know no setting of their own).
    v = MonitorScale > 0 ? MonitorScale : 1.0;
    if (const char* env = std::getenv("LVX_SCALE")) {
      char* end = nullptr;
      const double e = std::strtod(env, &end);
      if (end != env && e > 0) v = e;
    }
  }
  // Below half a pixel or above eight, a scale is a mistake of a setting, not a display.
  return std::clamp(v, 0.5, 8.0);
}

int32_t TLumivex::DeviceSize(int32_t Logical, double Scale) {
  if (Scale == 1.0) return Logical;
  return SaturateI32(static_cast<int64_t>(std::ceil(static_cast<double>(Logical) * Scale)));
}

void TLumivex::ComposeFrame() {
  const int32_t w = static_cast<int32_t>(FBMPBackground->GetWidth());
  const int32_t h = static_cast<int32_t>(FBMPBackground->GetHeight());
  const double scale = FFrameScale.load();
  if (scale != 1.0) {
    ComposeScaledFrame(w, h, scale);
    return;
  }
  EnsureFrame(w, h);
  FFrame->SetResolution(FBMPBackground->GetHorizontalResolution(), FBMPBackground->GetVerticalResolution());
  auto before = GetEvent(FonBeforeDraw);
  auto after = GetEvent(FonAfterDraw);
  const TGPRect whole{0, 0, w, h};
  TSplashModel model(*this);
  TSplashLayer& base = *FLayers.front();
  const TFrameContext frame{FFrame->GetWidth(), FFrame->GetHeight(), 1.0, nullptr};
  // A frame that fails part-way leaves FFrame undefined, and the window
  // behind it until a frame is pushed whole.
  const bool incremental = FLastCallsValid && FLastBackgroundVersion == FBMPBackground->Version();
  FLastCallsValid = false;
  const bool windowShowsLast = FFramePushed;
  FFramePushed = false;

  if (!before && !after && !GetEvent(FonWaitModeCustomDraw) && w > 0 && h > 0) {
    // Nothing but the background and the layers: the layers' calls are
    // recorded, and the pixels of the calls that differ from the last frame's
    // are set back to the background (the base layer's copy, which stands
    // for a clear and its drawing) and drawn again. The rest of FFrame
    // already holds them.
    FFrameCalls.Swap(FLastCalls);
    FFrameCalls.Clear();
    TGPGraphics g(FFrame.get());
    g.BeginRecording(&FFrameCalls);
    DrawLayers(g, frame);
    g.EndRecording();
    if (incremental) {
      FFrameCalls.ChangedAreas(FLastCalls, FChangedAreas);
    } else {
      FChangedAreas.assign(1, whole);
    }
    bool drawn = true;
    for (const TGPRect& area : FChangedAreas) {
      drawn = drawn && base.CopyInto(*FFrame, area, model);
      if (drawn) FFrameCalls.Replay(g, area);
    }
    FLastCallsValid = drawn;
    FLastBackgroundVersion = FBMPBackground->Version();
  } else {
    // Hooks draw what they like, so the frame is composed whole; with nothing
    // drawn under the background, it is still a copy.
    const bool copied = !before && base.CopyInto(*FFrame, whole, model);
    TGPGraphics g(FFrame.get());
    if (!copied) {
      g.SetCompositingMode(CompositingModeSourceCopy);
      g.Clear(0);
      g.SetCompositingMode(CompositingModeSourceOver);
      if (before) before(this, &g);
      base.Draw(g, model, frame);
    }
    DrawLayers(g, frame);
    if (after) after(this, &g);
  }
  // The areas that changed since the last frame are all that changed in the
  // window when it shows that frame.
  PushFrame(static_cast<uint8_t>(FTransparent.load() & 0xFF), *FFrame,
            FLastCallsValid && windowShowsLast ? &FChangedAreas : nullptr);
}

void TLumivex::ComposeScaledFrame(int32_t Width, int32_t Height, double Scale) {
  // At a device scale every frame is composed whole through the scaled
  // graphics: the recorded-calls path and the background copy work in the
  // background's own pixels. Hooks and layers draw in logical pixels.
  EnsureFrame(DeviceSize(Width, Scale), DeviceSize(Height, Scale));
  FFrame->SetResolution(FBMPBackground->GetHorizontalResolution(), FBMPBackground->GetVerticalResolution());
  FLastCallsValid = false;
  FFramePushed = false;
  auto before = GetEvent(FonBeforeDraw);
  auto after = GetEvent(FonAfterDraw);
  std::shared_ptr<const TGPBitmap> picture2x;
  if (Scale > 1.0) {
    TLock lock(FCritSec);
    picture2x = FBMPBackground2x;
  }
  TGPGraphics g(FFrame.get());
  g.SetDeviceScale(static_cast<float>(Scale));
  g.SetCompositingMode(CompositingModeSourceCopy);
  g.Clear(0);
  g.SetCompositingMode(CompositingModeSourceOver);
  if (before) before(this, &g);
  TSplashModel model(*this);
  const TFrameContext frame{FFrame->GetWidth(), FFrame->GetHeight(), Scale, std::move(picture2x)};
  FLayers.front()->Draw(g, model, frame);
  DrawLayers(g, frame);
  if (after) after(this, &g);
  PushFrame(static_cast<uint8_t>(FTransparent.load() & 0xFF), *FFrame, nullptr);
}

void TLumivex::EnsureFrame(int32_t Width, int32_t Height) {
  // The frame buffer is reused; clearing it gives what a fresh transparent bitmap would.
  if (FFrame && static_cast<int32_t>(FFrame->GetWidth()) == Width && static_cast<int32_t>(FFrame->GetHeight()) == Height)
    return;
  FFrame = std::make_unique<TGPBitmap>(Width, Height);
  FLastCallsValid = false;
}

void TLumivex::PrepareFrame() {
  // The frame the first tick will compose, made and filled now: its pages are
  // touched before the first frame is due.
  const int32_t w = static_cast<int32_t>(FBMPBackground->GetWidth());
  const int32_t h = static_cast<int32_t>(FBMPBackground->GetHeight());
  if (w <= 0 || h <= 0) return;
  const double scale = FFrameScale.load();
  if (scale != 1.0) {
    // Composed whole at every tick; only the buffer is made ahead.
    EnsureFrame(DeviceSize(w, scale), DeviceSize(h, scale));
    return;
  }
  EnsureFrame(w, h);
  TSplashModel model(*this);
  FLayers.front()->CopyInto(*FFrame, TGPRect{0, 0, w, h}, model);
}

void TLumivex::PrepareLayers() {
  TSplashModel model(*this);
  for (const std::unique_ptr<TSplashLayer>& layer : FLayers) layer->Prepare(model);
}

void TLumivex::DrawLayers(TGPGraphics& G, const TFrameContext& Frame) {
  TSplashModel model(*this);
  // Taken once for a run of layers that draw under it.
  std::unique_lock<TCriticalSection> lock(FCritSec, std::defer_lock);
  for (size_t i = 1; i < FLayers.size(); ++i) {
    TSplashLayer& layer = *FLayers[i];
    if (!lock.owns_lock()) lock.lock();
    const bool draws = layer.Advance(model);
    if (!layer.DrawsUnderLock()) lock.unlock();
    if (draws) layer.Draw(G, model, Frame);
  }
}

int32_t TLumivex::TestSpeedDrawSplash() {
  uint32_t t0 = GetTickCount();
  FFrameScale.store(ResolveDeviceScale());
  FTestSpeed = true;
  try {
    ComposeFrame();
  } catch (...) {
    FTestSpeed = false;
    throw;
  }
  FTestSpeed = false;
  return static_cast<int32_t>(GetTickCount() - t0);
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

intptr_t TLumivex::SplashWndProc(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam) {
  auto* self = reinterpret_cast<TLumivex*>(GetWindowLongPtr(Window, GWLP_USERDATA));
  if (!self) return DefWindowProc(Window, Message, WParam, LParam);
  return self->WndProc(Window, Message, WParam, LParam);
}

intptr_t TLumivex::WndProc(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam) {
  int32_t x = static_cast<int32_t>(LParam & 0xFFFF);
  int32_t y = static_cast<int32_t>((LParam >> 16) & 0xFFFF);
  const double scale = FFrameScale.load();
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
      ::lvx::SetCursor(static_cast<HCURSOR>(FCursor.load()));
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (auto e = GetEvent(Message == WM_KEYDOWN ? FonKeyDown : FonKeyUp)) {
        uint16_t key = static_cast<uint16_t>(WParam & 0xFFFF);
        e(this, key, KeyShift(LParam));
      }
      break;
    case WM_CHAR:
      if (auto e = GetEvent(FonKeyPress)) {
        char16_t key = static_cast<char16_t>(WParam);
        e(this, key);
      }
      break;
    case WM_SYSCOMMAND:
      if ((WParam & 0xFFF0) == SC_CLOSE && !FSelfClose.load() && !FClosingAllow.load()) {
        FAttemptedClosure.store(true);
        return 0;
      }
      break;
    case WM_TIMER:
      TimerTick();
      return 0;
    case WM_MOUSEMOVE:
      if (auto e = GetEvent(FonMouseMove)) e(this, MouseShift(WParam), x, y);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (auto e = GetEvent(FonMouseDown))
        e(this, Message == WM_LBUTTONDOWN ? mbLeft : mbRight, MouseShift(WParam), x, y);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (auto e = GetEvent(FonMouseUp)) e(this, Message == WM_LBUTTONUP ? mbLeft : mbRight, MouseShift(WParam), x, y);
      break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      if (auto e = GetEvent(FonDblClick)) e(this);
      break;
    default:
      break;
  }
  return DefWindowProc(Window, Message, WParam, LParam);
}

}  // namespace lvx
