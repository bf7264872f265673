// The demos' full splash files, loaded from memory (CreateFullFrom on a memory
// stream) against the sum of raw libspng decodes of the pictures inside them,
// and saved (SaveToStream) against raw libspng encodes of the same pictures at
// the same compression settings. A third pair measures the encoder's
// compression levels on those pictures: time per level and bytes per level.

#include <benchmark/benchmark.h>
#include <spng.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/ratio.h"
#include "platform/graphics/codec_p.h"
#include "platform/graphics/graphics.h"
#include "splash/lumivex.h"

namespace lvx {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Every PNG stream inside a file, found by its signature and walked chunk by
// chunk to its IEND, whatever container holds it.
std::vector<std::vector<uint8_t>> EmbeddedPngs(const std::vector<uint8_t>& file) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::vector<uint8_t>> out;
  size_t i = 0;
  while (i + 8 <= file.size()) {
    if (std::memcmp(file.data() + i, kSig, 8) != 0) {
      ++i;
      continue;
    }
    size_t p = i + 8;
    bool done = false;
    while (p + 12 <= file.size()) {
      const uint32_t len =
          (uint32_t{file[p]} << 24) | (uint32_t{file[p + 1]} << 16) | (uint32_t{file[p + 2]} << 8) | file[p + 3];
      const bool iend = std::memcmp(file.data() + p + 4, "IEND", 4) == 0;
      p += 12 + size_t{len};
      if (iend) {
        done = true;
        break;
      }
    }
    if (!done || p > file.size()) break;
    out.emplace_back(file.begin() + static_cast<ptrdiff_t>(i), file.begin() + static_cast<ptrdiff_t>(p));
    i = p;
  }
  return out;
}

struct TRawPicture {
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgba;
};

TRawPicture RawDecode(const std::vector<uint8_t>& png) {
  TRawPicture pic;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr ihdr{};
  spng_get_ihdr(ctx, &ihdr);
  size_t len = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &len);
  pic.Width = ihdr.width;
  pic.Height = ihdr.height;
  pic.Rgba.resize(len);
  spng_decode_image(ctx, pic.Rgba.data(), pic.Rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  spng_ctx_free(ctx);
  return pic;
}

// Encodes RGBA at 8 bits and a zlib level, with a pHYs chunk of 96 dpi when
// asked (as the graphics layer writes), and hands the bytes to take.
template <class F>
void Encode(const TRawPicture& pic, int level, bool phys, F&& take) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
  spng_ihdr ihdr{};
  ihdr.width = pic.Width;
  ihdr.height = pic.Height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  spng_phys dpi{3780, 3780, 1};
  if (phys) spng_set_phys(ctx, &dpi);
  spng_encode_image(ctx, pic.Rgba.data(), pic.Rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t len = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx, &len, &error);
  take(static_cast<const uint8_t*>(buffer), len);
  free(buffer);
  spng_ctx_free(ctx);
}

// Encodes as the graphics layer does, handing the bytes to a stream as the
// library does; returns their count.
size_t RawEncode(const TRawPicture& pic, int level) {
  size_t count = 0;
  Encode(pic, level, true, [&](const uint8_t* bytes, size_t len) {
    TMemoryStream out;
    out.WriteBuffer(bytes, static_cast<int64_t>(len));
    count = len;
  });
  return count;
}

// The PNG bytes of a plain encode.
std::vector<uint8_t> RawEncodeBytes(const TRawPicture& pic, int level) {
  std::vector<uint8_t> out;
  Encode(pic, level, false, [&](const uint8_t* bytes, size_t len) { out.assign(bytes, bytes + len); });
  return out;
}

struct TDemoFile {
  std::vector<uint8_t> Bytes;
  std::vector<std::vector<uint8_t>> Pngs;
  std::vector<TRawPicture> Pictures;
};

const TDemoFile& DemoFile(const std::string& program) {
  static std::map<std::string, TDemoFile> files;
  auto it = files.find(program);
  if (it != files.end()) return it->second;
  TDemoFile f;
  f.Bytes = ReadFile(std::string(LVX_DEMO_ROOT) + "/" + program + "/img/FullData.dat");
  f.Pngs = EmbeddedPngs(f.Bytes);
  for (const auto& png : f.Pngs) f.Pictures.push_back(RawDecode(png));
  return files.emplace(program, std::move(f)).first->second;
}

struct TFreeSplash {
  void operator()(TLumivex* s) const { s->Free(); }
};
using TSplashPtr = std::unique_ptr<TLumivex, TFreeSplash>;

TSplashPtr Load(const std::vector<uint8_t>& bytes) {
  TMemoryStream in;
  in.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  in.SetPosition(0);
  return TSplashPtr(TLumivex::CreateFullFrom(in, false));
}

void BM_Load(benchmark::State& state, const char* program) {
  TGraphicsStartup graphics;
  const TDemoFile& f = DemoFile(program);
  if (f.Pngs.empty()) {
    state.SkipWithError("no demo data");
    return;
  }
  for (auto _ : state) {
    TSplashPtr s = Load(f.Bytes);
    benchmark::DoNotOptimize(s.get());
  }
  state.SetLabel(std::to_string(f.Pngs.size()) + " pictures, " + std::to_string(f.Bytes.size()) + " bytes");
}
BENCHMARK_CAPTURE(BM_Load, Tarvo, "LVXDemoTarvo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Load, Pool, "LVXDemoPool")->Unit(benchmark::kMicrosecond);

void BM_RawDecode(benchmark::State& state, const char* program) {
  const TDemoFile& f = DemoFile(program);
  for (auto _ : state)
    for (const auto& png : f.Pngs) {
      TRawPicture pic = RawDecode(png);
      benchmark::DoNotOptimize(pic.Rgba.data());
    }
}
BENCHMARK_CAPTURE(BM_RawDecode, Tarvo, "LVXDemoTarvo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawDecode, Pool, "LVXDemoPool")->Unit(benchmark::kMicrosecond);

void BM_Save(benchmark::State& state, const char* program) {
  TGraphicsStartup graphics;
  const TDemoFile& f = DemoFile(program);
  if (f.Pngs.empty()) {
    state.SkipWithError("no demo data");
    return;
  }
  TSplashPtr s = Load(f.Bytes);
  int64_t size = 0;
  for (auto _ : state) {
    TMemoryStream out;
    s->SaveToStream(out);
    size = out.Size();
    benchmark::DoNotOptimize(size);
  }
  state.SetLabel(std::to_string(size) + " bytes");
}
BENCHMARK_CAPTURE(BM_Save, Tarvo, "LVXDemoTarvo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Save, Pool, "LVXDemoPool")->Unit(benchmark::kMicrosecond);

// Raw encodes at the library's level (codec::kPngCompressionLevel).
void BM_RawEncode(benchmark::State& state, const char* program) {
  const TDemoFile& f = DemoFile(program);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const TRawPicture& pic : f.Pictures) bytes += RawEncode(pic, codec::kPngCompressionLevel);
  }
  state.SetLabel(std::to_string(bytes) + " bytes of pictures");
}
BENCHMARK_CAPTURE(BM_RawEncode, Tarvo, "LVXDemoTarvo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawEncode, Pool, "LVXDemoPool")->Unit(benchmark::kMicrosecond);

// Every picture of both files at one compression level: the time, and the
// bytes as a counter, to choose the library's level by.
void BM_EncodeLevel(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  size_t bytes = 0, raw = 0;
  for (auto _ : state) {
    bytes = raw = 0;
    for (const char* program : {"LVXDemoTarvo", "LVXDemoPool"})
      for (const TRawPicture& pic : DemoFile(program).Pictures) {
        bytes += RawEncode(pic, level);
        raw += pic.Rgba.size();
      }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["of_raw_%"] = raw ? 100.0 * static_cast<double>(bytes) / static_cast<double>(raw) : 0;
}
BENCHMARK(BM_EncodeLevel)->DenseRange(1, 9)->Unit(benchmark::kMicrosecond);

// Decoding the same pictures written at one level: what a smaller file saves
// each time it is loaded.
void BM_DecodeLevel(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  std::vector<std::vector<uint8_t>> pngs;
  for (const char* program : {"LVXDemoTarvo", "LVXDemoPool"})
    for (const TRawPicture& pic : DemoFile(program).Pictures) pngs.push_back(RawEncodeBytes(pic, level));
  for (auto _ : state)
    for (const auto& png : pngs) {
      TRawPicture pic = RawDecode(png);
      benchmark::DoNotOptimize(pic.Rgba.data());
    }
}
BENCHMARK(BM_DecodeLevel)->DenseRange(1, 9)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lvx

int main(int argc, char** argv) {
  return lvx::bench::RunWithRatios(argc, argv, [](const lvx::bench::TRatioReporter& r) {
    for (const char* f : {"Tarvo", "Pool"}) {
      r.PrintRatio(std::string("load ") + f + " full file / raw decodes", std::string("BM_Load/") + f,
                   std::string("BM_RawDecode/") + f, "<= 1.1");
      r.PrintRatio(std::string("save ") + f + " full file / raw encodes", std::string("BM_Save/") + f,
                   std::string("BM_RawEncode/") + f, "<= 1.1");
    }
  });
}
