// The texts layer: every visible text item, its shadow first, and during a
// stall the stall's line on top. It draws with no lock held, from one
// consistent copy of the items per frame: the host may change, delete or
// clear items meanwhile without it ever meeting a freed string.

#include <algorithm>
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

// The status line a stall speaks through: the visible item whose box ends
// nearest above the bar (at most 40 pixels above it) and overlaps it across;
// -1 when the bar is not shown or no item lies there.
int32_t StatusLineAbove(const std::vector<TTextItemValues>& Items, const TSplashSnapshot& S) {
  if (!S.BarShown) return -1;
  const TGPRect& bar = S.Bar.BarBox;
  int32_t found = -1;
  int64_t nearest = 0;
  for (size_t i = 0; i < Items.size(); ++i) {
    const TTextItemValues& item = Items[i];
    const TGPRect& box = item.TextBox;
    const int64_t bottom = int64_t{box.Y} + box.Height;
    const bool across = int64_t{box.X} < int64_t{bar.X} + bar.Width && int64_t{bar.X} < int64_t{box.X} + box.Width;
    if (!item.Visible || item.FontSize <= 0 || !across || bottom > int64_t{bar.Y} + 2 || bottom < int64_t{bar.Y} - 40)
      continue;
    if (found < 0 || bottom > nearest) {
      found = static_cast<int32_t>(i);
      nearest = bottom;
    }
  }
  return found;
}

// The stall's line where the splash has no status line above its bar: the
// look of a new status line at 9 points, centred on the bar just above it
// (below it when the bar is at the splash's top edge), or near the splash's
// bottom without a bar.
void DrawStallLine(TGPGraphics& G, const TSplashSnapshot& S, const TFrameContext& Frame) {
  if (!Frame.Background) return;
  TTextItemValues line;
  line.Visible = true;
  line.VisibleShadow = true;
  line.Text = S.StallText;
  line.Color = 0xFFFFFFFFu;
  line.ShadowColor = 0xFF6C6C39u;
  line.FontName = u"Verdana";
  line.FontSize = 9;
  line.PositionH = StringAlignmentCenter;
  line.PositionV = StringAlignmentCenter;
  line.RenderingHint = TextRenderingHintAntiAlias;
  const int32_t frameW = static_cast<int32_t>(Frame.Background->GetWidth());
  const int32_t frameH = static_cast<int32_t>(Frame.Background->GetHeight());
  constexpr int32_t h = 18;
  line.TextBox = TGPRect{0, frameH - 6 - h, frameW, h};
  if (S.BarShown) {
    const TGPRect& bar = S.Bar.BarBox;
    const int32_t above = bar.Y - 2 - h;
    line.TextBox = TGPRect{bar.X, above >= 0 ? above : bar.Y + bar.Height + 2, bar.Width, h};
  }
  DrawItemWithShadow(G, line);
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
    std::vector<TTextItemValues> items = S.Texts ? S.Texts->Snapshot() : std::vector<TTextItemValues>{};
    // A stall with a line says it in the status line, with that line's look,
    // instead of the line's stale text; a splash without one gets a line of
    // its own.
    const bool stallLine = S.StallShows && !S.StallText.empty() && S.StallText.front() != u'\0';
    const int32_t status = stallLine ? StatusLineAbove(items, S) : -1;
    if (status >= 0) items[static_cast<size_t>(status)].Text = S.StallText;
    for (const TTextItemValues& item : items) {
      if (item.Visible) DrawItemWithShadow(G, item);
    }
    if (stallLine && status < 0) DrawStallLine(G, S, Frame);
  }
};

}  // namespace

std::unique_ptr<TSplashLayer> MakeTextsLayer() { return std::make_unique<TTextsLayer>(); }

}  // namespace lvx
