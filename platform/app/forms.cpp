// Forms: a top-level window per form, painted into a bitmap and shown as the
// window's layered picture; mouse, keys, tooltips and anchors.

#include "platform/app/forms.h"

#include <algorithm>

#include "platform/core/errors.h"
#include "platform/window/window_p.h"

namespace lvx {

namespace {

constexpr uint32_t kPaintMessage = WM_USER + 1;
// The three ids must differ because they arrive in the same WM_TIMER of the form's window. The
// tooltip's timers run there too, since the tooltip's own window procedure handles none.
constexpr uintptr_t kHintShowTimer = 1;
constexpr uintptr_t kHintHideTimer = 2;
constexpr uintptr_t kSizeTimer = 3;
// The class library's hint timings.
constexpr uint32_t kHintPause = 500;
constexpr uint32_t kHintHidePause = 2500;
// How often a form looks whether the window manager resized it.
constexpr uint32_t kSizePoll = 250;
constexpr int32_t kHintOffsetY = 20;  // below the pointer's picture

// The coordinates are signed 16-bit halves. A pointer left of the window may send 0xFFFB, which
// must be read as -5 and not as 65531.
int32_t LowSigned(intptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
int32_t HighSigned(intptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

TLayeredSource SourceOf(TGPBitmap& picture) {
  return TLayeredSource{picture.PremultipliedData(), picture.Stride(), static_cast<int32_t>(picture.GetWidth()),
                        static_cast<int32_t>(picture.GetHeight())};
}

TGPFont HintFont() {
  TFont f;
  f.SetName(u"DejaVu Sans");
  f.SetHeight(12);
  return f.MakeFont();
}

}  // namespace

// RegisterFormClasses must have registered these classes before the first form or tooltip is made,
// as CreateWindowEx finds them by name.
extern const char* const kFormClassName;
extern const char* const kHintClassName;

// Owner may be null, and each use of FOwner tests for it. Such a form is not registered with an
// application and reports no activation.
TForm::TForm(TApplication* Owner) : FOwner(Owner) {
  FFont.OnChange = [this] { Invalidate(); };
  FHandle = CreateWindowEx(WS_EX_LAYERED | WS_EX_APPWINDOW, kFormClassName, FCaption, WS_OVERLAPPEDWINDOW, 0, 0,
                           FClientWidth, FClientHeight);
  if (!FHandle) throw Exception("Cannot create the window of a form");
  // Until this is stored FormWndProc finds no object and leaves messages to DefWindowProc, so
  // those sent during creation do not reach a form that is not ready.
  SetWindowLongPtr(FHandle, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  if (FOwner) FOwner->RegisterWindow(FHandle);
}

TForm::~TForm() {
  // Set first: from here on Invalidate posts nothing and FormWndProc passes nothing on, so taking
  // down windows and controls cannot call back into the form.
  FDestroying = true;
  // These point into FControls without owning anything, so they are cleared before the controls
  // are.
  FHover = FPressedControl = FActiveControl = FHintControl = nullptr;
  if (FHintWindow) {
    if (FOwner) FOwner->UnregisterWindow(FHintWindow);
    DestroyWindow(FHintWindow);
  }
  if (FHandle) {
    SetWindowLongPtr(FHandle, GWLP_USERDATA, 0);
    if (FOwner) FOwner->UnregisterWindow(FHandle);
    DestroyWindow(FHandle);
  }
  FControls.clear();
  // FHandle still holds its old value here; FormDestroyed compares it with the application window
  // to withdraw it.
  if (FOwner) FOwner->FormDestroyed(this);
}

void TForm::SetCaption(std::u16string Value) {
  FCaption = std::move(Value);
  SetWindowText(FHandle, FCaption);
}

// Works on the difference to the stored client size, so callers must run it before they store the
// new one. When the width grows from 300 to 340, a control anchored right only moves from 200 to
// 240, one anchored left and right grows from 100 to 140, and one without akRight stays as it is.
// Height works the same way with top and bottom.
void TForm::ApplyAnchors(int32_t AWidth, int32_t AHeight) {
  const int32_t dw = AWidth - FClientWidth, dh = AHeight - FClientHeight;
  if (dw == 0 && dh == 0) return;
  for (auto& c : FControls) {
    int32_t l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
    const TAnchors a = c->Anchors();
    if (a & akRight) {
      if (a & akLeft)
        w += dw;
      else
        l += dw;
    }
    if (a & akBottom) {
      if (a & akTop)
        h += dh;
      else
        t += dh;
    }
    c->SetBounds(l, t, w, h);
  }
}

void TForm::SetClientSize(int32_t AWidth, int32_t AHeight) {
  AWidth = std::max(AWidth, 1);
  AHeight = std::max(AHeight, 1);
  ApplyAnchors(AWidth, AHeight);
  // Stored before the window is moved, so that the next CheckWindowSize finds both sizes equal and
  // does not apply the anchors a second time.
  FClientWidth = AWidth;
  FClientHeight = AHeight;
  TRect r{};
  if (GetWindowRect(FHandle, r)) MoveWindow(FHandle, r.Left, r.Top, AWidth, AHeight);
  Invalidate();
}

// Lets the controls follow a size the form did not set itself. The window's rectangle is compared
// with the client size directly, as the window has no frame inside it.
void TForm::CheckWindowSize() {
  TRect r{};
  if (!GetWindowRect(FHandle, r)) return;
  const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
  if (w <= 0 || h <= 0 || (w == FClientWidth && h == FClientHeight)) return;
  ApplyAnchors(w, h);
  FClientWidth = w;
  FClientHeight = h;
  Repaint();
}

void TForm::SetColor(TColor Value) {
  FColor = Value;
  Invalidate();
}

bool TForm::Enabled() const { return IsWindowEnabled(FHandle); }

void TForm::SetEnabled(bool Value) { EnableWindow(FHandle, Value); }

bool TForm::Visible() const { return IsWindowVisible(FHandle); }

void TForm::Show() {
  // Placed only once: a form that is hidden and shown again stays where it was moved to.
  if (!FPlaced) {
    FPlaced = true;
    if (FPosition == poDesktopCenter) {
      // Centred in the work area of the monitor a splash shows on, if one
      // does, else of the primary monitor.
      const TRect work = DialogMonitor().workArea;
      // In a work area from 0 to 1920, a Width() of 640 gives 640 plus kFormBorder.
      const int32_t x = work.Left + (work.Right - work.Left - Width()) / 2 + kFormBorder;
      const int32_t y = work.Top + (work.Bottom - work.Top - Height()) / 2 + kFormBorder + kFormCaptionHeight;
      MoveWindow(FHandle, x, y, FClientWidth, FClientHeight);
    }
  }
  // Without an active control this picks the first one in tab order.
  if (!FActiveControl) FocusNext(false);
  // Painted before it is shown, so the window appears with its picture already in place.
  Paint();
  ShowWindow(FHandle, SW_SHOW);
  // Only a window manager resizes a form behind our back.
  if (ActiveDisplay() == TDisplayKind::X11) SetTimer(FHandle, kSizeTimer, kSizePoll);
}

void TForm::Hide() {
  HideHintWindow();
  FHintControl = nullptr;
  KillTimer(FHandle, kSizeTimer);
  ShowWindow(FHandle, SW_HIDE);
}

void TForm::Close() {
  // The handler cannot keep the form open, as no answer is read from it. It must not delete the
  // form either, because members are used afterwards; closing only hides the form.
  if (OnClose) OnClose(this);
  if (FOwner && FOwner->MainForm() == this) FOwner->Terminate();
  Hide();
}

TControl* TForm::ControlAt(int32_t X, int32_t Y) const {
  // Paint draws from first to last, so the last control lies on top and is asked first. The far
  // edges do not belong to a control: Left 10 and Width 20 cover 10 to 29. Disabled controls are
  // found as well and shield what lies beneath them.
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    const TControl& c = **it;
    if (!c.Visible()) continue;
    if (X >= c.Left() && X < c.Left() + c.Width() && Y >= c.Top() && Y < c.Top() + c.Height()) return it->get();
  }
  return nullptr;
}

void TForm::SetActiveControl(TControl* Value) {
  if (FActiveControl == Value) return;
  FActiveControl = Value;
  Invalidate();
}

std::u16string TForm::ShownHint() const { return FHintWindow && IsWindowVisible(FHintWindow) ? FHintText : u""; }

void TForm::Invalidate() {
  if (FPaintPosted || FDestroying || !FHandle) return;
  // One message stands for all changes until it is handled. If posting fails the flag stays false,
  // and the next change tries again.
  FPaintPosted = PostMessage(FHandle, kPaintMessage, 0, 0);
}

void TForm::Repaint() { Paint(); }

void TForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    // A failing creation handler is reported and the form is kept, as the
    // class library does.
    if (FOwner)
      FOwner->HandleException(this);
    else
      throw;
  }
}

void TForm::Paint() {
  if (!FPicture || static_cast<int32_t>(FPicture->GetWidth()) != FClientWidth ||
      static_cast<int32_t>(FPicture->GetHeight()) != FClientHeight)
    FPicture = std::make_unique<TGPBitmap>(FClientWidth, FClientHeight);
  {
    TGPGraphics g(FPicture.get());
    // The picture is reused between paints, so the background must replace the old pixels, alpha
    // included; the controls are then blended over it.
    g.SetCompositingMode(CompositingModeSourceCopy);
    g.Clear(ColorToARGB(FColor));
    g.SetCompositingMode(CompositingModeSourceOver);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    g.SetTextRenderingHint(TextRenderingHintAntiAlias);
    for (auto& c : FControls) {
      if (!c->Visible() || c->Width() <= 0 || c->Height() <= 0) continue;
      // Undoes the shift of the previous control. The clip is set before the new shift because the
      // bounds are in form coordinates and would otherwise be moved twice.
      g.ResetTransform();
      g.SetClip(c->BoundsRect());
      g.TranslateTransform(static_cast<float>(c->Left()), static_cast<float>(c->Top()));
      c->Paint(g);
      g.ResetClip();
    }
  }
  TSize size{FClientWidth, FClientHeight};
  // The null position leaves the window where it is, and 255 adds no transparency beyond the
  // picture's own.
  UpdateLayeredWindow(FHandle, nullptr, &size, SourceOf(*FPicture), 255);
}

// ---- input ----

intptr_t TForm::FormWndProc(HWND Window, uint32_t Message, uintptr_t WParam, intptr_t LParam) {
  auto* self = reinterpret_cast<TForm*>(GetWindowLongPtr(Window, GWLP_USERDATA));
  if (!self || self->FDestroying) return DefWindowProc(Window, Message, WParam, LParam);
  return self->WndProc(Message, WParam, LParam);
}

intptr_t TForm::WndProc(uint32_t Message, uintptr_t WParam, intptr_t LParam) {
  switch (Message) {
    case kPaintMessage:
      // Cleared before painting, so a change made while Paint runs posts a new message instead of
      // being lost.
      FPaintPosted = false;
      Paint();
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(LowSigned(LParam), HighSigned(LParam));
      return 0;
    case WM_MOUSELEAVE:
      MouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      MouseDown(LowSigned(LParam), HighSigned(LParam), Message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_LBUTTONUP:
      MouseUp(LowSigned(LParam), HighSigned(LParam));
      return 0;
    case WM_KEYDOWN:
      KeyDown(static_cast<int>(WParam));
      return 0;
    case WM_SETCURSOR:
      SetCursorShape();
      return 1;
    case WM_ACTIVATE:
      if (WParam != WA_INACTIVE && FOwner) FOwner->Activated(this, reinterpret_cast<HWND>(LParam));
      return 0;
    case WM_TIMER:
      if (WParam == kHintShowTimer) {
        // A timer repeats until it is killed, and the tip is wanted once.
        KillTimer(FHandle, kHintShowTimer);
        if (FHintControl && FHintControl == FHover) ShowHintWindow();
      } else if (WParam == kHintHideTimer) {
        // The tip goes, and comes back only after the pointer left the control.
        HideHintWindow();
      } else if (WParam == kSizeTimer) {
        CheckWindowSize();
      }
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    default:
      return DefWindowProc(FHandle, Message, WParam, LParam);
  }
}

void TForm::MouseMove(int32_t X, int32_t Y) {
  TControl* c = ControlAt(X, Y);
  if (c != FHover) {
    TControl* old = FHover;
    // Updated before any handler runs, so a handler already sees the new hover control. The old
    // control is left before the new one is entered.
    FHover = c;
    if (old) {
      old->FMouseInside = false;
      HideHintWindow();
      FHintControl = nullptr;
      if (old->OnMouseLeave) old->OnMouseLeave(old);
    }
    if (c) {
      c->FMouseInside = true;
      if (c->OnMouseEnter) c->OnMouseEnter(c);
      if (c->ShowHint() && !c->Hint().empty()) StartHint(c);
    }
    Invalidate();
  }
  SetCursorShape();
}

void TForm::MouseLeave() {
  if (TControl* old = FHover) {
    FHover = nullptr;
    old->FMouseInside = false;
    if (old->OnMouseLeave) old->OnMouseLeave(old);
  }
  HideHintWindow();
  FHintControl = nullptr;
  Invalidate();
}

void TForm::MouseDown(int32_t X, int32_t Y, bool Double) {
  // Also cancels a tip still waiting. It does not come back while the pointer stays on the
  // control, since only a change of the hover control starts a hint.
  HideHintWindow();
  TControl* c = ControlAt(X, Y);
  if (!c || !c->Enabled()) return;
  if (c->CanFocus()) SetActiveControl(c);
  // A double click on a control that takes double clicks raises them instead
  // of a second click; a button has no double click and counts a second press.
  if (Double && !c->CanFocus()) {
    c->DblClick();
    // No pressed control is recorded, so the release that follows raises no click.
    return;
  }
  FPressedControl = c;
  c->FPressed = true;
  Invalidate();
}

void TForm::MouseUp(int32_t X, int32_t Y) {
  TControl* p = FPressedControl;
  if (!p) return;
  // Cleared before Click, so a handler that runs its own message loop or throws leaves no control
  // looking pressed.
  FPressedControl = nullptr;
  p->FPressed = false;
  Invalidate();
  // The click counts only if the button is released over the control it was pressed on, and that
  // control is still enabled.
  if (ControlAt(X, Y) == p && p->Enabled()) p->Click();
}

void TForm::KeyDown(int Key) {
  if (FKeyPreview && OnKeyDown) {
    uint16_t key = static_cast<uint16_t>(Key);
    // The handler may change key: 0 swallows it, and any other value goes on in place of the
    // original.
    OnKeyDown(this, key);
    if (key == 0) return;
    Key = key;
  }
  if (Key == VK_TAB) {
    FocusNext(GetKeyState(VK_SHIFT) < 0);
    return;
  }
  if (FActiveControl && FActiveControl->Enabled()) FActiveControl->KeyDown(Key);
}

void TForm::FocusNext(bool Backward) {
  std::vector<TControl*> order;
  for (auto& c : FControls)
    if (c->CanFocus()) order.push_back(c.get());
  if (order.empty()) return;
  // Stable, so controls with equal tab orders keep their order in FControls.
  std::stable_sort(order.begin(), order.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
  auto it = std::find(order.begin(), order.end(), FActiveControl);
  // Stays 0 when no focusable control is active, so the first one is taken in either direction.
  size_t i = 0;
  if (it != order.end()) {
    size_t at = static_cast<size_t>(it - order.begin());
    // Adding size - 1 steps back without going below zero: of three controls, 0 goes back to 2,
    // and 2 goes forward to 0.
    i = Backward ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
  }
  SetActiveControl(order[i]);
}

void TForm::SetCursorShape() {
  // A cursor set for the whole application wins over those of the controls.
  TCursor shape = FOwner ? FOwner->Cursor() : crDefault;
  if (shape == crDefault) {
    // The pointer's own position: WM_SETCURSOR comes before the move that
    // updates the hover control.
    TPoint pt{};
    TRect r{};
    TControl* c = nullptr;
    if (GetCursorPos(pt) && GetWindowRect(FHandle, r)) c = ControlAt(pt.X - r.Left, pt.Y - r.Top);
    shape = c ? c->Cursor() : crDefault;
  }
  ::lvx::SetCursor(CursorHandle(shape));
}

// ---- tooltips ----

void TForm::StartHint(TControl* Control) {
  // Stops the timers of an earlier hint, so the pause starts anew for this control.
  HideHintWindow();
  FHintControl = Control;
  SetTimer(FHandle, kHintShowTimer, kHintPause);
}

void TForm::ShowHintWindow() {
  if (!FHintControl) return;
  FHintText = FHintControl->Hint();
  TGPFont font = HintFont();
  TGPRectF box{};
  {
    // The picture's size depends on the text, so the text is measured on a bitmap of its own
    // first.
    TGPBitmap scratch(1, 1);
    TGPGraphics g(&scratch);
    g.MeasureString(FHintText, -1, font, TGPRectF{0, 0, 0, 0}, nullptr, box);
  }
  // The text starts at 4, 2; the extra pixels leave a margin around it and make up for the
  // fraction the cast drops. A text 57.6 wide gives 66.
  const int32_t w = static_cast<int32_t>(box.Width) + 9, h = static_cast<int32_t>(box.Height) + 5;
  TGPBitmap picture(w, h);
  {
    TGPGraphics g(&picture);
    g.SetTextRenderingHint(TextRenderingHintAntiAlias);
    g.FillRectangle(TGPSolidBrush(ColorToARGB(clInfoBk)), TGPRect{0, 0, w, h});
    g.DrawRectangle(TGPPen(MakeARGB(255, 118, 118, 118)), TGPRect{0, 0, w - 1, h - 1});
    g.DrawString(FHintText, -1, font, TGPRectF{4, 2, 0, 0}, nullptr, TGPSolidBrush(ColorToARGB(clInfoText)));
  }
  TPoint pt{};
  GetCursorPos(pt);
  const int32_t screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  // std::clamp needs an upper bound not below the lower one, hence the inner max; a tip wider than
  // the screen starts at 0.
  int32_t x = std::clamp(pt.X, 0, std::max(screenW - w, 0));
  int32_t y = pt.Y + kHintOffsetY;
  // Without room below, the tip goes above the pointer: on a screen 1080 high, with the pointer at
  // 1070 and a tip of 19, y becomes 1049.
  if (y + h > screenH) y = std::max(pt.Y - h - 2, 0);
  // Made at the first hint and reused until the form is destroyed.
  if (!FHintWindow) {
    FHintWindow =
        CreateWindowEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kHintClassName, u"", WS_POPUP, x, y, w, h);
    if (!FHintWindow) return;
    if (FOwner) FOwner->RegisterWindow(FHintWindow);
  }
  MoveWindow(FHintWindow, x, y, w, h);
  TSize size{w, h};
  TPoint dst{x, y};
  UpdateLayeredWindow(FHintWindow, &dst, &size, SourceOf(picture), 255);
  // The tip must not take the activation, and with it the keys, from the form.
  ShowWindow(FHintWindow, SW_SHOWNOACTIVATE);
  SetTimer(FHandle, kHintHideTimer, kHintHidePause);
}

void TForm::HideHintWindow() {
  // Both timers stop even when no tip is visible, which cancels one still waiting. FHintControl is
  // left to the callers.
  KillTimer(FHandle, kHintShowTimer);
  KillTimer(FHandle, kHintHideTimer);
  if (FHintWindow && IsWindowVisible(FHintWindow)) ShowWindow(FHintWindow, SW_HIDE);
  FHintText.clear();
}

}  // namespace lvx
