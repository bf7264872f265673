/*
 * Checks the codec table as a whole: formats are recognised by their first bytes, found by name,
 * and used to encode and decode small pictures held in memory. Most tests loop over Formats(), so
 * a new format is covered as soon as it is in the table, and those without an encoder are passed
 * over where one is needed. StraightSample supplies the pixels for the round trip, which goes from
 * Encode through Sniff to Decode. The icon test builds its bytes by hand and calls
 * DecodeIconBitmap directly, because there the choice of rules is what matters.
 */
#include "platform/codec/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codec/pixels.h"

namespace lvx::codec {
namespace {

using TBytes = std::vector<uint8_t>;

TEST(CodecTable, EachFormatKnowsItsOwnBytesAndNoOther) {
  struct TCase {
    TBytes head;
    const char* name;  // nullptr: no format claims them
    const char* extension;
  };
  // Each head holds little more than the signature. Seven of PNG's eight bytes are not enough, and
  // {0, 0, 1, 1} fails because its type word reads 0x0101 and not 1.
  const std::vector<TCase> cases = {
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0}, "PNG", "png"},
      {{0xFF, 0xD8, 0xFF, 0xE0}, "JPEG", "jpg"},
      {{'G', 'I', 'F', '8', '7', 'a'}, "GIF", "gif"},
      {{'G', 'I', 'F', '8', '9', 'a', 1}, "GIF", "gif"},
      {{'B', 'M', 0, 0}, "BMP", "bmp"},
      {{0, 0, 1, 0, 1, 0}, "ICO", "ico"},
      {{0, 0, 2, 0, 1, 0}, "CUR", "cur"},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, nullptr, nullptr},  // cut short
      {{'G', 'I', 'F', '9', '0', 'a'}, nullptr, nullptr},
      {{0, 0, 3, 0}, nullptr, nullptr},
      {{0, 0, 1, 1}, nullptr, nullptr},
      {{}, nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "none");
    const TFormat* f = Sniff(c.head);
    if (!c.name) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Name, c.name);
    EXPECT_EQ(f->Extension, c.extension);
    // Compares pointers: sniffing and naming must lead to the same table entry.
    EXPECT_EQ(FormatNamed(c.name), f);
  }
  // Covers the formats without a case above as well, and fails if two entries share a name, since
  // a name can lead to only one of them.
  for (const TFormat* f : Formats()) EXPECT_EQ(FormatNamed(f->Name), f);
  TDecoded none;
  Decode(nullptr, 0, {}, none);
  EXPECT_EQ(none.Status, TCodecStatus::UnknownFormat);
}

// Straight pixels with every kind of alpha, in every layout an encoder takes.
std::vector<uint32_t> StraightSample(uint32_t w, uint32_t h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); ++i) {
    // Every fourth pixel is clear and the one after it opaque; the others get mixed alphas such as
    // 74 for i = 2 and 3 for i = 7 (259 mod 256).
    const uint32_t a = (i % 4 == 0) ? 0 : (i % 4 == 1) ? 255 : uint32_t(i * 37 % 256);
    // The multiplier scatters the colour bits so that neighbours differ: i = 1 gives 0x3779B1, and
    // with its alpha the word 0xFF3779B1.
    px[i] = (a << 24) | uint32_t((i * 2654435761u) & 0xFFFFFF);
    if (a == 0) px[i] = 0;  // clear pixels keep no colour through premultiplying
  }
  return px;
}

TEST(CodecTable, EncodersReadBackExactlyInBothAlphaForms) {
  const uint32_t w = 7, h = 5;
  const std::vector<uint32_t> straight = StraightSample(w, h);
  TBytes rgba, bgra;
  for (uint32_t p : straight) {
    // Splits each word into bytes in a fixed order, whatever the machine's byte order. 0xFF3779B1
    // becomes 37 79 B1 FF here and B1 79 37 FF in the BGRA copy.
    rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    bgra.insert(bgra.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
  }
  for (const TFormat* f : Formats()) {
    if (!f->Encode) continue;
    SCOPED_TRACE(std::string(f->Name));
    TBytes first;
    // The fourth value is the row stride in bytes: 7 pixels of 4 bytes make 28.
    ASSERT_TRUE(f->Encode({straight.data(), w, h, w * 4, TLayout::StraightArgb}, {}, first));
    EXPECT_EQ(Sniff(first), f);
    // The same picture in the byte layouts encodes to the same file.
    for (auto [data, layout] : {std::pair{rgba.data(), TLayout::Rgba}, std::pair{bgra.data(), TLayout::Bgra}}) {
      TBytes again;
      ASSERT_TRUE(f->Encode({data, w, h, w * 4, layout}, {}, again));
      EXPECT_EQ(again, first);
    }
    for (TAlpha form : {TAlpha::Straight, TAlpha::Premultiplied}) {
      TDecodeOptions options;
      options.Alpha = form;
      TDecoded d;
      Decode(first.data(), first.size(), options, d);
      ASSERT_EQ(d.Status, TCodecStatus::Ok);
      ASSERT_EQ(d.Pixels.Width(), w);
      ASSERT_EQ(d.Pixels.Height(), h);
      // The comparison is exact, so an encoder in this table has to be lossless. The premultiplied
      // form must match PremultiplyWord to the last bit, rounding included.
      for (size_t i = 0; i < straight.size(); ++i)
        ASSERT_EQ(d.Pixels.Data()[i], form == TAlpha::Straight ? straight[i] : PremultiplyWord(straight[i])) << i;
    }
  }
}

TEST(CodecTable, ResolutionIsStoredOnlyWhenAsked) {
  const std::vector<uint32_t> px(4, 0xFF102030);
  for (const TFormat* f : Formats()) {
    if (!f->Encode) continue;
    SCOPED_TRACE(std::string(f->Name));
    for (float dpi : {0.0f, 144.0f}) {
      TEncodeOptions options;
      options.DpiX = options.DpiY = dpi;
      TBytes bytes;
      ASSERT_TRUE(f->Encode({px.data(), 2, 2, 8, TLayout::StraightArgb}, options, bytes));
      TDecoded d;
      Decode(bytes.data(), bytes.size(), {}, d);
      ASSERT_EQ(d.Status, TCodecStatus::Ok);
      // A resolution of 0 means none is stored, and the decoder then reports 96. The comparison is
      // exact: a format counting in pixels per metre would store 144 as 5669, which is 143.99 dpi,
      // and has to round that back.
      EXPECT_EQ(d.DpiX, dpi == 0 ? 96.0f : dpi);
      EXPECT_EQ(d.DpiY, dpi == 0 ? 96.0f : dpi);
    }
  }
}

TEST(CodecTable, IconAndCursorRulesDifferOnlyWhereTheyShould) {
  // A 2 x 1 32-bit entry, opaque everywhere, whose mask clears the first pixel;
  // and the same entry with an unused colour table and a 44-byte header.
  auto entry = [](uint32_t headerSize, uint32_t colorsUsed) {
    TBytes b(headerSize, 0);
    // The height is 2 for a picture one pixel high, because an icon's header counts the colour
    // rows and the mask rows together.
    const uint32_t fields[] = {headerSize, 2, 2};
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 4; ++k) b[4 * i + k] = uint8_t(fields[i] >> (8 * k));
    b[12] = 1;   // planes
    b[14] = 32;  // bits per pixel
    b[32] = uint8_t(colorsUsed);
    // The filler makes a mistake visible: a decoder that does not step over the table reads
    // 0xEEEEEEEE as its first pixel.
    b.insert(b.end(), size_t(colorsUsed) * 4, 0xEE);
    b.insert(b.end(), {10, 20, 30, 255, 40, 50, 60, 255});  // B, G, R, A
    // The highest bit belongs to the leftmost pixel, and a set bit means transparent. Mask rows
    // are padded to four bytes.
    b.insert(b.end(), {0x80, 0, 0, 0});                     // mask row
    return b;
  };
  struct TCase {
    TBytes bytes;
    TIconRules rules;
    bool ok;
    uint32_t first;
  };
  // The bytes 10, 20, 30, 255 form 0xFF1E140A. Icon rules clear that pixel to 0 by the mask, while
  // cursor rules keep it. The longer header with its colour table is refused for an icon and read
  // for a cursor.
  const std::vector<TCase> cases = {
      {entry(40, 0), TIconRules::Icon, true, 0},             // opaque alpha: the mask decides
      {entry(40, 0), TIconRules::Cursor, true, 0xFF1E140A},  // any alpha byte: the alpha decides
      {entry(44, 1), TIconRules::Icon, false, 0},
      {entry(44, 1), TIconRules::Cursor, true, 0xFF1E140A},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    TDecoded d;
    DecodeIconBitmap(c.bytes.data(), c.bytes.size(), c.bytes.size(), c.rules, {}, d);
    ASSERT_EQ(d.Status == TCodecStatus::Ok, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(d.Pixels.Data()[0], c.first);
    // The mask leaves the second pixel alone, so both rule sets must give the same word.
    EXPECT_EQ(d.Pixels.Data()[1], 0xFF3C3228u);
  }
}

}  // namespace
}  // namespace lvx::codec
