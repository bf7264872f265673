// Writes the test fixtures of tests/lists and the seed corpora of fuzz/lists with
// our own writers. Run from the repository root after a change of the formats:
//   build/<dir>/tests/lists/lvx_lists_make_fixtures .
// The pictures match those the tests expect (see images_list_test.cpp).

#include <cstdio>
#include <filesystem>
#include <string>

#include "lists/animation_frames.h"
#include "lists/images_list.h"
#include "tests/lists/lists_test_support.h"

using namespace lvx;
using namespace lvx::test;

namespace {

void Write(TMemoryStream& stream, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  stream.SaveToFile(path.string());
  std::printf("%s: %lld bytes\n", path.string().c_str(), static_cast<long long>(stream.Size()));
}

std::unique_ptr<TImagesList> ThreePictures() {
  auto list = TImagesList::Create();
  list->Add(MakePicture(3, 2, 0xFFFF0000u));
  list->Add(MakePicture(4, 5, 0xFF00FF00u));
  list->Add(MakePicture(1, 7, 0xFF0000FFu));
  return list;
}

std::unique_ptr<TAnimationFrames> TwoFrames() {
  auto animation = TAnimationFrames::Create();
  animation->Add(MakePicture(2, 2, 0x80FFFFFFu));
  animation->Add(MakePicture(3, 2, 0xFF202020u));
  animation->SetPositionLeft(40);
  animation->SetPositionTop(30);
  animation->SetDelayBetweenImages(3);
  animation->SetDelayBetweenPassage(5);
  return animation;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <repository root>\n", argv[0]);
    return 2;
  }
  TGraphicsStartup graphics;
  const std::filesystem::path root = argv[1];
  const std::filesystem::path fixtures = root / "tests/lists/fixtures";
  const std::filesystem::path icons = root / "fuzz/lists/corpus/icons";
  const std::filesystem::path animations = root / "fuzz/lists/corpus/animation";

  {
    TMemoryStream s;
    ThreePictures()->SaveToStream(s);
    Write(s, fixtures / "Icons.dat");
    Write(s, icons / "three.dat");
  }
  {
    TMemoryStream s;
    TImagesList::Create()->SaveToStream(s);
    Write(s, icons / "empty.dat");
  }
  {
    // An entry of length 0, as written for a picture that failed to encode.
    auto list = TImagesList::Create();
    TMemoryStream nothing;
    list->Add(DecodeImage(nothing));
    list->Add(MakePicture(1, 1, 0xFF00FF00u));
    TMemoryStream s;
    list->SaveToStream(s);
    Write(s, icons / "failed-entry.dat");
  }
  {
    TMemoryStream s;
    TwoFrames()->SaveToStream(s);
    Write(s, fixtures / "Animation.dat");
    Write(s, animations / "two-frames.dat");
  }
  {
    TMemoryStream s;
    TAnimationFrames::Create()->SaveToStream(s);
    Write(s, animations / "empty.dat");
  }
  {
    // The older layout without the "Visible" field.
    TMemoryStream full;
    TwoFrames()->SaveToStream(full);
    TMemoryStream s;
    s.WriteBuffer(full.Memory(), 32);
    s.WriteBuffer(full.Memory() + 40, full.Size() - 40);
    Write(s, animations / "no-visible-field.dat");
  }
  return 0;
}
