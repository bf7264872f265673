#include <gtest/gtest.h>

#include <thread>

#include "platform/graphics/graphics.h"
#include "tests/platform/graphics/test_util.h"

namespace lvx {
namespace {

using test::AllPixels;

// The host thread and the splash thread draw text and pictures on their own
// bitmaps at the same time (run under ThreadSanitizer in the tsan preset).
TEST(GraphicsThreads, TwoThreadsDrawOnTheirOwnBitmaps) {
  std::vector<TARGB> results[2];
  auto work = [&results](int index) {
    TGPBitmap bmp(160, 40);
    TGPBitmap picture(10, 10);
    TGPGraphics pg(&picture);
    pg.Clear(0xFF203040);
    for (int i = 0; i < 30; ++i) {
      TGPGraphics g(&bmp);
      g.Clear(0);
      g.DrawImage(&picture, 1, 1);
      const TGPFont font(i % 2 ? u"DejaVu Sans" : u"Unknown Family", 10 + float(i % 3));
      g.DrawString(u"Step " + std::u16string(1, char16_t(u'0' + i % 10)), -1, font, TGPRectF{0, 0, 160, 40}, nullptr,
                   TGPSolidBrush(0xFF000000));
    }
    results[index] = AllPixels(bmp);
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace lvx
