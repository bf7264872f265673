/*
 * Checks playback order, the stream layout and the copying of an animation, which is a list of
 * pictures with an index, a position, two delays and a visibility flag. Playback cases run an
 * animation through Play and compare the indexes drawn with a literal sequence. Stream cases start
 * from bytes that Written saved or HandMade assembled, then look at both the settings and the
 * frame count, because a failed load may change one and not the other. Frames differ in width, so
 * a width is enough to tell which picture sits at an index. Loading and Assign both append to the
 * frames already held, and several expected counts depend on that.
 */
#include "lists/animation_frames.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/errors.h"
#include "tests/lists/lists_test_support.h"

using namespace lvx;
using namespace lvx::test;

namespace {

// Frame i is (i + 1) pixels wide.
std::unique_ptr<TAnimationFrames> Animation(int32_t frames, int32_t d, int32_t p) {
  // The index is left as Create set it, so cases that need another starting frame call
  // SetNumCurrentLoadingImage on the result.
  auto animation = TAnimationFrames::Create();
  for (int32_t i = 0; i < frames; ++i) animation->Add(MakePicture(i + 1, 1, 0xFF102030u));
  animation->SetDelayBetweenImages(d);
  animation->SetDelayBetweenPassage(p);
  return animation;
}

// What the animation layer does per composed frame: draw the current frame,
// then step. -1 records a frame index that names no frame.
std::vector<int> Play(TAnimationFrames& animation, size_t frames) {
  std::vector<int> drawn;
  for (size_t i = 0; i < frames; ++i) {
    // Both locks last until the end of the loop body, so the frame pointer stays valid through
    // IndexOf and the step belongs to the same state as the draw. The animation lock comes first
    // and the list lock second; code that takes both must keep one order, or two threads can block
    // each other.
    auto animationLock = animation.LockAnimation();
    auto listLock = animation.LockList();
    TGPImage* frame = animation.CurrentFrame();
    drawn.push_back(frame ? animation.IndexOf(frame) : -1);
    animation.CalculateDelay();
  }
  return drawn;
}

std::vector<uint8_t> Written(const TAnimationFrames& animation) {
  TMemoryStream stream;
  animation.SaveToStream(stream);
  return stream.Bytes();
}

// An animation stream by hand, with or without the "Visible" field.
std::vector<uint8_t> HandMade(bool withVisibleField, uint8_t visible, const std::vector<uint8_t>& block) {
  // Layout: a 12-byte tag at 0, five 32-bit integers at 12 to 31, the optional 7-byte field name
  // at 32 with its value byte at 39, then a 64-bit block length and the block. With the field the
  // length is at 40 and the block at 48; without it they move to 32 and 40.
  std::vector<uint8_t> bytes;
  Append(bytes, "LVXAnimation");
  // In stream order these are the index, left, top, the delay between images and the delay between
  // passages. The values all differ, so a loader that swapped two fields would be noticed.
  for (int32_t v : {5, 11, 12, 13, 14}) AppendI32(bytes, v);
  if (withVisibleField) {
    Append(bytes, "Visible");
    bytes.push_back(visible);
  }
  AppendI64(bytes, static_cast<int64_t>(block.size()));
  bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

// The nested block is a complete icon set with its own tag, the same bytes a TImagesList saves by
// itself.
std::vector<uint8_t> FramesBlock(int32_t frames) {
  TMemoryStream block;
  auto list = TImagesList::Create();
  for (int32_t i = 0; i < frames; ++i) list->Add(MakePicture(i + 1, 1, 0xFF102030u));
  list->SaveToStream(block);
  return block.Bytes();
}

}  // namespace

// The sequences follow one rule: the starting frame is drawn once, after that the last frame is
// drawn P + 1 times and the other frames D times. With D=3, P=5 and two frames this gives 0 once,
// 1 six times, 0 three times, then 1 six times again. D below 1 counts as 1 and P below 0 counts
// as 0.
TEST(AnimationFrames, FrameSequences) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TAnimationFrames>()> make;
    std::vector<int> drawn;
  };
  const std::vector<Case> cases = {
      {"D=2 P=1, three frames", [] { return Animation(3, 2, 1); }, {0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0}},
      {"D=1 P=0, two frames alternate", [] { return Animation(2, 1, 0); }, {0, 1, 0, 1, 0, 1, 0, 1}},
      {"D=3 P=5, two frames",
       [] { return Animation(2, 3, 5); },
       {0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
      {"D=0 acts as 1", [] { return Animation(3, 0, 0); }, {0, 1, 2, 0, 1, 2, 0}},
      {"negative D acts as 1", [] { return Animation(3, -4, 0); }, {0, 1, 2, 0, 1, 2, 0}},
      {"negative P acts as 0", [] { return Animation(3, 2, -3); }, {0, 1, 1, 2, 0, 0, 1, 1, 2, 0}},
      {"one frame stays on frame 0", [] { return Animation(1, 1, 0); }, {0, 0, 0, 0, 0}},
      {"one frame with delays", [] { return Animation(1, 2, 3); }, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"no frames", [] { return Animation(0, 1, 0); }, {-1, -1, -1}},
      {"index past the end returns to 0 at the next step",
       [] {
         auto a = Animation(3, 2, 0);
         // Index 5 names none of the three frames, so the first draw records -1. The step then
         // goes to frame 0, which gets its full D=2 draws, unlike a starting frame.
         a->SetNumCurrentLoadingImage(5);
         return a;
       },
       {-1, 0, 0, 1, 1, 2, 0, 0, 1}},
      {"negative index returns to 0 at the next step",
       [] {
         auto a = Animation(2, 1, 0);
         a->SetNumCurrentLoadingImage(-3);
         return a;
       },
       {-1, 0, 1, 0, 1}},
      {"index set to the last frame goes on to frame 0",
       [] {
         auto a = Animation(3, 1, 2);
         // The starting frame is drawn once even when it is the last one, so P=2 has no effect on
         // the first draw. On the next pass frame 2 is drawn three times.
         a->SetNumCurrentLoadingImage(2);
         return a;
       },
       {2, 0, 1, 2, 2, 2, 0}},
      {"the first frame after Assign shows once",
       [] {
         auto source = Animation(3, 2, 1);
         // The two draws are 0 and 1, which leaves the index at 1. The copy starts out empty and
         // receives the same three frames, so index 1 names the matching picture there and the
         // expected sequence begins with 1.
         Play(*source, 2);  // source now on frame 1 with its countdown running
         auto copy = TAnimationFrames::Create();
         copy->Assign(*source);
         return copy;
       },
       {1, 2, 2, 0, 0, 1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    auto animation = c.make();
    // The length of the expected sequence also sets how many frames are played, so a longer list
    // extends the run.
    EXPECT_EQ(Play(*animation, c.drawn.size()), c.drawn) << c.name;
  }
}

TEST(AnimationFrames, RoundTripKeepsSettingsAndFramesButNotTheIndex) {
  auto animation = Animation(3, 4, 6);
  animation->SetPositionLeft(-7);
  animation->SetPositionTop(21);
  animation->SetVisible(false);
  animation->SetNumCurrentLoadingImage(2);
  std::vector<uint8_t> bytes = Written(*animation);

  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), "LVXAnimation");
  // The index is written to the stream, but the loaded copy further down starts at 0: the stored
  // value is read past and not applied.
  EXPECT_EQ(ReadI32At(bytes, 12), 2);
  EXPECT_EQ(ReadI32At(bytes, 16), -7);
  EXPECT_EQ(ReadI32At(bytes, 20), 21);
  EXPECT_EQ(ReadI32At(bytes, 24), 4);
  EXPECT_EQ(ReadI32At(bytes, 28), 6);
  EXPECT_EQ(std::string(bytes.begin() + 32, bytes.begin() + 39), "Visible");
  EXPECT_EQ(bytes[39], 0);
  // The length counts only what follows it. Tag, integers, visible field and the length itself
  // take 12 + 20 + 8 + 8 = 48 bytes, and the block runs to the end of the stream.
  EXPECT_EQ(ReadI64At(bytes, 40), static_cast<int64_t>(bytes.size()) - 48);
  EXPECT_EQ(std::string(bytes.begin() + 48, bytes.begin() + 56), "LVXIcons");

  auto stream = StreamOf(bytes);
  auto copy = TAnimationFrames::CreateFrom(*stream);
  EXPECT_EQ(copy->PositionLeft(), -7);
  EXPECT_EQ(copy->PositionTop(), 21);
  EXPECT_EQ(copy->DelayBetweenImages(), 4);
  EXPECT_EQ(copy->DelayBetweenPassage(), 6);
  EXPECT_FALSE(copy->Visible());
  EXPECT_EQ(copy->NumCurrentLoadingImage(), 0);
  ASSERT_EQ(copy->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(copy->Images(i)->GetWidth(), static_cast<uint32_t>(i + 1));

  TTempDir dir;
  animation->SaveToFile(dir.File("Animation.dat"));
  auto fromFile = TAnimationFrames::CreateFrom(dir.File("Animation.dat"));
  // CreateFrom has already read three frames, and this second load adds three more.
  fromFile->LoadFromFile(dir.File("Animation.dat"));
  EXPECT_EQ(fromFile->Count(), 6) << "loading appends";
}

// The 56 bytes are the 48 bytes up to the block plus the 8-byte tag of an empty icon set, hence
// the block length of 8. Saving to a file is different: with no frames, no file is created.
TEST(AnimationFrames, WithoutFramesWrites56BytesAndNoFile) {
  auto animation = TAnimationFrames::Create();
  std::vector<uint8_t> bytes = Written(*animation);
  ASSERT_EQ(bytes.size(), 56u);
  EXPECT_EQ(ReadI64At(bytes, 40), 8);
  EXPECT_EQ(std::string(bytes.begin() + 48, bytes.end()), "LVXIcons");
  TTempDir dir;
  animation->SaveToFile(dir.File("Animation.dat"));
  EXPECT_TRUE(dir.Entries().empty());
}

// A stream without the field leaves the flag as it was before the load, so the cases without it
// run from both starting values. Cases with the field start from the opposite of the expected
// value, so a loader that ignored the byte would fail. The other settings are checked too, since a
// wrong guess about the field would shift the reading of the block length.
TEST(AnimationFrames, OptionalVisibleField) {
  const std::vector<uint8_t> block = FramesBlock(2);
  struct Case {
    const char* name;
    bool field;
    uint8_t byte;
    bool before, after;
  };
  const Case cases[] = {
      {"no field keeps true", false, 0, true, true},          {"no field keeps false", false, 0, false, false},
      {"byte 0 reads false", true, 0, true, false},           {"byte 1 reads true", true, 1, false, true},
      {"any non-zero byte reads true", true, 7, false, true},
  };
  for (const Case& c : cases) {
    auto animation = TAnimationFrames::Create();
    animation->SetVisible(c.before);
    auto stream = StreamOf(HandMade(c.field, c.byte, block));
    animation->LoadFromStream(*stream);
    EXPECT_EQ(animation->Visible(), c.after) << c.name;
    EXPECT_EQ(animation->Count(), 2) << c.name;
    EXPECT_EQ(animation->PositionLeft(), 11) << c.name;
    EXPECT_EQ(animation->DelayBetweenPassage(), 14) << c.name;
  }
}

TEST(AnimationFrames, WrongTagShowsTheBoxAndChangesNothing) {
  const std::vector<uint8_t> good = Written(*Animation(2, 1, 0));
  const std::string tags[] = {"lvxanimation", "LVXANIMATION", "LVXAnimatioN", "LVXAnimatio", "LVX", ""};
  for (const std::string& tag : tags) {
    std::vector<uint8_t> bytes;
    Append(bytes, tag);
    // Tags of full length get the rest of a good stream, so the tag is the only thing wrong with
    // them. The shorter ones end the stream before a whole tag can be read.
    if (tag.size() == 12) bytes.insert(bytes.end(), good.begin() + 12, good.end());
    // One frame and a delay of 9 differ from the two frames and the delay of 1 in the good stream,
    // so a partial load would show.
    auto animation = Animation(1, 9, 8);
    TMessageBoxCapture boxes;
    auto stream = StreamOf(bytes);
    EXPECT_NO_THROW(animation->LoadFromStream(*stream)) << tag;
    EXPECT_EQ(animation->Count(), 1) << tag;
    EXPECT_EQ(animation->DelayBetweenImages(), 9) << tag;
    ASSERT_EQ(boxes.Requests().size(), 1u) << tag;
    EXPECT_EQ(boxes.Requests()[0].Text, u"Unknown format.\r\nStream: Animation");
    EXPECT_EQ(boxes.Requests()[0].Caption, u"Error");
    EXPECT_EQ(boxes.Requests()[0].Flags, MB_OK | MB_ICONWARNING);
  }
}

// Settings are applied only once the header and the block length have been read. A cut at 20 or 44
// bytes therefore leaves the delay at 9, while a bad block that follows a complete length leaves
// it at the stream's 13. In none of the cases is a frame added.
TEST(AnimationFrames, BrokenStreams) {
  const std::vector<uint8_t> good = HandMade(true, 1, FramesBlock(2));
  // Replaces the eight length bytes at offset 40 and keeps the rest, so the stream is well formed
  // apart from its length.
  auto withLength = [&](int64_t n) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + 40);
    AppendI64(bytes, n);
    bytes.insert(bytes.end(), good.begin() + 48, good.end());
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool settingsTaken;
  };
  const std::vector<Case> cases = {
      {"ends inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), false},
      {"ends inside the block length", std::vector<uint8_t>(good.begin(), good.begin() + 44), false},
      {"ends inside the frames block", std::vector<uint8_t>(good.begin(), good.end() - 1), true},
      {"block length 2^62", withLength(int64_t{1} << 62), true},
      {"negative block length", withLength(-8), true},
  };
  for (const Case& c : cases) {
    auto animation = Animation(1, 9, 8);
    auto stream = StreamOf(c.bytes);
    EXPECT_THROW(animation->LoadFromStream(*stream), EReadError) << c.name;
    EXPECT_EQ(animation->Count(), 1) << c.name;
    EXPECT_EQ(animation->DelayBetweenImages(), c.settingsTaken ? 13 : 9) << c.name;
  }
}

TEST(AnimationFrames, BlocksThatHoldNoFrames) {
  TMessageBoxCapture boxes;
  // A block length of 0 is accepted although the block then lacks even the icon set's tag. The
  // settings are still taken, as the delay of 13 shows.
  auto empty = StreamOf(HandMade(true, 1, {}));
  auto animation = TAnimationFrames::CreateFrom(*empty);
  EXPECT_EQ(animation->Count(), 0);
  EXPECT_EQ(animation->DelayBetweenImages(), 13);
  EXPECT_TRUE(boxes.Requests().empty()) << "an empty block is no error";

  std::vector<uint8_t> notIcons = FramesBlock(1);
  notIcons[3] = 'i';
  auto wrong = StreamOf(HandMade(true, 1, notIcons));
  animation->LoadFromStream(*wrong);
  EXPECT_EQ(animation->Count(), 0);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].Text, u"Unknown format.\r\nStream: Icons");
}

// Assign replaces the settings but appends the frames, so the target ends with its own two
// followed by three clones. The index is copied as a plain number: 1 named the picture of width 11
// in the source and names the one of width 2 in the target.
TEST(AnimationFrames, AssignAppendsClonesAndStaysIndependent) {
  auto target = Animation(2, 1, 0);
  auto source = TAnimationFrames::Create();
  for (int32_t i = 0; i < 3; ++i) source->Add(MakePicture(10 + i, 2, 0xFF00FF00u));
  source->SetPositionLeft(5);
  source->SetPositionTop(6);
  source->SetDelayBetweenImages(7);
  source->SetDelayBetweenPassage(8);
  source->SetNumCurrentLoadingImage(1);
  source->SetVisible(false);

  target->Assign(*source);
  ASSERT_EQ(target->Count(), 5);
  const uint32_t widths[] = {1, 2, 10, 11, 12};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(target->Images(i)->GetWidth(), widths[i]);
  EXPECT_EQ(target->PositionLeft(), 5);
  EXPECT_EQ(target->PositionTop(), 6);
  EXPECT_EQ(target->DelayBetweenImages(), 7);
  EXPECT_EQ(target->DelayBetweenPassage(), 8);
  EXPECT_EQ(target->NumCurrentLoadingImage(), 1);
  EXPECT_FALSE(target->Visible());
  EXPECT_EQ(PixelOf(*target->Images(2), 0, 0), 0xFF00FF00u);
  EXPECT_EQ(source->Count(), 3) << "the source is not changed";

  // The pointer is kept so that, after the source is cleared, the target can be shown to hold the
  // same object with its picture still readable.
  TGPImage* cloned = target->Images(2);
  source->Clear();
  source->SetPositionLeft(99);
  source->SetVisible(true);
  EXPECT_EQ(target->Count(), 5);
  EXPECT_EQ(target->Images(2), cloned);
  EXPECT_EQ(cloned->GetWidth(), 10u);
  EXPECT_EQ(target->PositionLeft(), 5);
  EXPECT_FALSE(target->Visible());
}

TEST(AnimationFrames, MissingFileAndResources) {
  TTempDir dir;
  const std::string file = dir.File("none.dat");
  try {
    // Reaching the line after this one means nothing was thrown, so the failure is recorded there.
    // An exception of another type leaves the test body and fails it as well.
    TAnimationFrames::CreateFrom(file);
    ADD_FAILURE();
  } catch (const EFileNotFound& e) {
    EXPECT_EQ(std::string(e.what()), "File " + file + " not found");
  }

  // The resource holds an animation stream of two frames with left 40. CreateFrom reads it in that
  // format, while LoadFromResource below expects an icon set and so leaves the two frames alone.
  auto animation = TAnimationFrames::CreateFrom("ANIMATION", RT_RCDATA);
  EXPECT_EQ(animation->Count(), 2);
  EXPECT_EQ(animation->PositionLeft(), 40);

  // The list's resource loader reads an icon set, so an animation stream is the wrong format for it.
  TMessageBoxCapture boxes;
  animation->LoadFromResource("ANIMATION", RT_RCDATA);
  EXPECT_EQ(animation->Count(), 2);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].Text, u"Unknown format.\r\nStream: Icons");
}
