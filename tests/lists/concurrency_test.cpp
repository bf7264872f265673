// Two threads on one list at once, as the host and the splash use them. These
// tests prove little on their own; their verdict comes from ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lists/animation_frames.h"
#include "lists/images_list.h"
#include "lists/text_items.h"
#include "tests/lists/lists_test_support.h"

using namespace lvx;
using namespace lvx::test;

namespace {

// A text of n copies of one letter, long enough to live on the heap.
std::u16string Line(int n) {
  // Lengths run from 40 to 99 and letters from a to z. For n = 27 the result is 67 times the
  // letter b.
  return std::u16string(static_cast<size_t>(40 + n % 60), static_cast<char16_t>(u'a' + n % 26));
}

// An empty text passes because the reader may meet an item between AddNewItem and SetText. That
// test also has to come first, since text[0] is compared with the rest. A mixture of two writes
// would show as a second letter.
bool IsLine(const std::u16string& text) {
  return text.empty() || (text.size() >= 40 && text.find_first_not_of(text[0]) == std::u16string::npos);
}

}  // namespace

TEST(ListsConcurrency, HostChangesTextsWhileTheSplashReadsThem) {
  TTextItemList list;
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int i = 0; i < 3000; ++i) {
      // The index stays valid between the two calls because this thread is the only one that adds
      // or removes items.
      auto item = list.Items(list.AddNewItem());
      item->SetText(Line(i));
      item->SetVisible(i % 2 == 0);
      // Item 0 survives DeleteItem(1), so its text is rewritten over and over while the reader
      // looks at it.
      if (auto first = list.Items(0)) first->SetText(Line(i + 7));
      if (list.Count() > 4) list.DeleteItem(1);
      if (i % 500 == 499) list.Clear();
    }
    done = true;
  });
  // Failures are counted rather than asserted, so the host thread is always joined.
  int frames = 0, torn = 0;
  // The lower limit of ten passes holds even if the host finishes before the reader has started.
  while (!done || frames < 10) {
    for (const TTextItemValues& values : list.Snapshot()) {
      if (!IsLine(values.Text) || values.FontName != u"Verdana") ++torn;
    }
    // The count is read once and may be out of date by the time an item is fetched, so an empty
    // result from Items is expected here and skipped.
    for (int32_t i = 0, n = list.Count(); i < n; ++i) {
      if (auto item = list.Items(i); item && !IsLine(item->Text())) ++torn;
    }
    ++frames;
  }
  host.join();
  EXPECT_EQ(torn, 0);
}

TEST(ListsConcurrency, LoadingIntoAnImageListWhileAnotherThreadReadsImages) {
  TMemoryStream iconSet;
  {
    auto three = TImagesList::Create();
    for (int32_t w : {3, 4, 1}) three->Add(MakePicture(w, 2, 0xFF336699u));
    three->SaveToStream(iconSet);
  }
  auto list = TImagesList::Create();
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int i = 0; i < 40; ++i) {
      // Loading leaves the position at the end, so the stream is rewound before each load. Only
      // this thread uses the stream once it has started.
      iconSet.SetPosition(0);
      list->LoadFromStream(iconSet);
      if (i % 10 == 9) list->Delete(0);
    }
    done = true;
  });
  int wrong = 0;
  while (!done) {
    // The lock covers the count, the fetch and the width together. Without it Delete(0) could
    // remove an image between the fetch and the read.
    auto lock = list->LockList();
    for (int32_t i = 0, n = list->Count(); i < n; ++i) {
      uint32_t width = list->Images(i)->GetWidth();
      if (width != 3 && width != 4 && width != 1) ++wrong;
    }
  }
  host.join();
  EXPECT_EQ(wrong, 0);
  // Forty loads add three images each, and the rounds 9, 19, 29 and 39 each delete one: 120 - 4 =
  // 116.
  EXPECT_EQ(list->Count(), 40 * 3 - 4);
}

TEST(ListsConcurrency, HostChangesAnAnimationWhileTheSplashPlaysIt) {
  auto animation = TAnimationFrames::Create();
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int i = 0; i < 2000; ++i) {
      animation->Add(MakePicture(1 + i % 3, 1, 0xFF000000u));
      // The index runs from -2 to 4 and the image delay from -1 to 2, so the reader also meets
      // indexes that name no frame and delays below the smallest effective one.
      animation->SetNumCurrentLoadingImage(i % 7 - 2);
      animation->SetDelayBetweenImages(i % 4 - 1);
      animation->SetDelayBetweenPassage(i % 3);
      animation->SetPositionLeft(i);
      if (i % 50 == 49) animation->Clear();
    }
    done = true;
  });
  int wrong = 0;
  while (!done) {
    // The lock order matches Play in the animation tests. The list lock keeps the frame alive
    // while its width is read, even when the host is about to call Clear.
    auto animationLock = animation->LockAnimation();
    auto listLock = animation->LockList();
    TGPImage* frame = animation->CurrentFrame();
    if (frame && frame->GetWidth() > 3) ++wrong;
    animation->CalculateDelay();
  }
  host.join();
  EXPECT_EQ(wrong, 0);
}
