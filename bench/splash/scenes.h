#pragma once
// The demo scenes of the splash benchmarks, built from the data the demos'
// generator draws at build time (LVX_DEMO_ROOT), with the settings of each demo
// program and a state from the middle of its start-up.
//
// Threads: the benchmark's main thread.

#include <cstdlib>
#include <memory>
#include <string>

#include "demos/full/lvx_demo_full.h"
#include "demos/magic/lvx_demo_magic.h"
#include "platform/graphics/graphics.h"
#include "platform/window/headless.h"
#include "platform/window/window.h"
#include "ripple/custom_events.h"
#include "splash/lumivex.h"

namespace lvx::bench {

inline std::string DataPath(const std::string& program, const std::string& file) {
  return std::string(LVX_DEMO_ROOT) + "/" + program + "/img/" + file;
}

// A splash composed on the benchmark's thread: its window is made here, so the
// push reaches the headless display as it does from a splash thread.
class TBenchSplash : public TLumivex {
 public:
  static TBenchSplash* FromPicture(const std::string& file) {
    auto* s = new TBenchSplash();
    try {
      TFileStream f(file, TFileMode::fmOpenRead);
      s->CreateBackgroundFrom(f);
      s->InitCommon();
    } catch (...) {
      s->Free();
      throw;
    }
    return s;
  }
  static TBenchSplash* FromFull(const std::string& file) {
    auto* s = new TBenchSplash();
    try {
      s->InitCommon();
      s->LoadFullFromFile(file);
    } catch (...) {
      s->Free();
      throw;
    }
    return s;
  }

  void OpenWindow() {
    FHandle.store(CreateSplashWindow());
    ShowAtFullOpacity();
  }

  // Only the push of a frame of the scene's size to the window, as ComposeFrame
  // ends.
  void PushOnly(TGPBitmap& frame) { PushFrame(255, frame); }

  // One frame as the timer tick makes it, 15 ms of section time later; the
  // section clock starts again after a section's time, so the bar keeps filling
  // and the newest icon keeps running its entry.
  void Frame(int32_t sectionTime) {
    ComposeFrame();
    if (FTickCountAll.fetch_add(15) + 15 >= sectionTime) FTickCountAll.store(0);
  }

 private:
  void ShowAtFullOpacity() {
    // The shown splash, after its fade-in.
    SetFadeSpeed(255);
    TimerTick();
    FTickCountAll.store(0);
  }
};

struct TFreeSplash {
  void operator()(TBenchSplash* s) const { s->Free(); }
};
using TSplashPtr = std::unique_ptr<TBenchSplash, TFreeSplash>;

enum class TScene { Full, Tarvo, Pool, Marlo, Magic };

struct TSceneState {
  TSplashPtr Splash;
  std::unique_ptr<TSplashCustomEvent> Pool;  // the pool's water and status line
  int32_t SectionTime = 2000;
};

// With openWindow the splash's window is made on the calling thread, for
// composing there; otherwise the splash is left for StartSplash.
inline TSceneState MakeScene(TScene scene, bool openWindow) {
  TSceneState st;
  switch (scene) {
    case TScene::Full: {
      st.Splash.reset(TBenchSplash::FromPicture(DataPath("LVXDemoFull", "Splash.png")));
      TBenchSplash* s = st.Splash.get();
      // The program's own splash, in the middle of its second section.
      const int32_t status = LVXDemoFull::SetUpSplash(s, DataPath("LVXDemoFull", ""));
      s->TextData()->Items(status)->SetText(u"Загрузка параметров...");
      s->SetProgressIconCurrentItem(0);
      s->IncCurrentSection();
      s->IncCurrentItemIcon();
      st.SectionTime = 3000;
      s->SetLoadingSectionTime(st.SectionTime);
      break;
    }
    case TScene::Tarvo: {
      st.Splash.reset(TBenchSplash::FromFull(DataPath("LVXDemoTarvo", "FullData.dat")));
      TBenchSplash* s = st.Splash.get();
      s->SetProgressIconCurrentItem(0);
      s->IncCurrentSection();
      s->IncCurrentItemIcon();
      s->SetLoadingSectionTime(st.SectionTime);
      break;
    }
    case TScene::Pool: {
      st.Splash.reset(TBenchSplash::FromFull(DataPath("LVXDemoPool", "FullData.dat")));
      TBenchSplash* s = st.Splash.get();
      st.Pool = std::make_unique<TSplashCustomEvent>(DataPath("LVXDemoPool", "Splashbg.png"));
      st.Pool->SeedRandom(1);
      st.Pool->HookEvents(s, false);
      s->SetProgressBarCurrentSection(1);
      st.SectionTime = 5000;
      s->SetLoadingSectionTime(st.SectionTime);
      break;
    }
    case TScene::Marlo: {
      st.Splash.reset(TBenchSplash::FromPicture(DataPath("LVXDemoMarlo", "Splash.png")));
      st.Splash->AnimationsAddFromFile(DataPath("LVXDemoMarlo", "Animation.dat"));
      break;
    }
    case TScene::Magic: {
      st.Splash.reset(TBenchSplash::FromPicture(DataPath("LVXDemoMagic", "Splash.png")));
      TBenchSplash* s = st.Splash.get();
      LVXDemoMagic::SetUpSplash(s, DataPath("LVXDemoMagic", ""));
      s->SetProgressIconCurrentItem(0);
      s->IncCurrentItemIcon();
      s->SetLoadingSectionTime(st.SectionTime);
      break;
    }
  }
  if (openWindow) st.Splash->OpenWindow();
  return st;
}

// The headless display and the graphics layer, for the whole program.
struct TDisplay {
  TDisplay() {
    setenv("LVX_DISPLAY", "headless", 1);
    SelectDisplay(TDisplayKind::Headless);
  }
  TGraphicsStartup Graphics;
};

}  // namespace lvx::bench
