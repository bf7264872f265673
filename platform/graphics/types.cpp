#include "platform/graphics/types.h"

#include <mutex>

namespace lvx {

void ReleaseSharedGraphicsCaches();  // drawing.cpp

TColorMatrix TColorMatrix::Identity() {
  TColorMatrix m{};
  for (int i = 0; i < 5; ++i) m.m[i][i] = 1.0f;
  return m;
}

namespace {
std::mutex gStartupMutex;
int gStartupCount = 0;
}  // namespace

TGraphicsStartup::TGraphicsStartup() {
  std::lock_guard lock(gStartupMutex);
  ++gStartupCount;
}

TGraphicsStartup::~TGraphicsStartup() {
  std::lock_guard lock(gStartupMutex);
  if (--gStartupCount == 0) ReleaseSharedGraphicsCaches();
}

bool TGraphicsStartup::IsStarted() {
  std::lock_guard lock(gStartupMutex);
  return gStartupCount > 0;
}

}  // namespace lvx
