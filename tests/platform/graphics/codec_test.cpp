/*
 * Checks how pictures are encoded and decoded: the encoder lookup, round trips through PNG and
 * BMP, and the reading of JPEG, GIF, BMP and ICO data. Most tests build bytes in memory, from
 * Sample and EncodeWith or from the fixtures, put them in a stream with StreamOf and compare the
 * decoded pixels, size and resolution with known values. Broken input has to give an image of size
 * zero with a failed status, which then refuses to draw. The last tests check that an image
 * depends neither on its stream nor on the bitmap it was cloned from.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "platform/graphics/graphics.h"
#include "tests/platform/graphics/fixtures.h"
#include "tests/platform/graphics/test_util.h"

namespace lvx {
namespace {

using namespace test::fixtures;
using test::AllPixels;
using test::Pixel;

std::vector<uint8_t> Bytes(TMemoryStream& ms) { return ms.Bytes(); }

// A memory stream holding bytes, positioned at its end as after writing.
std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
  auto ms = std::make_unique<TMemoryStream>();
  // An empty vector may hand out a null pointer, so nothing is written and the stream stays empty.
  if (!bytes.empty()) ms->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  return ms;
}

// A small bitmap with opaque, transparent and partly transparent pixels.
std::unique_ptr<TGPBitmap> Sample() {
  auto bmp = std::make_unique<TGPBitmap>(5, 3);
  // Ten colours for fifteen pixels: the first two rows use them all and the third repeats the
  // first five. Pixel 12, for example, is column 2 of row 2 and takes colour 2, opaque blue.
  const TARGB colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000, 0x40C08020,
                           0x80FFFFFF, 0xFF123456, 0x01FF00FF, 0xC0102030, 0xFFFFFFFF};
  for (int i = 0; i < 15; ++i) bmp->SetPixel(i % 5, i / 5, colours[i % 10]);
  return bmp;
}

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one. After a failed save the caller still gets whatever bytes were written.
std::vector<uint8_t> EncodeWith(const TGPImage& image, const TGUID& clsid) {
  TMemoryStream ms;
  TFixedStreamAdapter adapter(ms);
  EXPECT_EQ(image.Save(adapter, clsid), TStatus::Ok);
  return Bytes(ms);
}

TEST(Encoders, LookupByMimeType) {
  TGUID clsid{};
  EXPECT_GE(GetEncoderClsid(u"image/png", clsid), 0);
  EXPECT_EQ(clsid, PngEncoderClsid());

  // A fresh id rather than an empty one, so that a lookup that clears its output on failure is
  // noticed. The upper-case name has to fail too: the match is case-sensitive.
  const TGUID untouched = CreateGUID();
  for (const char16_t* mime : {u"IMAGE/PNG", u"image/x-unknown", u""}) {
    TGUID id = untouched;
    EXPECT_EQ(GetEncoderClsid(mime, id), -1);
    EXPECT_EQ(id, untouched);
  }
  TGUID id = untouched;
  EXPECT_EQ(GetEncoderClsidFrom({}, u"image/png", id), -1);
  EXPECT_EQ(id, untouched);
}

TEST(Encoders, LastMatchWins) {
  std::vector<TImageCodecInfo> list(3);
  list[0].MimeType = u"image/png";
  list[0].Clsid = CreateGUID();
  list[1].MimeType = u"image/bmp";
  list[1].Clsid = CreateGUID();
  list[2].MimeType = u"image/png";
  list[2].Clsid = CreateGUID();
  TGUID id{};
  // Entries 0 and 2 both match. The result is the index of the later one, and the id comes from
  // that same entry.
  EXPECT_EQ(GetEncoderClsidFrom(list, u"image/png", id), 2);
  EXPECT_EQ(id, list[2].Clsid);
}

TEST(Codec, PngRoundTripKeepsPixelsAndResolution) {
  auto bmp = Sample();
  ASSERT_EQ(bmp->SetResolution(144, 72), TStatus::Ok);
  TMemoryStream ms;
  ASSERT_EQ(EncodePng(*bmp, ms), TStatus::Ok);
  // A PNG signature alone is eight bytes long, so there has to be more than that.
  ASSERT_GT(ms.Size(), 8);
  // Positioned at its end, as the lists hand it over: decoding starts at 0 anyway.
  auto back = DecodeBitmap(ms);
  ASSERT_EQ(back->GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(back->GetWidth(), 5u);
  EXPECT_EQ(back->GetHeight(), 3u);
  // PNG counts resolution in whole pixels per metre. 144 dpi becomes 5669, which is 143.99 dpi, so
  // the exact value comes back only if the decoder rounds it.
  EXPECT_EQ(back->GetHorizontalResolution(), 144.0f);
  EXPECT_EQ(back->GetVerticalResolution(), 72.0f);
  EXPECT_EQ(AllPixels(*back), AllPixels(*bmp));
}

TEST(Codec, BmpEncoderRoundTrip) {
  auto bmp = Sample();
  bmp->SetResolution(120, 120);
  const auto bytes = EncodeWith(*bmp, BmpEncoderClsid());
  auto ms = StreamOf(bytes);
  auto back = DecodeBitmap(*ms);
  ASSERT_EQ(back->GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(AllPixels(*back), AllPixels(*bmp));
  EXPECT_EQ(back->GetHorizontalResolution(), 120.0f);
}

// Both failures share one stream, and its size has to be 0 after each: a failed save leaves no
// partial output behind.
TEST(Codec, SaveWithUnknownClsidWritesNothing) {
  auto bmp = Sample();
  TMemoryStream ms;
  TFixedStreamAdapter adapter(ms);
  EXPECT_NE(bmp->Save(adapter, TGUID{}), TStatus::Ok);
  EXPECT_EQ(ms.Size(), 0);
  TGPBitmap failed(0, 0);
  EXPECT_NE(EncodePng(failed, ms), TStatus::Ok);
  EXPECT_EQ(ms.Size(), 0);
}

TEST(Codec, JpegDecodesAndWritesAsPng) {
  const auto jpeg = MakeJpeg(16, 8, 200, 40, 90, 300);
  auto ms = StreamOf(jpeg);
  auto image = DecodeBitmap(*ms);
  ASSERT_EQ(image->GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(image->GetWidth(), 16u);
  EXPECT_EQ(image->GetHeight(), 8u);
  EXPECT_EQ(image->GetHorizontalResolution(), 300.0f);
  const TARGB c = Pixel(*image, 7, 3);
  EXPECT_EQ(AlphaOf(c), 255);
  // JPEG is lossy, so the colour may be off by a few steps. The PNG written from the decoded
  // picture is compared exactly further down, as PNG loses nothing.
  EXPECT_NEAR(RedOf(c), 200, 4);
  EXPECT_NEAR(GreenOf(c), 40, 4);
  EXPECT_NEAR(BlueOf(c), 90, 4);

  TMemoryStream png;
  ASSERT_EQ(EncodePng(*image, png), TStatus::Ok);
  auto back = DecodeBitmap(png);
  ASSERT_EQ(back->GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(AllPixels(*back), AllPixels(*image));
  EXPECT_EQ(back->GetVerticalResolution(), 300.0f);
}

TEST(Codec, GifFirstFrameOnItsScreen) {
  auto ms = StreamOf(MakeGif());
  auto image = DecodeBitmap(*ms);
  ASSERT_EQ(image->GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(image->GetWidth(), 6u);
  EXPECT_EQ(image->GetHeight(), 3u);
  // The frame is smaller than the 6 by 3 screen. The image takes the size of the screen, and what
  // the frame leaves uncovered is transparent.
  EXPECT_EQ(Pixel(*image, 0, 0), 0u);           // outside the frame
  EXPECT_EQ(Pixel(*image, 1, 1), 0xFFFF0000u);  // index 0
  EXPECT_EQ(Pixel(*image, 2, 1), 0u);           // transparent index
  EXPECT_EQ(Pixel(*image, 3, 1), 0xFF0000FFu);
  EXPECT_EQ(Pixel(*image, 1, 2), 0xFF0000FFu);
  // GIF stores no dpi, so this is the default.
  EXPECT_EQ(image->GetHorizontalResolution(), 96.0f);
}

TEST(Codec, BmpRowsBottomUpAndResolution) {
  auto ms = StreamOf(Make24BitBmp());
  auto image = DecodeBitmap(*ms);
  ASSERT_EQ(image->GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(Pixel(*image, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(*image, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(Pixel(*image, 0, 1), 0xFF0000FFu);
  EXPECT_EQ(Pixel(*image, 1, 1), 0xFFFFFFFFu);
  // 3780 pixels per metre is what 96 dpi stores as.
  EXPECT_EQ(image->GetHorizontalResolution(), 96.0f);
}

TEST(Codec, IcoPicksTheLargestEntryAndAppliesTheMask) {
  TGPBitmap big(8, 8);
  big.SetPixel(3, 3, 0xFF00FF00);
  const auto png = EncodeWith(big, PngEncoderClsid());
  // The larger entry stands second, so a decoder that takes the first one fails. Its green pixel
  // at (3, 3) would not even fit into the 2 by 2 icon.
  auto both = StreamOf(MakeIco({{2, MakeIconDib()}, {8, png}}));
  auto image = DecodeBitmap(*both);
  ASSERT_EQ(image->GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(image->GetWidth(), 8u);
  EXPECT_EQ(Pixel(*image, 3, 3), 0xFF00FF00u);

  auto dibOnly = StreamOf(MakeIco({{2, MakeIconDib()}}));
  auto small = DecodeBitmap(*dibOnly);
  ASSERT_EQ(small->GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(small->GetWidth(), 2u);
  EXPECT_EQ(small->GetHeight(), 2u);
  // The mask makes this pixel transparent, while its neighbours keep their grey.
  EXPECT_EQ(Pixel(*small, 0, 0), 0u);
  EXPECT_EQ(Pixel(*small, 1, 0), 0xFF808080u);
  EXPECT_EQ(Pixel(*small, 0, 1), 0xFF808080u);
}

TEST(Codec, BrokenInputGivesAnEmptyImageThatDrawsNothing) {
  auto sample = Sample();
  const auto png = EncodeWith(*sample, PngEncoderClsid());
  const auto jpeg = MakeJpeg(32, 32, 10, 20, 30, 96);
  const auto bmp = Make24BitBmp();
  const auto gif = MakeGif();
  std::vector<uint8_t> garbage(200);
  // The fixed seed gives the same garbage on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (auto& b : garbage) b = uint8_t(rng());
  // A PNG header promising a huge picture over a few bytes of data.
  std::vector<uint8_t> huge = png;
  // The width follows 8 bytes of signature, 4 of chunk length and 4 of chunk type, so it starts at
  // byte 16 with the high byte first. 0x00004000 is 16384.
  huge[16] = 0x00, huge[17] = 0x00, huge[18] = 0x40, huge[19] = 0x00;  // width 16384
  huge[20] = 0x00, huge[21] = 0x00, huge[22] = 0x40, huge[23] = 0x00;  // height 16384

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"garbage", garbage},
      {"png cut", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2))},
      {"png huge", huge},
      {"jpeg cut", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2))},
      {"bmp cut", std::vector<uint8_t>(bmp.begin(), bmp.end() - 3)},
      {"gif cut", std::vector<uint8_t>(gif.begin(), gif.begin() + 20)},
      {"ico pointing outside", MakeIco({{2, {}}})},
      // A 52-byte info header with four masks (BI_ALPHABITFIELDS): the alpha
      // mask would follow the header, and the file ends there.
      {"bmp alpha mask past the end",
       {0x42, 0x4d, 0xaa, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x7a, 0x00, 0x00, 0x01, 0x34, 0x00, 0x00,
        0x00, 0x04, 0x00, 0x00, 0x00, 0xfd, 0xff, 0xff, 0xff, 0x01, 0x00, 0x20, 0x00, 0x06, 0x00, 0x00, 0x00,
        0x30, 0x00, 0x29, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0x80, 0x40, 0x20, 0x40, 0x00, 0x80, 0xff, 0xff, 0x00, 0x2c}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ms = StreamOf(c.bytes);
    auto image = DecodeImage(*ms);
    EXPECT_NE(image->GetLastStatus(), TStatus::Ok);
    EXPECT_EQ(image->GetWidth(), 0u);
    EXPECT_EQ(image->GetHeight(), 0u);
    TGPBitmap target(4, 4);
    // A fresh transparent target: the draw has to report the failure and also leave no pixel
    // behind.
    TGPGraphics g(&target);
    EXPECT_NE(g.DrawImage(image.get(), 0, 0), TStatus::Ok);
    EXPECT_EQ(test::InkBox(target).Width, 0);
  }
}

TEST(Codec, ImageOutlivesItsStream) {
  auto sample = Sample();
  auto ms = std::make_unique<TMemoryStream>();
  ASSERT_EQ(EncodePng(*sample, *ms), TStatus::Ok);
  auto image = DecodeImage(*ms);
  // The stream is emptied and destroyed before the first draw, so a decoder that put off reading
  // the pixels would fail here.
  ms->Clear();
  ms.reset();
  TGPBitmap target(5, 3);
  TGPGraphics g(&target);
  // Replacing instead of blending brings the translucent pixels over as they are, for the exact
  // comparison.
  g.SetCompositingMode(CompositingModeSourceCopy);
  ASSERT_EQ(g.DrawImage(image.get(), 0, 0), TStatus::Ok);
  EXPECT_EQ(AllPixels(target), AllPixels(*sample));
}

TEST(Codec, FromFile) {
  auto sample = Sample();
  const std::string path = ::testing::TempDir() + "lvx_graphics_fromfile.png";
  {
    TMemoryStream ms;
    ASSERT_EQ(EncodePng(*sample, ms), TStatus::Ok);
    ms.SaveToFile(path);
  }
  auto image = TGPImage::FromFile(path);
  EXPECT_EQ(image->GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(image->GetWidth(), 5u);
  std::remove(path.c_str());
  auto missing = TGPBitmap::FromFile(path);
  // The path is the one just removed, so this failure is about a missing file and not about bad
  // contents.
  EXPECT_EQ(missing->GetLastStatus(), TStatus::FileNotFound);
  EXPECT_EQ(missing->GetWidth(), 0u);
}

TEST(Codec, CloneIsIndependent) {
  auto bmp = Sample();
  bmp->SetResolution(200, 100);
  auto clone = bmp->Clone();
  ASSERT_TRUE(clone->IsBitmap());
  // The cast relies on the IsBitmap check above, which ends the test if it fails.
  auto* cloneBitmap = static_cast<TGPBitmap*>(clone.get());
  const auto before = AllPixels(*cloneBitmap);
  // The sample's first pixel is red, so this really changes the original after the clone's pixels
  // were noted.
  bmp->SetPixel(0, 0, 0xFF000000);
  EXPECT_EQ(AllPixels(*cloneBitmap), before);
  EXPECT_EQ(clone->GetHorizontalResolution(), 200.0f);
  EXPECT_EQ(clone->GetVerticalResolution(), 100.0f);
}

}  // namespace
}  // namespace lvx
