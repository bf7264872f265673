// The message box's dialog: a form without an application, its icon drawn
// with cairo, and a modal loop of its own on the calling thread.

#include "platform/app/msgbox_dialog.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/app/forms.h"
#include "platform/app/forms_p.h"
#include "platform/core/text.h"
#include "platform/window/window_p.h"

namespace lvx {

namespace {

constexpr int32_t kPadding = 20;  // around the icon and the text
constexpr int32_t kIconSize = 32;
constexpr int32_t kIconGap = 14;        // between the icon and the text
constexpr int32_t kMaxTextWidth = 440;  // longer lines wrap
constexpr int32_t kMinClientWidth = 280;
constexpr int32_t kBarHeight = 48;  // the strip that holds the buttons
constexpr int32_t kButtonWidth = 88;
constexpr int32_t kButtonHeight = 28;
constexpr int32_t kButtonGap = 8;
constexpr int32_t kBarMargin = 12;
constexpr int32_t kFontHeight = 13;
// The detail (which file, and why) under the text: smaller and grey, as a
// secondary line that the message itself stands out from.
constexpr int32_t kDetailFontHeight = 11;
constexpr int32_t kDetailGap = 8;  // between the text and the detail
constexpr TColor kDetailColor = 0x5E5E5E;

enum class TIconKind { None, Warning, Error, Information, Question };

TIconKind IconOf(uint32_t Flags) {
  switch (Flags & 0xF0) {
    case MB_ICONWARNING:
      return TIconKind::Warning;
    case MB_ICONERROR:
      return TIconKind::Error;
    case MB_ICONINFORMATION:
      return TIconKind::Information;
    case MB_ICONQUESTION:
      return TIconKind::Question;
    default:
      return TIconKind::None;
  }
}

// Messages that come from the user (keys, pointer, the window manager's
// close): the thread's other windows do not get them while the box shows.
bool IsInput(uint32_t Message) {
  return (Message >= WM_KEYDOWN && Message <= WM_SYSCHAR + 3) ||
         (Message >= WM_MOUSEMOVE && Message <= WM_MOUSEWHEEL + 4) || Message == WM_MOUSELEAVE ||
         Message == WM_SYSCOMMAND || Message == WM_CLOSE;
}

void RoundLine(cairo_t* cr, double x1, double y1, double x2, double y2, double width) {
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
}

void Dot(cairo_t* cr, double x, double y, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_fill(cr);
}

void Disc(cairo_t* cr, double s, double r, double g, double b) {
  cairo_set_source_rgb(cr, r, g, b);
  Dot(cr, s / 2, s / 2, s / 2 - 1);
  cairo_set_source_rgb(cr, 1, 1, 1);
}

void DrawIcon(cairo_t* cr, TIconKind Kind, double s) {
  const double c = s / 2;
  switch (Kind) {
    case TIconKind::Warning:
      // A yellow triangle with rounded corners and a dark exclamation mark.
      cairo_move_to(cr, c, 2.5);
      cairo_line_to(cr, s - 2, s - 3.5);
      cairo_line_to(cr, 2, s - 3.5);
      cairo_close_path(cr);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_source_rgb(cr, 0.98, 0.78, 0.10);
      cairo_fill_preserve(cr);
      cairo_set_line_width(cr, 2.5);
      cairo_set_source_rgb(cr, 0.80, 0.58, 0.02);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 0.13, 0.13, 0.13);
      RoundLine(cr, c, s * 0.38, c, s * 0.64, 3.4);
      Dot(cr, c, s * 0.78, 2.0);
      break;
    case TIconKind::Error:
      Disc(cr, s, 0.85, 0.20, 0.17);
      RoundLine(cr, s * 0.34, s * 0.34, s * 0.66, s * 0.66, 3.4);
      RoundLine(cr, s * 0.66, s * 0.34, s * 0.34, s * 0.66, 3.4);
      break;
    case TIconKind::Information:
      Disc(cr, s, 0.16, 0.45, 0.85);
      Dot(cr, c, s * 0.29, 2.3);
      RoundLine(cr, c, s * 0.46, c, s * 0.74, 3.6);
      break;
    case TIconKind::Question:
      Disc(cr, s, 0.16, 0.45, 0.85);
      cairo_set_line_width(cr, 3.4);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_arc(cr, c, s * 0.38, s * 0.14, M_PI, M_PI * 2.3);
      cairo_line_to(cr, c, s * 0.60);
      cairo_stroke(cr);
      Dot(cr, c, s * 0.76, 2.2);
      break;
    case TIconKind::None:
      break;
  }
}

// The box's icon: drawn once into a picture of its own.
class TIconControl : public TControl {
 public:
  TIconControl(TForm* Parent) : TControl(Parent), FPicture(kIconSize, kIconSize) {}
  void SetKind(TIconKind Kind) {
    uint8_t* data = FPicture.PremultipliedData();
    if (!data) return;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, kIconSize, kIconSize, FPicture.Stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    DrawIcon(cr, Kind, kIconSize);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    FPicture.MarkDirty();
    Invalidate();
  }
  void Paint(TGPGraphics& G) override { G.DrawImage(&FPicture, 0, 0); }

 private:
  TGPBitmap FPicture;
};

// The strip under the text that holds the buttons.
class TButtonBar : public TControl {
 public:
  using TControl::TControl;
  void Paint(TGPGraphics& G) override {
    G.FillRectangle(TGPSolidBrush(ColorToARGB(clBtnFace)), TGPRect{0, 0, Width(), Height()});
    G.FillRectangle(TGPSolidBrush(MakeARGB(255, 223, 223, 223)), TGPRect{0, 0, Width(), 1});
  }
};

class TMessageDialog : public TForm {
 public:
  explicit TMessageDialog(const TMessageBoxRequest& Request) : TForm(nullptr) {
    // A fixed-size dialog with a title bar and a close button, above other
    // windows (a splash is above them too; the newest active one is on top).
    SetWindowLongPtr(Handle(), GWL_STYLE, WS_CAPTION | WS_SYSMENU);
    SetWindowLongPtr(Handle(), GWL_EXSTYLE, WS_EX_LAYERED | WS_EX_APPWINDOW | WS_EX_TOPMOST);
    SetCaption(Request.Caption);
    SetColor(clWhite);
    Font()->SetName(u"DejaVu Sans");
    Font()->SetHeight(kFontHeight);
    SetPosition(poDesktopCenter);

    struct TButtonSpec {
      const char16_t* Caption;
      int Result;
    };
    std::vector<TButtonSpec> buttons;
    switch (Request.Flags & 0xF) {
      case MB_OKCANCEL:
        buttons = {{u"OK", IDOK}, {u"Cancel", IDCANCEL}};
        FCancel = IDCANCEL;
        break;
      case MB_YESNO:
        buttons = {{u"Yes", IDYES}, {u"No", IDNO}};
        FCancel = IDNO;
        break;
      default:
        buttons = {{u"OK", IDOK}};
        FCancel = IDOK;
        break;
    }
    FResult = FCancel;

    const TIconKind kind = IconOf(Request.Flags);
    const int32_t iconWidth = kind == TIconKind::None ? 0 : kIconSize;
    const int32_t textLeft = kPadding + (iconWidth ? iconWidth + kIconGap : 0);
    auto* text = Add<TLabel>();
    text->SetAutoSize(false);
    text->SetWordWrap(true);
    text->SetBounds(textLeft, kPadding, kMaxTextWidth, 1);
    text->SetCaption(Request.Text);
    const TSize extent = text->TextExtent();
    const int32_t textWidth = std::max(extent.cx + 1, 1), textHeight = std::max(extent.cy, kFontHeight);
    TLabel* detail = nullptr;
    int32_t detailWidth = 0, detailHeight = 0;
    if (!Request.Detail.empty()) {
      detail = Add<TLabel>();
      detail->Font()->SetHeight(kDetailFontHeight);
      detail->Font()->SetColor(kDetailColor);
      detail->SetAutoSize(false);
      detail->SetWordWrap(true);
      detail->SetBounds(textLeft, 0, kMaxTextWidth, 1);
      detail->SetCaption(Utf8ToUtf16(Request.Detail));
      const TSize detailExtent = detail->TextExtent();
      detailWidth = std::max(detailExtent.cx + 1, 1);
      detailHeight = std::max(detailExtent.cy, kDetailFontHeight);
    }
    const int32_t blockHeight = textHeight + (detail ? kDetailGap + detailHeight : 0);
    const int32_t contentHeight = std::max(blockHeight, iconWidth ? kIconSize : 0);
    const int32_t n = static_cast<int32_t>(buttons.size());
    const int32_t buttonsWidth = n * kButtonWidth + (n - 1) * kButtonGap;
    const int32_t width = std::max(
        {textLeft + std::max(textWidth, detailWidth) + kPadding, buttonsWidth + 2 * kBarMargin, kMinClientWidth});
    const int32_t height = 2 * kPadding + contentHeight + kBarHeight;
    SetClientSize(width, height);
    const int32_t textTop = kPadding + (contentHeight - blockHeight) / 2;
    text->SetBounds(textLeft, textTop, textWidth, textHeight + 2);
    if (detail) detail->SetBounds(textLeft, textTop + textHeight + kDetailGap, detailWidth, detailHeight + 2);
    if (iconWidth) {
      auto* icon = Add<TIconControl>();
      icon->SetBounds(kPadding, kPadding + (contentHeight - kIconSize) / 2, kIconSize, kIconSize);
      icon->SetKind(kind);
    }
    Add<TButtonBar>()->SetBounds(0, height - kBarHeight, width, kBarHeight);
    int32_t x = width - kBarMargin - buttonsWidth;
    const int32_t y = height - kBarHeight + (kBarHeight - kButtonHeight) / 2;
    for (int32_t i = 0; i < n; ++i) {
      auto* b = Add<TButton>();
      b->SetCaption(buttons[i].Caption);
      b->SetBounds(x, y, kButtonWidth, kButtonHeight);
      b->SetTabOrder(i);
      const int result = buttons[i].Result;
      b->OnClick = [this, result](TComponent*) { Answer(result); };
      if (i == 0) SetActiveControl(b);
      x += kButtonWidth + kButtonGap;
    }
    SetKeyPreview(true);
    OnKeyDown = [this](TComponent*, uint16_t& Key) {
      if (Key != VK_ESCAPE) return;
      Key = 0;
      Answer(FCancel);
    };
    OnClose = [this](TComponent*) { Answer(FCancel); };
  }

  // Shows the box and handles the thread's messages until it is answered.
  int Execute() {
    const HWND previous = GetForegroundWindow();
    Show();
    std::vector<TMsg> waiting;
    bool quit = false;
    int quitCode = 0;
    while (!FDone) {
      TMsg msg{};
      const int r = GetMessage(msg);
      if (r == 0) {
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        break;
      }
      if (r < 0) continue;
      if (msg.hwnd == Handle()) {
        TranslateMessage(msg);
        DispatchMessage(msg);
      } else if (!IsInput(msg.message) && msg.message != WM_TIMER) {
        // Timers need no keeping: they keep running and tick again after the box.
        waiting.push_back(msg);
      }
    }
    Hide();
    for (const TMsg& msg : waiting) PostMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    if (quit) PostQuitMessage(quitCode);
    if (previous && previous != Handle() && IsWindow(previous) && IsWindowVisible(previous))
      SetForegroundWindow(previous);
    return FResult;
  }

 private:
  void Answer(int Result) {
    if (FDone) return;
    FResult = Result;
    FDone = true;
  }

  int FCancel = IDOK;
  int FResult = IDOK;
  bool FDone = false;
};

}  // namespace

int DialogMessageBox(const TMessageBoxRequest& Request) {
  TGraphicsStartup graphics;
  RegisterFormClasses();
  TMessageDialog dialog(Request);
  return dialog.Execute();
}

int DesktopMessageBox(const TMessageBoxRequest& Request) {
  if (ActiveDisplay() != TDisplayKind::X11) return StdErrMessageBox(Request);
  try {
    return DialogMessageBox(Request);
  } catch (...) {
    return StdErrMessageBox(Request);
  }
}

}  // namespace lvx

// Static links keep this file through this symbol (the module's link options
// name it), so that linking the library is enough to get the dialog.
extern "C" const bool lvx_message_box_dialog = [] {
  lvx::SetDefaultMessageBoxHandler(&lvx::DesktopMessageBox);
  return true;
}();
