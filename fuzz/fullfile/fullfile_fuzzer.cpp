// Feeds arbitrary bytes to the full splash file reader. Whatever it accepts
// must save again and load again: a splash the reader built is always one the
// writer can store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/core/core.h"
#include "platform/graphics/graphics.h"
#include "platform/window/window_p.h"
#include "splash/lumivex.h"

namespace {

struct TSetup {
  TSetup() {
    setenv("LVX_DISPLAY", "headless", 1);
    lvx::SelectDisplay(lvx::TDisplayKind::Headless);
    lvx::SetMessageBoxHandler([](const lvx::TMessageBoxRequest&) { return lvx::IDOK; });
  }
  lvx::TGraphicsStartup Graphics;
};

// A splash built here is never started, so it is disposed of with Free().
struct TFreeSplash {
  void operator()(lvx::TLumivex* s) const { s->Free(); }
};
using TSplashPtr = std::unique_ptr<lvx::TLumivex, TFreeSplash>;

TSplashPtr Load(lvx::TMemoryStream& input) {
  input.SetPosition(0);
  return TSplashPtr(lvx::TLumivex::CreateFullFrom(input, false));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSetup setup;
  lvx::TMemoryStream input;
  input.WriteBuffer(data, static_cast<int64_t>(size));
  TSplashPtr splash;
  try {
    splash = Load(input);
  } catch (const lvx::EUnknownFormat&) {
    return 0;
  } catch (const lvx::EBrokenFile&) {
    return 0;
  } catch (const lvx::EReadError&) {
    return 0;
  } catch (const lvx::EDecodeBudget&) {
    return 0;
  }
  lvx::TMemoryStream again;
  splash->SaveToStream(again);
  // Any exception here escapes and the fuzzer reports it.
  Load(again);
  return 0;
}
