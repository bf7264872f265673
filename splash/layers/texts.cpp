// The texts layer: every visible text item, its shadow first, and during a
// stall the stall's line on top. It draws with no lock held, from one
// consistent copy of the items per frame: the host may change, delete or
// clear items meanwhile without it ever meeting a freed string.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "splash/layers/layer_p.h"

namespace lvx {

namespace {
// The text colour layout keeps red in the low byte; drawing wants ARGB.
TARGB TextColorToARGB(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu); }

// The fonts of the last frames of this thread. A font is a plain value once
// made, and its family lookup is kept program-wide anyway, so one made before
// serves as well as a new one and spares the lookup's lock.
const TGPFont& FontFor(const TTextItemValues& item) {
  struct TEntry {
    std::u16string Name;
    int32_t Size, Style;
    TGPFont Font;
  };
  thread_local std::vector<TEntry> fonts;
  for (const TEntry& e : fonts)
    if (e.Size == item.FontSize && e.Style == item.FontStyle && e.Name == item.FontName) return e.Font;
  if (fonts.size() >= 16) fonts.erase(fonts.begin());
  fonts.push_back(TEntry{item.FontName, item.FontSize, item.FontStyle,
                         TGPFont(item.FontName, static_cast<float>(item.FontSize), item.FontStyle, UnitPoint)});
  return fonts.back().Font;
}

// Whether the item has something to draw: an empty text (or one that ends at
// once) draws nothing with a valid size, so its font need not be looked up.
bool HasText(const TTextItemValues& item) { return !item.Text.empty() && item.Text.front() != u'\0'; }

// Draws the item once into rect; as the shadow of the item drawn into
// shadowOf when that is given.
void DrawTextItem(TGPGraphics& G, const TTextItemValues& item, uint32_t color, const TGPRectF& rect,
                  const TGPRectF* shadowOf = nullptr) {
  // The status line is often empty until the host's first step; the hint is
  // set all the same.
  if (!HasText(item) && item.FontSize > 0) {
    G.SetTextRenderingHint(item.RenderingHint);
    return;
  }
  const TGPFont& font = FontFor(item);
  TGPSolidBrush brush(TextColorToARGB(color));
  TGPStringFormat format(0, 0);
  format.SetAlignment(item.PositionH);
  format.SetLineAlignment(item.PositionV);
  // The hint stays set: the next item and the after-draw hook find it.
  G.SetTextRenderingHint(item.RenderingHint);
  if (shadowOf) {
    G.DrawStringShadow(item.Text, -1, font, *shadowOf, rect, &format, brush);
  } else {
    G.DrawString(item.Text, -1, font, rect, &format, brush);
  }
}

// The item's shadow, when shown, and then the item itself.
void DrawItemWithShadow(TGPGraphics& G, const TTextItemValues& item) {
  const float x = static_cast<float>(item.TextBox.X), y = static_cast<float>(item.TextBox.Y);
  const float w = static_cast<float>(item.TextBox.Width), h = static_cast<float>(item.TextBox.Height);
  // The shadow's box is one pixel further right and down and also one pixel
  // larger, so its visible offset depends on the alignment (1, 1.5 or 2 px);
  // it keeps that distance from the text's pixels as drawn.
  const TGPRectF box{x, y, w, h};
  if (item.VisibleShadow) DrawTextItem(G, item, item.ShadowColor, TGPRectF{x + 1, y + 1, w + 1, h + 1}, &box);
  DrawTextItem(G, item, item.Color, box);
}

// The stall's line: on a dark plate centred on the bar just above it (below
// it when the bar is at the splash's top edge; near the splash's bottom
// without a bar), so that it reads over whatever lies there, the host's
// stale status line included. It takes the typeface and colour of the first
// visible text item, at 7 to 12 points, or a neutral light Verdana.
void DrawStallLine(TGPGraphics& G, const TSplashSnapshot& S, const TFrameContext& Frame,
                   const std::vector<TTextItemValues>& Items) {
  if (!Frame.Background) return;
  TTextItemValues line;
  line.Visible = true;
  line.Text = S.StallText;
  line.Color = 0xFFF0F0F0u;
  line.FontName = u"Verdana";
  line.FontSize = 9;
  line.PositionH = StringAlignmentCenter;
  line.PositionV = StringAlignmentCenter;
  line.RenderingHint = TextRenderingHintAntiAlias;
  for (const TTextItemValues& item : Items) {
    if (!item.Visible || !HasText(item) || item.FontSize <= 0) continue;
    line.FontName = item.FontName;
    line.FontSize = std::clamp(item.FontSize, 7, 12);
    line.FontStyle = item.FontStyle & (FontStyleBold | FontStyleItalic);
    line.Color = item.Color | 0xFF000000u;
    break;
  }
  const TGPFont& font = FontFor(line);
  TGPStringFormat format(0, 0);
  format.SetAlignment(line.PositionH);
  format.SetLineAlignment(line.PositionV);
  TGPRectF measured{};
  G.MeasureString(line.Text, -1, font, TGPRectF{0, 0, 0, 0}, &format, measured);
  const float frameW = static_cast<float>(Frame.Background->GetWidth());
  const float frameH = static_cast<float>(Frame.Background->GetHeight());
  const float w = std::min(std::ceil(measured.Width) + 16.0f, frameW);
  const float h = std::ceil(measured.Height) + 4.0f;
  float centre = frameW / 2, top = frameH - 8 - h;
  if (S.BarShown) {
    const TGPRect& bar = S.Bar.BarBox;
    centre = static_cast<float>(bar.X) + static_cast<float>(bar.Width) / 2;
    top = static_cast<float>(bar.Y) - 3 - h;
    if (top < 0) top = static_cast<float>(bar.Y) + static_cast<float>(bar.Height) + 3;
  }
  const float left = std::clamp(std::round(centre - w / 2), 0.0f, std::max(frameW - w, 0.0f));
  top = std::round(top);
  // The plate's corners are cut by two pixels: softer than a sharp box.
  TGPSolidBrush plate(0xE0181C26u);
  G.FillRectangle(plate, TGPRectF{left + 2, top, w - 4, h});
  G.FillRectangle(plate, TGPRectF{left, top + 2, 2, h - 4});
  G.FillRectangle(plate, TGPRectF{left + w - 2, top + 2, 2, h - 4});
  G.SetTextRenderingHint(line.RenderingHint);
  TGPSolidBrush brush(TextColorToARGB(line.Color));
  G.DrawString(line.Text, -1, font, TGPRectF{left, top, w, h}, &format, brush);
}

class TTextsLayer final : public TSplashLayer {
 public:
  void Prepare(TSplashModel& M) override {
    std::shared_ptr<TTextItemList> list;
    {
      TLock lock(M.Lock());
      list = M.State.Texts;
    }
    const TGPBitmap* background = M.Background();
    if (!list || !background) return;
    for (const TTextItemValues& item : list->Snapshot()) {
      if (!item.Visible || !HasText(item) || item.FontSize <= 0) continue;
      // Drawn on a picture of its own at the frame's resolution (the layouts
      // depend on it), which also readies the glyphs.
      const int32_t w = std::clamp(item.TextBox.Width + 2, 1, 4096), h = std::clamp(item.TextBox.Height + 2, 1, 4096);
      TGPBitmap scratch(w, h);
      scratch.SetResolution(background->GetHorizontalResolution(), background->GetVerticalResolution());
      TGPGraphics g(&scratch);
      g.TranslateTransform(static_cast<float>(-item.TextBox.X), static_cast<float>(-item.TextBox.Y));
      DrawItemWithShadow(g, item);
    }
  }

  bool Advance(TSplashModel& M) override {
    return (M.State.Texts && M.State.Texts->Count() > 0) || M.StallShows();
  }

  // The snapshot keeps the list alive for this frame even when the host
  // replaces it.
  void Draw(TGPGraphics& G, const TSplashSnapshot& S, const TFrameContext& Frame) override {
    const std::vector<TTextItemValues> items = S.Texts ? S.Texts->Snapshot() : std::vector<TTextItemValues>{};
    for (const TTextItemValues& item : items) {
      if (item.Visible) DrawItemWithShadow(G, item);
    }
    if (S.StallShows && !S.StallText.empty() && S.StallText.front() != u'\0') DrawStallLine(G, S, Frame, items);
  }
};

}  // namespace

std::unique_ptr<TSplashLayer> MakeTextsLayer() { return std::make_unique<TTextsLayer>(); }

}  // namespace lvx
