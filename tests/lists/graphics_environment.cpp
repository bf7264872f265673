// The graphics layer is started once for the whole test program.
#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/graphics.h"

namespace {

class TGraphicsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { FStartup = std::make_unique<lvx::TGraphicsStartup>(); }
  void TearDown() override { FStartup.reset(); }

 private:
  std::unique_ptr<lvx::TGraphicsStartup> FStartup;
};

[[maybe_unused]] ::testing::Environment* const gGraphics =
    ::testing::AddGlobalTestEnvironment(new TGraphicsEnvironment);

}  // namespace
