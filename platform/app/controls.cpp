// Colours, cursors, fonts and the controls of the host framework: labels and
// buttons, each painting itself with the graphics layer.

#include <algorithm>
#include <cmath>

#include "platform/app/forms.h"
#include "platform/window/window_p.h"

namespace lvx {

TARGB ColorToARGB(TColor Color) {
  uint32_t c = static_cast<uint32_t>(Color);
  // A top byte equal to that of clSystemColor marks an index into the desktop's scheme rather than
  // a mix of red, green and blue.
  if ((c & 0xFF000000u) == static_cast<uint32_t>(clSystemColor)) {
    // The classic desktop scheme's values for the system colours we use.
    switch (Color) {
      case clBtnFace:
        return MakeARGB(255, 240, 240, 240);
      case clBtnShadow:
        return MakeARGB(255, 160, 160, 160);
      case clGrayText:
        return MakeARGB(255, 109, 109, 109);
      case clInfoBk:
        return MakeARGB(255, 255, 255, 225);
      // A system colour without a case above comes out black, so one that is newly used needs its
      // own case.
      default:
        return MakeARGB(255, 0, 0, 0);
    }
  }
  // Red sits in the lowest byte and blue in the third: 0x00FF8000 is red 0, green 128, blue 255.
  // The top byte is dropped and the result is opaque.
  return MakeARGB(255, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16));
}

HCURSOR CursorHandle(TCursor Cursor) {
  switch (Cursor) {
    case crNone:
      return 0;
    case crIBeam:
      return LoadCursor(IDC_IBEAM);
    case crHourGlass:
      return LoadCursor(IDC_WAIT);
    case crAppStart:
      return LoadCursor(IDC_APPSTARTING);
    case crHandPoint:
      return LoadCursor(IDC_HAND);
    // crDefault ends here too, as does any value without a case.
    default:
      return LoadCursor(IDC_ARROW);
  }
}

// ---- TFont ----

void TFont::SetName(std::u16string Value) {
  FName = std::move(Value);
  Changed();
}

void TFont::SetHeight(int32_t Value) {
  FHeight = Value;
  Changed();
}

void TFont::SetStyle(int32_t Value) {
  FStyle = Value;
  Changed();
}

void TFont::SetColor(TColor Value) {
  FColor = Value;
  Changed();
}

void TFont::Assign(const TFont& Source) {
  // OnChange is not copied: it belongs to the control or form that owns this font and must not be
  // replaced by the source's handler.
  FName = Source.FName;
  FHeight = Source.FHeight;
  FStyle = Source.FStyle;
  FColor = Source.FColor;
  FCharset = Source.FCharset;
  Changed();
}

// Tries the named family first and looks for a substitute only when the graphics layer had to fall
// back. Substitutes are tried in table order, so the closer match stands first. A name that is not
// in the table, compared exactly and with its case, or one without an installed substitute gets
// the fallback font of the first attempt.
TGPFont TFont::MakeFont() const {
  // Families of the desktop the demos were drawn for, and the installed
  // families with the same metrics or at least the same kind of letters.
  struct TAlias {
    const char16_t* Family;
    const char16_t* Substitutes[2];
  };
  static constexpr TAlias kAliases[] = {
      {u"Times New Roman", {u"Liberation Serif", u"DejaVu Serif"}},
      {u"Arial", {u"Liberation Sans", u"DejaVu Sans"}},
      {u"Courier New", {u"Liberation Mono", u"DejaVu Sans Mono"}},
      {u"Verdana", {u"DejaVu Sans", u"Liberation Sans"}},
      {u"Tahoma", {u"DejaVu Sans", u"Liberation Sans"}},
      {u"MS Sans Serif", {u"DejaVu Sans", u"Liberation Sans"}},
  };
  // The sign is not dropped: a height of -12 gives a font of 1 pixel, not of 12.
  const float size = static_cast<float>(std::max(FHeight, 1));
  const int32_t style = FStyle & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
  TGPFont font(FName, size, style, UnitPixel);
  if (!font.IsFallback()) return font;
  for (const TAlias& a : kAliases) {
    if (FName != a.Family) continue;
    for (const char16_t* sub : a.Substitutes) {
      TGPFont candidate(sub, size, style, UnitPixel);
      if (!candidate.IsFallback()) return candidate;
    }
  }
  return font;
}

// ---- TControl ----

TControl::TControl(TForm* Parent) : FParent(Parent) {
  // The form's font is copied once, so later changes to it do not reach the control. The handler
  // is set only afterwards, which keeps this first copy from calling into a control still being
  // built.
  if (FParent) FFont.Assign(*FParent->Font());
  // The handler holds this, so a control has to stay at its address for as long as its font can
  // change.
  FFont.OnChange = [this] {
    TextChanged();
    Invalidate();
  };
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  // A negative size becomes zero; the form then neither paints the control nor finds it under the
  // pointer.
  FWidth = std::max(AWidth, 0);
  FHeight = std::max(AHeight, 0);
  Invalidate();
}

void TControl::SetVisible(bool Value) {
  FVisible = Value;
  Invalidate();
}

void TControl::SetEnabled(bool Value) {
  FEnabled = Value;
  Invalidate();
}

void TControl::SetCaption(std::u16string Value) {
  FCaption = std::move(Value);
  TextChanged();
  Invalidate();
}

void TControl::Click() {
  // Enabled is not looked at here; the form checks it before it passes on a mouse release or a
  // key.
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::Invalidate() {
  // A control has no picture of its own, so the whole form is painted again. The form folds
  // repeated requests into one message, which lets every setter call this freely.
  if (FParent) FParent->Invalidate();
}

bool TControl::Focused() const { return FParent && FParent->ActiveControl() == this; }

void TControl::KeyDown(int) {}

// ---- TLabel ----

namespace {

// CR LF, a lone CR and a lone LF each end one line, and there is always at least one line. "a", CR
// LF, "b", LF gives "a", "b" and an empty third line.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// Measures on a scratch bitmap: measuring needs a graphics, and a label is
// measured before its form has painted anything.
TGPRectF Measure(const std::u16string& text, const TGPFont& font, float width) {
  // One bitmap per thread, made at the first measurement and kept for the later ones.
  static thread_local TGPBitmap scratch(1, 1);
  TGPGraphics g(&scratch);
  TGPRectF box{};
  // An empty line still takes the height of a line.
  g.MeasureString(text.empty() ? std::u16string(u" ") : text, -1, font, TGPRectF{0, 0, width, 0}, nullptr, box);
  // The space above only lends its height; the line itself has no width.
  if (text.empty()) box.Width = 0;
  return box;
}

}  // namespace

TLabel::TLabel(TForm* Parent) : TControl(Parent) {}

void TLabel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Invalidate();
}

void TLabel::SetLayout(TTextLayout Value) {
  FLayout = Value;
  Invalidate();
}

void TLabel::SetAutoSize(bool Value) {
  FAutoSize = Value;
  AdjustSize();
}

void TLabel::SetWordWrap(bool Value) {
  FWordWrap = Value;
  AdjustSize();
  // AdjustSize returns early while wrapping is on or auto-size is off, yet the lines now break
  // differently and must be painted again.
  Invalidate();
}

TSize TLabel::TextExtent() const {
  TGPFont font = Font()->MakeFont();
  float w = 0, h = 0;
  for (const std::u16string& line : SplitLines(Caption())) {
    TGPRectF box = Measure(line, font, FWordWrap ? static_cast<float>(Width()) : 0.0f);
    w = std::max(w, box.Width);
    h += box.Height;
  }
  return TSize{static_cast<int32_t>(std::ceil(w)), static_cast<int32_t>(std::ceil(h))};
}

void TLabel::AdjustSize() {
  // A wrapping label needs its width as input to break the lines, so it keeps the size it was
  // given. Otherwise the left top corner stays and the label grows to the right and down.
  if (!FAutoSize || FWordWrap) return;
  TSize size = TextExtent();
  SetBounds(Left(), Top(), size.cx, size.cy);
}

void TLabel::Paint(TGPGraphics& G) {
  const std::u16string& caption = Caption();
  if (caption.empty()) return;
  TGPFont font = Font()->MakeFont();
  TGPSolidBrush brush(ColorToARGB(Enabled() ? Font()->Color() : clGrayText));
  const float width = static_cast<float>(Width());
  if (FWordWrap) {
    TGPStringFormat format;
    format.SetAlignment(FAlignment == taCenter         ? StringAlignmentCenter
                        : FAlignment == taRightJustify ? StringAlignmentFar
                                                       : StringAlignmentNear);
    format.SetLineAlignment(FLayout == tlCenter   ? StringAlignmentCenter
                            : FLayout == tlBottom ? StringAlignmentFar
                                                  : StringAlignmentNear);
    G.DrawString(caption, -1, font, TGPRectF{0, 0, width, static_cast<float>(Height())}, &format, brush);
    return;
  }
  // Without word wrap every line stays whole and is aligned on its own; what
  // does not fit is clipped by the form, as a fixed-size label does.
  std::vector<std::u16string> lines = SplitLines(caption);
  std::vector<TGPRectF> boxes;
  float total = 0;
  for (const std::u16string& line : lines) {
    boxes.push_back(Measure(line, font, 0));
    total += boxes.back().Height;
  }
  // This may be negative: two lines of 15 in a height of 20 start at -5 when centred, which cuts
  // the overflow evenly above and below.
  float y = FLayout == tlCenter   ? (static_cast<float>(Height()) - total) / 2
            : FLayout == tlBottom ? static_cast<float>(Height()) - total
                                  : 0.0f;
  for (size_t i = 0; i < lines.size(); ++i) {
    const float w = boxes[i].Width;
    float x = FAlignment == taCenter ? std::floor((width - w) / 2) : FAlignment == taRightJustify ? width - w : 0.0f;
    // An empty line draws nothing but still moves y on by its measured height.
    if (!lines[i].empty()) G.DrawString(lines[i], -1, font, TGPRectF{x, y, 0, 0}, nullptr, brush);
    y += boxes[i].Height;
  }
}

// ---- TButton ----

TButton::TButton(TForm* Parent) : TControl(Parent) { SetTabOrder(0); }

void TButton::Paint(TGPGraphics& G) {
  const int32_t w = Width(), h = Height();
  if (w < 2 || h < 2) return;
  TARGB face = MakeARGB(255, 225, 225, 225), border = MakeARGB(255, 173, 173, 173);
  TARGB text = ColorToARGB(Font()->Color());
  // The order decides which look wins: disabled, pressed, hovered, then focused. Pressed counts
  // only while the pointer is inside, so dragging it off the button shows that letting go there
  // will not click.
  if (!Enabled()) {
    face = MakeARGB(255, 204, 204, 204);
    border = MakeARGB(255, 191, 191, 191);
    text = ColorToARGB(clGrayText);
  } else if (Pressed() && MouseInside()) {
    face = MakeARGB(255, 204, 228, 247);
    border = MakeARGB(255, 0, 84, 153);
  } else if (MouseInside()) {
    face = MakeARGB(255, 229, 241, 251);
    border = MakeARGB(255, 0, 120, 215);
  } else if (Focused()) {
    border = MakeARGB(255, 0, 120, 215);
  }
  G.FillRectangle(TGPSolidBrush(face), TGPRect{0, 0, w, h});
  // An outline of width w would reach column w, one past the button, and be clipped; hence w - 1
  // and h - 1.
  G.DrawRectangle(TGPPen(border), TGPRect{0, 0, w - 1, h - 1});
  // The focused button carries a second, inner line of the accent colour.
  if (Focused() && Enabled()) G.DrawRectangle(TGPPen(border), TGPRect{1, 1, w - 3, h - 3});
  TGPStringFormat format;
  format.SetAlignment(StringAlignmentCenter);
  format.SetLineAlignment(StringAlignmentCenter);
  G.DrawString(Caption(), -1, Font()->MakeFont(),
               TGPRectF{0, Pressed() && MouseInside() ? 1.0f : 0.0f, static_cast<float>(w), static_cast<float>(h)},
               &format, TGPSolidBrush(text));
}

void TButton::KeyDown(int Key) {
  // The form passes keys only to an enabled active control, so no check is needed here.
  if (Key == VK_SPACE || Key == VK_RETURN) Click();
}

}  // namespace lvx
