// The graphics layer against raw library calls, and the frame path's costs.
// Prints the ratios that matter at the end of the run:
//   PNG decode and encode through our layer / raw libspng (target <= 1.05),
//   text laid out afresh / text from the layout cache (should be several times).

#include <benchmark/benchmark.h>
#include <spng.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "platform/graphics/drawing_p.h"
#include "platform/graphics/graphics.h"

namespace lvx {
namespace {

// A 400 x 300 background like a splash picture: smooth gradients, a soft
// translucent border and some noise, so it compresses as real art does.
std::unique_ptr<TGPBitmap> MakeBackground() {
  auto bmp = std::make_unique<TGPBitmap>(400, 300);
  TBitmapData data;
  bmp->LockBits(TGPRect{0, 0, 400, 300}, ImageLockModeWrite, PixelFormat32bppARGB, data);
  // The fixed seed gives the same noise, and so the same picture, on every call; the decode,
  // encode and draw benchmarks all start from it.
  uint32_t seed = 12345;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      // A linear congruential step; the unsigned product wraps modulo 2^32, which is well defined.
      seed = seed * 1664525u + 1013904223u;
      uint8_t* p = data.Scan0 + y * data.Stride + x * 4;
      // Distance to the nearest side: 0 on the outermost pixels, 149 at most in the middle rows.
      const int edge = std::min(std::min(x, 399 - x), std::min(y, 299 - y));
      // The top three bits of the seed add 0 to 7, so blue stays between 28 and 235 and never
      // leaves the byte's range.
      p[0] = uint8_t(128 + 100 * std::sin(x * 0.02) + (seed >> 29));
      p[1] = uint8_t((x + y) / 3);
      p[2] = uint8_t(255 - y * 255 / 300);
      // Alpha climbs by 16 per pixel inwards: 0 at the side, 240 at distance 15, then 255. The cut
      // at 16 matters, since 16 * 16 = 256 would wrap to 0 in a byte.
      p[3] = uint8_t(edge >= 16 ? 255 : edge * 16);
    }
  bmp->UnlockBits(data);
  return bmp;
}

const std::vector<uint8_t>& BackgroundPng() {
  // Encoded once, on the first call, then shared by reference. The benchmarks fetch it before
  // their timing loops, so this work is not measured.
  static const std::vector<uint8_t> bytes = [] {
    TMemoryStream ms;
    EncodePng(*MakeBackground(), ms);
    return ms.Bytes();
  }();
  return bytes;
}

// The same picture as straight RGBA bytes, for the raw encoder.
const std::vector<uint8_t>& BackgroundRgba() {
  // Decoded from the layer's own PNG, so both encoders start from the same picture.
  static const std::vector<uint8_t> rgba = [] {
    const auto& png = BackgroundPng();
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    size_t len = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &len);
    std::vector<uint8_t> out(len);
    spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    spng_ctx_free(ctx);
    return out;
  }();
  return rgba;
}

void BM_PngDecode_Layer(benchmark::State& state) {
  const auto& png = BackgroundPng();
  TMemoryStream ms;
  ms.WriteBuffer(png.data(), int64_t(png.size()));
  for (auto _ : state) {
    auto image = DecodeImage(ms);
    benchmark::DoNotOptimize(image->GetWidth());
  }
}
// Median() works in the unit a benchmark reports in, so both sides of a ratio must keep the same
// one; milliseconds on one side alone would shift the ratio a thousandfold.
BENCHMARK(BM_PngDecode_Layer)->Unit(benchmark::kMicrosecond);

void BM_PngDecode_RawSpng(benchmark::State& state) {
  const auto& png = BackgroundPng();
  for (auto _ : state) {
    // A context serves one image, so its creation and release belong to the cost of each decode,
    // as does the pixel buffer.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    size_t len = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &len);
    std::vector<uint8_t> out(len);
    spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PngDecode_RawSpng)->Unit(benchmark::kMicrosecond);

void BM_PngEncode_Layer(benchmark::State& state) {
  const auto& png = BackgroundPng();
  TMemoryStream in;
  in.WriteBuffer(png.data(), int64_t(png.size()));
  auto image = DecodeImage(in);
  TMemoryStream out;
  for (auto _ : state) {
    // Emptied on each pass, so that the size is that of one picture and the stream does not grow
    // with the iterations.
    out.Clear();
    EncodePng(*image, out);
    benchmark::DoNotOptimize(out.Size());
  }
}
BENCHMARK(BM_PngEncode_Layer)->Unit(benchmark::kMicrosecond);

void BM_PngEncode_RawSpng(benchmark::State& state) {
  const auto& rgba = BackgroundRgba();
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // Makes libspng keep the output in memory; spng_get_png_buffer below depends on it.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = 400;
    ihdr.height = 300;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    // Pixels per metre: 3780 * 0.0254 is about 96 dpi.
    spng_phys phys{3780, 3780, 1};
    spng_set_phys(ctx, &phys);
    // SPNG_FMT_PNG takes the pixels in the layout the header declares, here 8-bit RGBA, without
    // conversion. FINALIZE writes the closing IEND chunk.
    spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t len = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(ctx, &len, &error);
    // The layer hands the bytes to a stream; so does this.
    TMemoryStream out;
    out.WriteBuffer(buffer, int64_t(len));
    // The buffer belongs to the caller once fetched; spng_ctx_free does not release it. It must
    // outlive the write to the stream.
    free(buffer);
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(out.Size());
  }
}
BENCHMARK(BM_PngEncode_RawSpng)->Unit(benchmark::kMicrosecond);

void BM_DrawBackgroundOverFrame(benchmark::State& state) {
  auto background = MakeBackground();
  TGPBitmap frame(400, 300);
  for (auto _ : state) {
    TGPGraphics g(&frame);
    // Without clearing, the translucent border would blend over the previous pass and grow denser
    // each time.
    g.Clear(0);
    g.DrawImage(background.get(), 0, 0);
    benchmark::DoNotOptimize(frame.PremultipliedData());
  }
}
BENCHMARK(BM_DrawBackgroundOverFrame)->Unit(benchmark::kMicrosecond);

void DrawStatusText(benchmark::State& state, bool cached) {
  // The switch outlives this call, so it is set before the first draw and turned on again after
  // the loop for whatever benchmark runs next.
  text_internal::SetLayoutCacheEnabled(cached);
  TGPBitmap frame(400, 300);
  TGPGraphics g(&frame);
  g.SetTextRenderingHint(TextRenderingHintAntiAlias);
  const TGPFont font(u"Verdana", 11);
  TGPStringFormat format;
  format.SetAlignment(StringAlignmentCenter);
  format.SetLineAlignment(StringAlignmentCenter);
  const TGPSolidBrush brush(0xFF396C6C);
  const std::u16string text = u"Loading modules: database, network, user interface...";
  for (auto _ : state) {
    // Text, font, format and rectangle stay the same on every pass, so the two variants differ
    // only in whether the layout cache is on.
    g.DrawString(text, -1, font, TGPRectF{20, 240, 360, 40}, &format, brush);
  }
  text_internal::SetLayoutCacheEnabled(true);
}

void BM_TextUnchanged_Cached(benchmark::State& state) { DrawStatusText(state, true); }
BENCHMARK(BM_TextUnchanged_Cached)->Unit(benchmark::kMicrosecond);

void BM_TextUnchanged_Fresh(benchmark::State& state) { DrawStatusText(state, false); }
BENCHMARK(BM_TextUnchanged_Fresh)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lvx

int main(int argc, char** argv) {
  return lvx::bench::RunWithRatios(argc, argv, [](const lvx::bench::TRatioReporter& r) {
    // The names must match the registered ones exactly: when either has no samples, for example
    // because of a filter, the line is left out silently. Targets are only printed and do not
    // affect the exit code.
    r.PrintRatio("PNG decode, layer / raw libspng", "BM_PngDecode_Layer", "BM_PngDecode_RawSpng", "<= 1.05");
    r.PrintRatio("PNG encode, layer / raw libspng", "BM_PngEncode_Layer", "BM_PngEncode_RawSpng", "<= 1.05");
    // The slower side is on top here, so higher is better: 30 us afresh against 10 us cached
    // prints 3.000.
    r.PrintRatio("text laid out afresh / from the cache", "BM_TextUnchanged_Fresh", "BM_TextUnchanged_Cached", ">= 2");
  });
}
