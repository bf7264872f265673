// The least a program showing LVXDemoFull's splash must hold: the libraries
// LVXDemoFull links, loaded; the graphics started; the fonts of the splash's
// texts found and one of its texts drawn, with its shadow, into a frame of
// the splash's size. The baseline of the memory benchmark: its peak resident
// memory is what the drawing and text libraries need by themselves.
//
// Usage: lvx_memory_baseline <width> <height>

#include <cstdio>
#include <cstdlib>

#include "platform/graphics/graphics.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <width> <height>\n", argv[0]);
    return 2;
  }
  using namespace lvx;
  TGraphicsStartup graphics;
  TGPBitmap frame(std::atoi(argv[1]), std::atoi(argv[2]));
  TGPGraphics g(&frame);
  g.SetTextRenderingHint(TextRenderingHintAntiAlias);
  TGPStringFormat centred;
  centred.SetAlignment(StringAlignmentCenter);
  const std::u16string status = u"Загрузка параметров...", version = u"version: 1.0.0.0";
  TGPFont statusFont(u"Verdana", 9);
  TGPFont versionFont(u"Verdana", 8, FontStyleItalic);
  const TGPRectF box{10, 188, 164, 22};
  g.DrawStringShadow(status, static_cast<int32_t>(status.size()), statusFont, box, TGPRectF{11.5f, 189.5f, 164, 22},
                     &centred, TGPSolidBrush(0xFF6C6C39));
  g.DrawString(status, static_cast<int32_t>(status.size()), statusFont, box, &centred, TGPSolidBrush(0xFFF0F0F4));
  g.DrawString(version, static_cast<int32_t>(version.size()), versionFont, TGPRectF{27, 252, 130, 10}, &centred,
               TGPSolidBrush(0xFF000000));
  return g.GetLastStatus() == TStatus::Ok ? 0 : 1;
}
