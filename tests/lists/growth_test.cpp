// Many small loads into one list must cost time linear in the images held.
// Timing is not measured: every allocation of the program is counted instead,
// since a list that grows by exactly what each load adds reallocates (and
// moves) all of its images on every load, which shows as quadratic bytes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "lists/lists.h"
#include "platform/core/core.h"
#include "platform/graphics/graphics.h"

namespace {
std::atomic<uint64_t> gAllocated{0};
}  // namespace

// GCC sees free() called on what the replaced operator new returned and,
// inlining both, takes them for a mismatched pair; they are a matched pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  gAllocated.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace lvx {
namespace {

// Bytes allocated while `loads` one-entry icon sets are read into one list.
uint64_t BytesForLoads(int loads) {
  // "LVXIcons" and one empty entry: the cheapest image there is to append.
  TMemoryStream one;
  one.WriteBuffer("LVXIcons", 8);
  one.WriteLE<int64_t>(0);
  auto list = TImagesList::Create();
  const uint64_t before = gAllocated.load();
  for (int i = 0; i < loads; ++i) {
    one.SetPosition(0);
    list->LoadFromStream(one);
  }
  const uint64_t used = gAllocated.load() - before;
  EXPECT_EQ(list->Count(), loads);
  return used;
}

TEST(ListGrowthTest, RepeatedLoadsIntoOneListCostLinearBytes) {
  TGraphicsStartup graphics;
  const uint64_t small = BytesForLoads(4000), large = BytesForLoads(16000);
  // Linear: 4 times the loads cost about 4 times the bytes; growing by exactly
  // what each load adds costs about 16 times.
  EXPECT_LT(double(large) / double(small), 8.0) << small << " bytes for 4000 loads, " << large << " for 16000";
}

}  // namespace
}  // namespace lvx
