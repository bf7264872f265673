/*
 * Checks the list of images and the icon set format it is saved in: a tag followed by entries of a
 * length and PNG bytes up to the end of the stream. ThreePictures supplies a list whose images
 * differ in size and colour, IconSetOfThree turns it into bytes, and the tests load those bytes
 * whole, cut or altered. ExpectThreePicturesFrom then confirms content and order from a given
 * index, which is needed because loading appends. Two kinds of bad input are kept apart: a wrong
 * tag shows a message box and returns, while a broken entry raises EReadError.
 */
#include "lists/images_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/errors.h"
#include "tests/lists/lists_test_support.h"

using namespace lvx;
using namespace lvx::test;

namespace {

// The top byte is alpha, here fully opaque, followed by red, green and blue.
constexpr TARGB kRed = 0xFFFF0000u;
constexpr TARGB kGreen = 0xFF00FF00u;
constexpr TARGB kBlue = 0xFF0000FFu;

// Three pictures told apart by size and colour.
std::unique_ptr<TImagesList> ThreePictures() {
  auto list = TImagesList::Create();
  list->Add(MakePicture(3, 2, kRed));
  list->Add(MakePicture(4, 5, kGreen));
  list->Add(MakePicture(1, 7, kBlue));
  return list;
}

// The expected values repeat those in ThreePictures, so the two must be changed together. The
// parameter first is the index where the group of three begins; the caller makes sure the list
// reaches that far, since Images raises an error beyond the end.
void ExpectThreePicturesFrom(TImagesList& list, int32_t first) {
  const struct {
    uint32_t w, h;
    TARGB color;
  } expected[] = {{3, 2, kRed}, {4, 5, kGreen}, {1, 7, kBlue}};
  for (int32_t i = 0; i < 3; ++i) {
    TGPImage* image = list.Images(first + i);
    EXPECT_EQ(image->GetWidth(), expected[i].w) << "image " << first + i;
    EXPECT_EQ(image->GetHeight(), expected[i].h) << "image " << first + i;
    EXPECT_EQ(PixelOf(*image, 0, 0), expected[i].color) << "image " << first + i;
  }
}

std::vector<uint8_t> IconSetOfThree() {
  TMemoryStream stream;
  ThreePictures()->SaveToStream(stream);
  return stream.Bytes();
}

}  // namespace

TEST(IconSet, ThreePicturesRoundTripInOrder) {
  std::vector<uint8_t> bytes = IconSetOfThree();

  // The layout: the tag, then three entries of a length and PNG bytes, to the end.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "LVXIcons");
  size_t offset = 8;
  for (int entry = 0; entry < 3; ++entry) {
    int64_t length = ReadI64At(bytes, offset);
    // A PNG signature alone takes 8 bytes, so a real picture must be longer.
    ASSERT_GT(length, 8);
    // The data begins at offset + 8, and the second byte of a PNG signature is the letter P.
    EXPECT_EQ(bytes[offset + 9], 'P') << "entry " << entry << " holds PNG";
    offset += 8 + static_cast<size_t>(length);
  }
  // The entries must end exactly where the stream does: the format has neither an entry count nor
  // a trailer.
  EXPECT_EQ(offset, bytes.size());

  auto stream = StreamOf(bytes);
  auto list = TImagesList::CreateFrom(*stream);
  ASSERT_EQ(list->Count(), 3);
  ExpectThreePicturesFrom(*list, 0);
}

// The second load appends three more images, so the same group is expected at 0 and again at 3.
// The file existed before with other content, and a save that left some of it behind would break
// the loads.
TEST(IconSet, LoadingTheSameFileTwiceDoublesAndSavingReplaces) {
  TTempDir dir;
  const std::string file = dir.File("Icons.dat");
  { std::ofstream(file) << "an older file"; }
  ThreePictures()->SaveToFile(file);

  auto list = TImagesList::Create();
  list->LoadFromFile(file);
  list->LoadFromFile(file);
  ASSERT_EQ(list->Count(), 6);
  ExpectThreePicturesFrom(*list, 0);
  ExpectThreePicturesFrom(*list, 3);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Icons.dat"}) << "no temporary file is left behind";
}

// An empty list has a valid stream form, the tag alone, which loads again without a message box.
// Saving it to a file does nothing: a new file is not created, and an existing one keeps its
// content.
TEST(IconSet, EmptyListWritesTheTagAloneAndNoFile) {
  auto list = TImagesList::Create();
  TMemoryStream stream;
  list->SaveToStream(stream);
  EXPECT_EQ(stream.Bytes(), std::vector<uint8_t>({'L', 'V', 'X', 'I', 'c', 'o', 'n', 's'}));

  TMessageBoxCapture boxes;
  // Writing left the position after the tag; without the rewind the load would find no bytes and
  // report a wrong format.
  stream.SetPosition(0);
  list->LoadFromStream(stream);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_TRUE(boxes.Requests().empty());

  TTempDir dir;
  list->SaveToFile(dir.File("new.dat"));
  EXPECT_TRUE(dir.Entries().empty());
  const std::string existing = dir.File("old.dat");
  { std::ofstream(existing) << "keep"; }
  list->SaveToFile(existing);
  std::ifstream in(existing);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
}

TEST(IconSet, SaveToAFileHeldByAnotherStreamFailsAndLeavesIt) {
  TTempDir dir;
  const std::string file = dir.File("Icons.dat");
  { std::ofstream(file) << "held"; }
  {
    // The holder keeps the file open only within this block, so the size and the directory are
    // checked after it has been closed.
    TFileStream holder(file, TFileMode::fmOpenRead);
    EXPECT_THROW(ThreePictures()->SaveToFile(file), EFCreateError);
  }
  EXPECT_EQ(std::filesystem::file_size(file), 4u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"Icons.dat"});
}

// An image that cannot be encoded is written as an entry of length 0 instead of being left out.
// The images after it therefore keep their indexes, and on loading it comes back with width 0 and
// a status other than Ok.
TEST(IconSet, AFailedEncodeReadsBackAsAFailedImageAtItsPlace) {
  auto list = TImagesList::Create();
  list->Add(MakePicture(2, 2, kRed));
  TMemoryStream nothing;
  list->Add(DecodeImage(nothing));  // an image without a picture cannot be encoded
  list->Add(MakePicture(3, 3, kBlue));
  TMemoryStream stream;
  list->SaveToStream(stream);
  std::vector<uint8_t> bytes = stream.Bytes();
  // Start of the second entry: 8 bytes of tag, 8 bytes of length, then the first picture's data.
  const size_t second = 8 + 8 + static_cast<size_t>(ReadI64At(bytes, 8));
  EXPECT_EQ(ReadI64At(bytes, second), 0);

  stream.SetPosition(0);
  auto copy = TImagesList::CreateFrom(stream);
  ASSERT_EQ(copy->Count(), 3);
  EXPECT_EQ(copy->Images(1)->GetWidth(), 0u);
  EXPECT_NE(copy->Images(1)->GetLastStatus(), TStatus::Ok);
  EXPECT_EQ(copy->Images(2)->GetWidth(), 3u);
}

// A wrong tag in any case, or fewer bytes than a tag: the box, no exception, no change.
TEST(IconSet, WrongTagShowsTheBoxAndChangesNothing) {
  const std::vector<uint8_t> good = IconSetOfThree();
  const std::vector<uint8_t> entries(good.begin() + 8, good.end());
  const std::string tags[] = {"lvxicons", "LVXICONS", "LvxIcons", "LVXIconz", "LVXIcon", "LVX", ""};
  for (const std::string& tag : tags) {
    std::vector<uint8_t> bytes;
    Append(bytes, tag);
    // Wrong tags of full length are followed by valid entries, so the tag alone must stop the
    // load. The shorter ones leave the stream with less than a tag.
    if (tag.size() == 8) bytes.insert(bytes.end(), entries.begin(), entries.end());
    auto list = TImagesList::Create();
    list->Add(MakePicture(1, 1, kRed));
    TMessageBoxCapture boxes;
    auto stream = StreamOf(bytes);
    EXPECT_NO_THROW(list->LoadFromStream(*stream)) << tag;
    EXPECT_EQ(list->Count(), 1) << tag;
    ASSERT_EQ(boxes.Requests().size(), 1u) << tag;
    EXPECT_EQ(boxes.Requests()[0].Text, u"Unknown format.\r\nStream: Icons");
    EXPECT_EQ(boxes.Requests()[0].Caption, u"Error");
    EXPECT_EQ(boxes.Requests()[0].Flags, MB_OK | MB_ICONWARNING);
  }
}

// Broken streams: EReadError before anything is allocated for the broken entry,
// the images before it kept.
TEST(IconSet, BrokenEntriesRaiseAndKeepWhatWasReadBefore) {
  const std::vector<uint8_t> good = IconSetOfThree();
  // 16 is the tag plus the first length field, so this is the offset just past the first picture.
  const size_t firstEnd = 16 + static_cast<size_t>(ReadI64At(good, 8));
  const std::vector<uint8_t> head(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(firstEnd));

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // 20 bytes into the second entry means its length is complete but only 12 bytes of its data are
  // there. The next case stops 5 bytes into the length itself.
  cases.push_back({"cut inside the second entry", std::vector<uint8_t>(good.begin(), good.begin() + firstEnd + 20)});
  cases.push_back({"cut inside a length", std::vector<uint8_t>(good.begin(), good.begin() + firstEnd + 5)});
  // The length 100 is an ordinary number, but only 50 bytes follow it. It shows that a length is
  // compared with what remains in the stream and not just with a fixed limit.
  for (int64_t hostile : {int64_t{1} << 62, int64_t{-1}, INT64_MIN, int64_t{100}}) {
    std::vector<uint8_t> bytes = head;
    AppendI64(bytes, hostile);
    bytes.resize(bytes.size() + 50, 0);
    cases.push_back({"hostile length", bytes});
  }
  for (const Case& c : cases) {
    auto list = TImagesList::Create();
    auto stream = StreamOf(c.bytes);
    try {
      list->LoadFromStream(*stream);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error") << c.name;
    }
    // The picture of width 3 came before the break and stays in the list, so a caller that catches
    // the error has a partly loaded list.
    ASSERT_EQ(list->Count(), 1) << c.name;
    EXPECT_EQ(list->Images(0)->GetWidth(), 3u) << c.name;
  }
}

TEST(IconSet, ZeroLengthEntryIsAFailedImageAndReadingGoesOn) {
  const std::vector<uint8_t> good = IconSetOfThree();
  std::vector<uint8_t> bytes(good.begin(), good.begin() + 8);
  // The empty entry goes in front of the three good ones, which moves them to indexes 1 to 3. A
  // loader that took length 0 as the end of the set would return too few images.
  AppendI64(bytes, 0);
  bytes.insert(bytes.end(), good.begin() + 8, good.end());
  auto stream = StreamOf(bytes);
  auto list = TImagesList::CreateFrom(*stream);
  ASSERT_EQ(list->Count(), 4);
  EXPECT_EQ(list->Images(0)->GetWidth(), 0u);
  ExpectThreePicturesFrom(*list, 1);
}

TEST(ImagesList, IndexOutOfRangeRaisesTheListError) {
  auto list = ThreePictures();
  // Index 3 equals the count and is the first one past the end. The message carries the index that
  // was asked for, negative ones included.
  for (int32_t index : {3, -1, 1000}) {
    try {
      list->Images(index);
      ADD_FAILURE() << index;
    } catch (const EListError& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
  EXPECT_THROW(list->Delete(3), EListError);
  EXPECT_EQ(list->Count(), 3);
  // Deleting moves the later images down by one, so the picture of width 4 is now at index 0.
  list->Delete(0);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Images(0)->GetWidth(), 4u);
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
}

TEST(ImagesList, MissingFileRaisesFileNotFound) {
  TTempDir dir;
  const std::string file = dir.File("none.dat");
  auto list = TImagesList::Create();
  try {
    list->LoadFromFile(file);
    ADD_FAILURE();
  } catch (const EFileNotFound& e) {
    EXPECT_EQ(std::string(e.what()), "File " + file + " not found");
  }
  EXPECT_THROW(TImagesList::CreateFrom(file), EFileNotFound);
  // Adding a single picture file treats a missing file differently from loading an icon set:
  // nothing is raised, a failed image is appended, and its index is returned.
  EXPECT_EQ(list->AddFromFile(file), 0) << "a missing file is appended as a failed image";
  EXPECT_EQ(list->Images(0)->GetWidth(), 0u);
}

// The resource holds the same three pictures as ThreePictures, in the same order. A resource name
// that does not exist raises EResNotFound.
TEST(ImagesList, ResourcesReadAsIconSets) {
  auto list = TImagesList::CreateFrom("ICONS", RT_RCDATA);
  ASSERT_EQ(list->Count(), 3);
  ExpectThreePicturesFrom(*list, 0);
  EXPECT_THROW(TImagesList::CreateFrom("NO_SUCH_RESOURCE", RT_RCDATA), EResNotFound);
}
