// GIF through giflib: the first frame on the logical screen, outside it transparent.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/codec/codec_p.h"

namespace lvx::codec {

namespace {

// Feeds an in-memory file to giflib through a read callback, walks the records up to the first
// image descriptor, then paints that frame's lines through a 256-entry colour table onto a zeroed
// screen-sized block. Giflib keeps its position in the stream, so records, descriptor and lines
// must be taken in file order. Each failure sets a status and returns before the pixels move into
// the result.
struct TGifSource {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

// Pos stays at or below Size, so the subtraction cannot wrap. At the end of the data the count
// comes back short, which giflib treats as a read error.
int ReadGif(GifFileType* gif, GifByteType* buffer, int count) {
  auto* src = static_cast<TGifSource*>(gif->UserData);
  const size_t n = std::min<size_t>(size_t(std::max(count, 0)), src->Size - src->Pos);
  std::memcpy(buffer, src->Data + src->Pos, n);
  src->Pos += n;
  return int(n);
}

struct TGifClose {
  void operator()(GifFileType* g) const {
    int error = 0;
    DGifCloseFile(g, &error);
  }
};

}  // namespace

// The options go unused because alpha here is 0 with black or 255, where premultiplied and
// straight words are the same.
void DecodeGif(const uint8_t* data, size_t size, const TDecodeOptions&, TDecoded& out) {
  TGifSource source{data, size, 0};
  int error = 0;
  // The handle keeps a pointer to source, which is declared earlier and so outlives it.
  std::unique_ptr<GifFileType, TGifClose> gif(DGifOpen(&source, ReadGif, &error));
  if (!gif) {
    out.Status = TCodecStatus::BadData;
    return;
  }
  // Lives across records: the last graphics control block before the image decides.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) {
      out.Status = TCodecStatus::BadData;
      return;
    }
    if (record == TERMINATE_RECORD_TYPE) {
      out.Status = TCodecStatus::BadData;  // no frame at all
      return;
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK) {
        out.Status = TCodecStatus::BadData;
        return;
      }
      // ext[0] is the block's length byte; the control block's fields take four bytes after it.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // Sub-blocks must be drained to the null end, or the next record would be read from inside
      // this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) != GIF_OK) {
          out.Status = TCodecStatus::BadData;
          return;
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) {
      out.Status = TCodecStatus::BadData;
      return;
    }
    break;
  }

  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || map->ColorCount <= 0 || desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 ||
      desc.Top < 0) {
    out.Status = TCodecStatus::BadData;
    return;
  }
  // A screen of 0 x 0 (seen in the wild) takes the frame's extent.
  const uint32_t screenW = uint32_t(gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width);
  // Each side falls back by itself: height 0 with Top 3 and a frame 10 high gives 13.
  const uint32_t screenH = uint32_t(gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height);
  TPixels pixels = TPixels::Allocate(screenW, screenH, size, out.Status);
  if (!pixels) return;
  // The frame's pixel count is bounded by the same rule as the screen's.
  TCodecStatus frameStatus = TCodecStatus::Ok;
  // A frame may exceed its screen, so passing Allocate does not bound it. A 1000-byte file may
  // hold 4194304 + 33024000 = 37218304 bytes of frame.
  if (uint64_t(desc.Width) * uint64_t(desc.Height) * 4 > kFreeDecodedBytes + uint64_t(size) * kMaxExpansion ||
      uint32_t(desc.Width) > kMaxImageDimension || uint32_t(desc.Height) > kMaxImageDimension)
    frameStatus = TCodecStatus::TooLarge;
  if (frameStatus != TCodecStatus::Ok) {
    out.Status = frameStatus;
    return;
  }

  // Covers every value a byte index can take, so the lookup in putRow needs no range check.
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) {
    if (i < map->ColorCount && i != transparent) {
      const GifColorType& c = map->Colors[i];
      palette[i] = Premultiply(255, c.Red, c.Green, c.Blue);
    } else {
      palette[i] = i == transparent ? 0 : 0xFF000000u;  // indices past the map draw black
    }
  }

  const int width = desc.Width, height = desc.Height;
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  auto putRow = [&](int y) {
    const int sy = desc.Top + y;
    // Parts of the frame beyond the screen are dropped: with Left 5, width 10 and screen width 8,
    // only x 0 to 2 land.
    if (uint32_t(sy) >= screenH) return;
    uint32_t* dst = pixels.Row(uint32_t(sy));
    for (int x = 0; x < width; ++x) {
      const uint32_t sx = uint32_t(desc.Left + x);
      if (sx < screenW) dst[sx] = palette[line[size_t(x)]];
    }
  };
  if (desc.Interlace) {
    // Lines are stored pass by pass: for height 10, rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < height; y += kStep[pass]) {
        if (DGifGetLine(gif.get(), line.data(), width) != GIF_OK) {
          out.Status = TCodecStatus::BadData;
          return;
        }
        putRow(y);
      }
  } else {
    for (int y = 0; y < height; ++y) {
      if (DGifGetLine(gif.get(), line.data(), width) != GIF_OK) {
        out.Status = TCodecStatus::BadData;
        return;
      }
      putRow(y);
    }
  }
  out.Pixels = std::move(pixels);
  out.Status = TCodecStatus::Ok;
}

namespace {

// The size test comes first so that memcmp stays within the bytes.
bool SniffGif(std::span<const uint8_t> b) {
  return b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0);
}

}  // namespace

// A const at namespace scope is internal by default; extern lets other files link to it.
extern const TFormat kGifFormat{"GIF", "gif", &SniffGif, &DecodeGif, nullptr};

}  // namespace lvx::codec
