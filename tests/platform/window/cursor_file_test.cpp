// The .ani / .cur reader on files from our writer, truncated files and
// hostile ones built chunk by chunk.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/core/errors.h"
#include "platform/core/stream.h"
#include "platform/window/cursor_file_p.h"

namespace lvx {
namespace {

using TBytes = std::vector<uint8_t>;

// Shifts pick the bytes low first, so the result is the same on a host of either byte order:
// Le32(36) gives 24 00 00 00 in hex.
TBytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies exactly four characters without the terminator, so a shorter name must bring its own
// padding, as "seq " does with its trailing space.
TBytes Tag(const char* t) { return TBytes(t, t + 4); }

// The size field counts the data alone, not the pad byte: three data bytes give size 3 but take 4
// + 4 + 3 + 1 = 12 bytes. With pad false, the next chunk starts at an odd distance, which a reader
// that skips padding will misread.
TBytes Chunk(const char* tag, const TBytes& data, bool pad = true) {
  TBytes out = Cat({Tag(tag), Le32(uint32_t(data.size())), data});
  if (pad && data.size() % 2) out.push_back(0);
  return out;
}

// Nine 32-bit words make the 36 bytes that the first word states. That word stays 36 when extra is
// used, so only the chunk size grows and the two disagree.
TBytes Anih(uint32_t frames, uint32_t steps, uint32_t rate, uint32_t flags, size_t extra = 0) {
  TBytes d = Cat({Le32(36), Le32(frames), Le32(steps), Le32(0), Le32(0), Le32(0), Le32(0), Le32(rate), Le32(flags)});
  d.resize(d.size() + extra, 0);
  return Chunk("anih", d);
}

TBytes Words(std::initializer_list<uint32_t> v) {
  TBytes out;
  for (uint32_t x : v) {
    TBytes w = Le32(x);
    out.insert(out.end(), w.begin(), w.end());
  }
  return out;
}

// Widening side before the multiplication keeps the pixel count out of 32-bit arithmetic.
TCursorFrame Solid(int32_t side, uint32_t argb, int32_t hotX = 0, int32_t hotY = 0) {
  return TCursorFrame{side, side, hotX, hotY, std::vector<uint32_t>(size_t(side) * side, argb)};
}

// Exceptions from the writer pass through, which lets the round-trip test check that it refuses
// bad input.
TBytes Cur(const std::vector<TCursorFrame>& entries, TCurEncoding enc = TCurEncoding::Bmp32) {
  TMemoryStream s;
  WriteCurFile(entries, s, enc);
  return s.Bytes();
}

// Each icon chunk holds a complete cursor file, and the list's size field covers the "fram" tag as
// well as the icons. The frame number goes into the colour, so Fram(2) has frames of 0xFF000000
// and 0xFF000001.
TBytes Fram(int icons) {
  TBytes list = Tag("fram");
  for (int i = 0; i < icons; ++i) {
    TBytes c = Chunk("icon", Cur({Solid(4, 0xFF000000u | uint32_t(i))}));
    list.insert(list.end(), c.begin(), c.end());
  }
  return Chunk("LIST", list);
}

// The size field leaves out the tag and itself: a body of just "ACON" gives 4. A sizeDelta other
// than 0 makes the field wrong while the bytes that follow stay as they are.
TBytes Riff(std::initializer_list<TBytes> chunks, int64_t sizeDelta = 0) {
  TBytes body = Tag("ACON");
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Cat({Tag("RIFF"), Le32(uint32_t(int64_t(body.size()) + sizeDelta)), body});
}

// The same side is asked for in both directions; 0 names no size and leaves the choice to the
// reader. The reason for a failure is dropped, since the tests look only at the result.
bool Read(const TBytes& b, TCursorImage& img, int32_t side = 0, TAlphaForm form = TAlphaForm::Straight) {
  std::string why;
  return ReadCursorFile(b, side, side, form, img, &why);
}

// The array comes by value, so one good file can serve as the base of many patched ones. There is
// no bounds check: at + 4 must not pass the end.
TBytes Patch32(TBytes b, size_t at, uint32_t v) {
  std::memcpy(&b[at], Le32(v).data(), 4);
  return b;
}

TBytes Patch16(TBytes b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
  return b;
}

TEST(CursorFile, EveryEncodingRoundTrips) {
  // 5 x 3: an odd width exercises the row padding of every bit depth.
  const uint32_t T = 0x00000000, K = 0xFF000000, W = 0xFFFFFFFF, R = 0xFFC01020, G = 0xFF20C040;
  struct TCase {
    TCurEncoding enc;
    std::vector<uint32_t> pixels;
  };
  // The pixels fit what each encoding can hold. Bmp32 and Png get partial alpha, the others only
  // alpha 0 or 255, and Bmp1 only black, white and transparent, as one bit picks between two
  // colours.
  const std::vector<TCase> cases = {
      {TCurEncoding::Bmp32, {0x80FF0000, 0x01020304, T, W, K, 0x7F00FF00, R, G, T, W, 0xFE123456, K, R, G, W}},
      {TCurEncoding::Png, {0x80FF0000, 0x01020304, T, W, K, 0x7F00FF00, R, G, T, W, 0xFE123456, K, R, G, W}},
      {TCurEncoding::Bmp24, {0xFF123456, T, W, K, R, G, T, W, K, R, G, T, W, K, 0xFF654321}},
      {TCurEncoding::Bmp8, {R, T, W, K, R, G, T, W, K, R, G, T, W, K, R}},
      {TCurEncoding::Bmp4, {R, T, W, K, R, G, T, W, K, R, G, T, W, K, R}},
      {TCurEncoding::Bmp1, {W, T, W, K, W, K, T, W, K, W, K, T, W, K, K}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.enc));
    // The hotspot (4, 2) is the last column and row of a 5 x 3 picture, the furthest point still
    // inside it.
    TCursorFrame f{5, 3, 4, 2, c.pixels};
    TCursorImage img;
    ASSERT_TRUE(Read(Cur({f}, c.enc), img));
    // This must stop the test on failure, because the checks below index frames[0].
    ASSERT_EQ(img.frames.size(), 1u);
    EXPECT_FALSE(img.Animated());
    EXPECT_EQ(img.frames[0].width, 5);
    EXPECT_EQ(img.frames[0].height, 3);
    EXPECT_EQ(img.frames[0].hotX, 4);
    EXPECT_EQ(img.frames[0].hotY, 2);
    EXPECT_EQ(img.frames[0].pixels, c.pixels);
  }
  // Seventeen different colours are one more than a 4-bit index can name, so the writer has to
  // throw rather than merge two of them.
  TCursorFrame many{17, 1, 0, 0, {}};
  for (uint32_t i = 0; i < 17; ++i) many.pixels.push_back(0xFF000000u | i);
  EXPECT_THROW(Cur({many}, TCurEncoding::Bmp4), Exception);
  EXPECT_THROW(Cur({Solid(4, W, 4, 0)}), Exception);  // hotspot outside
}

TEST(CursorFile, PremultipliedOutputScalesColoursByAlpha) {
  TCursorImage img;
  ASSERT_TRUE(Read(Cur({Solid(2, 0x80FF4000)}), img, 0, TAlphaForm::Premultiplied));
  EXPECT_TRUE(img.premultiplied);
  // With alpha 0x80 = 128, red is 255 * 128 / 255 = 128 (0x80), green is 64 * 128 / 255 = 32
  // (0x20), and blue stays 0.
  EXPECT_EQ(img.frames[0].pixels[0], 0x80802000u);
}

TEST(CursorFile, ClosestEntryIsChosenAndScaled) {
  // Each entry has its own colour, so the result tells which one was picked. The largest has
  // unequal hotspot coordinates, which would show up a swap: scaled from 48 to 40, (24, 12)
  // becomes (20, 10).
  const TBytes file = Cur({Solid(16, 0xFF0000FF, 8, 8), Solid(32, 0xFF00FF00, 16, 16), Solid(48, 0xFFFF0000, 24, 12)});
  struct TCase {
    int32_t ask, side;
    uint32_t colour;
    int32_t hotX, hotY;
  };
  for (const TCase& c : std::vector<TCase>{{32, 32, 0xFF00FF00, 16, 16},
                                           {16, 16, 0xFF0000FF, 8, 8},
                                           {40, 40, 0xFFFF0000, 20, 10},  // a tie goes to the larger entry
                                           {24, 24, 0xFF00FF00, 12, 12},
                                           {0, 48, 0xFFFF0000, 24, 12}}) {
    SCOPED_TRACE(c.ask);
    TCursorImage img;
    ASSERT_TRUE(Read(file, img, c.ask));
    const TCursorFrame& f = img.frames[0];
    EXPECT_EQ(f.width, c.side);
    EXPECT_EQ(f.height, c.side);
    EXPECT_EQ(f.hotX, c.hotX);
    EXPECT_EQ(f.hotY, c.hotY);
    // Scaling one solid colour must give that same colour in each pixel, so an exact comparison
    // works here.
    EXPECT_EQ(f.pixels, std::vector<uint32_t>(size_t(c.side) * c.side, c.colour));
  }
}

TEST(CursorFile, AnimatedCursorRoundTrips) {
  std::vector<TCursorFrame> frames = {Solid(8, 0xFF000001), Solid(8, 0xFF000002), Solid(8, 0xFF000003)};
  TMemoryStream plain;
  // The frames carry hotspot (0, 0), yet (1, 2) is read back: the hotspot given to the writer
  // counts. Without a step list, each frame is shown once, in order, for the 6 jiffies given.
  WriteAniFile(frames, 1, 2, 6, plain);
  TCursorImage img;
  ASSERT_TRUE(Read(plain.Bytes(), img));
  ASSERT_EQ(img.frames.size(), 3u);
  ASSERT_EQ(img.steps.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(img.frames[i].pixels, frames[i].pixels);
    EXPECT_EQ(img.frames[i].hotX, 1);
    EXPECT_EQ(img.frames[i].hotY, 2);
    EXPECT_EQ(img.steps[i].frame, i);
    EXPECT_EQ(img.steps[i].jiffies, 6u);
  }

  TMemoryStream sequenced;
  TAniWriteOptions opt;
  // Four steps over three frames: frame 2 comes twice with different times, so steps and frames
  // must be kept apart.
  opt.steps = {{2, 3}, {0, 0}, {1, 7}, {2, 1}};
  opt.encoding = TCurEncoding::Png;
  WriteAniFile(frames, 1, 2, 6, sequenced, opt);
  // The image still holds the first animation, so finding 4 steps and not 7 also shows that a read
  // replaces the old ones. Asking for 16 doubles the 8-pixel frames.
  ASSERT_TRUE(Read(sequenced.Bytes(), img, 16));
  ASSERT_EQ(img.steps.size(), 4u);
  EXPECT_EQ(img.steps[0].frame, 2u);
  EXPECT_EQ(img.steps[0].jiffies, 3u);
  EXPECT_EQ(img.steps[1].jiffies, 1u);  // 0 jiffies become 1
  EXPECT_EQ(img.steps[2].frame, 1u);
  EXPECT_EQ(img.frames[0].width, 16);
  EXPECT_EQ(img.frames[2].pixels[0], 0xFF000003u);
}

TEST(CursorFile, EveryTruncationFailsCleanly) {
  TMemoryStream ani;
  WriteAniFile({Solid(4, 0xFF000001), Solid(4, 0x80000002)}, 0, 0, 1, ani);
  for (const TBytes& full : {ani.Bytes(), Cur({Solid(5, 0xFF123456)}), Cur({Solid(5, 0xFF123456)}, TCurEncoding::Png)}) {
    TCursorImage img;
    ASSERT_TRUE(Read(full, img));
    // Runs from the empty file to the one that lacks just its last byte; the full length is left
    // out because it must succeed.
    for (size_t n = 0; n < full.size(); ++n)
      EXPECT_FALSE(Read(TBytes(full.begin(), full.begin() + n), img)) << "prefix of " << n << " bytes";
  }
}

TEST(CursorFile, HostileAnimatedCursorsAreRefused) {
  // Accepted files stand beside refused ones that differ in one detail, so a refusal can be tied
  // to that detail.
  struct TCase {
    const char* name;
    TBytes file;
    bool ok;
  };
  const TBytes junk3 = Chunk("junk", {1, 2, 3});
  // Flag 1 marks icon frames and 2 a sequence, so 3 needs a seq chunk. Without the pad byte, a
  // reader that skips one swallows the "a" of "anih" and takes 0x24000000 as the next size. The
  // size 0xFFFFFFF8 plus the 8 header bytes is 0 in 32 bits, which would never move past the
  // chunk.
  const std::vector<TCase> cases = {
      {"valid", Riff({Anih(2, 2, 5, 1), Fram(2)}), true},
      {"RIFF size 8 bytes past the end", Riff({Anih(2, 2, 5, 1), Fram(2)}, 8), true},
      {"odd chunk with its pad byte", Riff({junk3, Anih(2, 2, 5, 1), Fram(2)}), true},
      {"odd chunk without its pad byte", Riff({Chunk("junk", {1, 2, 3}, false), Anih(2, 2, 5, 1), Fram(2)}), false},
      {"anih longer than 36 bytes", Riff({Anih(2, 2, 5, 1, 4), Fram(2)}), false},
      {"second anih", Riff({Anih(2, 2, 5, 1), Anih(100, 100, 5, 1), Fram(2)}), false},
      {"no anih", Riff({Fram(2)}), false},
      {"no frames", Riff({Anih(0, 0, 5, 1)}), false},
      {"fewer icons than frames", Riff({Anih(3, 3, 5, 1), Fram(2)}), false},
      {"more steps than frames without seq", Riff({Anih(2, 3, 5, 1), Fram(2)}), false},
      {"frame count past the cap", Riff({Anih(0xFFFFFFFF, 1, 5, 1), Fram(2)}), false},
      {"frames that are not icons", Riff({Anih(2, 2, 5, 0), Fram(2)}), false},
      {"seq with an index past the frames", Riff({Anih(2, 3, 5, 3), Chunk("seq ", Words({0, 1, 2})), Fram(2)}), false},
      {"seq picks frames", Riff({Anih(2, 3, 5, 3), Chunk("seq ", Words({1, 0, 1})), Fram(2)}), true},
      {"seq shorter than the steps", Riff({Anih(2, 3, 5, 3), Chunk("seq ", Words({1, 0})), Fram(2)}), false},
      {"sequence flag without seq", Riff({Anih(2, 2, 5, 3), Fram(2)}), false},
      {"rate not a multiple of 4", Riff({Anih(2, 2, 5, 1), Chunk("rate", {1, 0, 0, 0, 0, 0}), Fram(2)}), false},
      {"rate shorter than the steps", Riff({Anih(2, 2, 5, 1), Chunk("rate", Words({1})), Fram(2)}), false},
      {"second rate", Riff({Anih(2, 2, 5, 1), Chunk("rate", Words({1, 1})), Chunk("rate", Words({1, 1})), Fram(2)}),
       false},
      {"chunk size that wraps", Riff({Anih(2, 2, 5, 1), Cat({Tag("junk"), Le32(0xFFFFFFF8)}), Fram(2)}), false},
      {"not ACON", Cat({Tag("RIFF"), Le32(4), Tag("WAVE")}), false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCursorImage img;
    EXPECT_EQ(Read(c.file, img), c.ok);
  }
  // Rate and seq work together here, with rate placed first. The steps show frames 1, 0, 1, and a
  // rate of 0 is raised to 1 jiffy.
  TCursorImage img;
  ASSERT_TRUE(Read(Riff({Anih(2, 3, 0, 3), Chunk("rate", Words({0, 4, 0})), Chunk("seq ", Words({1, 0, 1})), Fram(2)}),
                   img));
  ASSERT_EQ(img.steps.size(), 3u);
  EXPECT_EQ(img.steps[0].frame, 1u);
  EXPECT_EQ(img.steps[0].jiffies, 1u);
  EXPECT_EQ(img.steps[1].jiffies, 4u);
}

TEST(CursorFile, HostileStaticCursorsAreRefused) {
  // One 4 x 4 entry: directory at 6, entry size at 14, offset at 18, bitmap header at 22.
  const TBytes cur = Cur({Solid(4, 0xFF112233)});
  const TBytes cur8 = Cur({Solid(4, 0xFF112233)}, TCurEncoding::Bmp8);
  const TBytes png = Cur({Solid(4, 0xFF112233)}, TCurEncoding::Png);
  // The 6-byte header and one 16-byte directory entry come first; in the PNG file the same offset
  // is where the PNG signature starts.
  const size_t bmp = 22;
  TBytes badPng = png;
  badPng[bmp + 45] ^= 0x55;  // inside the compressed data: its CRC no longer matches
  struct TCase {
    const char* name;
    TBytes file;
  };
  // Each case breaks one field of a good file. The bitmap height counts colour and mask rows, so 4
  // rows are stored as 8 and an odd 7 cannot be halved. Sixty directory entries would need 6 + 60
  // * 16 = 966 bytes. The offset 0xFFFFFFF0 plus an entry size of 16 or more wraps to a small
  // number in 32 bits.
  const std::vector<TCase> cases = {
      {"reserved not 0", Patch16(cur, 0, 1)},
      {"unknown type", Patch16(cur, 2, 3)},
      {"no entries", Patch16(cur, 4, 0)},
      {"directory past the end", Patch16(cur, 4, 60)},
      {"offset that wraps", Patch32(cur, 18, 0xFFFFFFF0)},
      {"size past the end", Patch32(cur, 14, 0x7FFFFFFF)},
      {"header size under 40", Patch32(cur, bmp, 12)},
      {"header size past the entry", Patch32(cur, bmp, 4000)},
      {"width 0", Patch32(cur, bmp + 4, 0)},
      {"width over 256", Patch32(cur, bmp + 4, 300)},
      {"height 0", Patch32(cur, bmp + 8, 0)},
      {"odd height", Patch32(cur, bmp + 8, 7)},
      {"negative height", Patch32(cur, bmp + 8, uint32_t(-8))},
      {"height past the data", Patch32(cur, bmp + 8, 64)},
      {"two planes", Patch16(cur, bmp + 12, 2)},
      {"bit count 7", Patch16(cur, bmp + 14, 7)},
      {"compressed", Patch32(cur, bmp + 16, 1)},
      {"palette larger than 8 bits allow", Patch32(cur8, bmp + 32, 300)},
      {"PNG with a broken CRC", badPng},
      {"neither cursor nor RIFF", {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  TCursorImage img;
  // The unpatched files must read first; otherwise the refusals below would prove nothing about
  // the patches.
  ASSERT_TRUE(Read(cur, img));
  ASSERT_TRUE(Read(cur8, img));
  ASSERT_TRUE(Read(png, img));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Read(c.file, img));
  }
  // The file is good, so it is the requested size of 300 that is refused. Leaving out the last
  // argument also covers a call that wants no reason.
  EXPECT_FALSE(ReadCursorFile(cur, 300, 300, TAlphaForm::Straight, img));
}

}  // namespace
}  // namespace lvx
