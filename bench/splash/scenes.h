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
#include "platform/window/window_p.h"
#include "ripple/custom_events.h"
#include "splash/lumivex.h"
#include "splash/splash_internal_p.h"

namespace lvx::bench {

inline std::string DataPath(const std::string& program, const std::string& file) {
  return std::string(LVX_DEMO_ROOT) + "/" + program + "/img/" + file;
}

// A splash composed on the benchmark's thread: its window is made here, so the
// push reaches the headless display as it does from a splash thread.
struct TFreeSplash {
  void operator()(TLumivex* s) const { s->Free(); }
};
using TSplashPtr = std::unique_ptr<TLumivex, TFreeSplash>;

inline void OpenWindow(TLumivex& s) {
  TSplashInternals::OpenWindow(s);
  // The shown splash, after its fade-in.
  s.SetFadeSpeed(255);
  TSplashInternals::Tick(s);
  TSplashInternals::SetSectionTime(s, 0);
}

// Only the push of a frame of the scene's size to the window, as a composition
// ends.
inline void PushOnly(TLumivex& s, TGPBitmap& frame) { TSplashInternals::PushFrame(s, 255, frame); }

// One frame as the timer tick makes it, 15 ms of section time later; the
// section clock starts again after a section's time, so the bar keeps filling
// and the newest icon keeps running its entry.
inline void Frame(TLumivex& s, int32_t sectionTime) {
  TSplashInternals::ComposeFrame(s);
  if (TSplashInternals::AddSectionTime(s, 15) + 15 >= sectionTime) TSplashInternals::SetSectionTime(s, 0);
}

enum class TScene { Full, Tarvo, Pool, Marlo, Magic };

struct TSceneState {
  TSplashPtr Splash;
  std::unique_ptr<TSplashCustomEvent> Pool;  // the pool's water and status line
  int32_t SectionTime = 2000;

  TSceneState() = default;
  TSceneState(TSceneState&&) = default;
  TSceneState& operator=(TSceneState&&) = delete;
  // The pool serves its splash only while it is the program's splash, as
  // LVXDemoPool makes it; it stops serving it here.
  ~TSceneState() {
    TLumivex* served = Splash.get();
    if (Pool && served) GlobalSplash.compare_exchange_strong(served, nullptr);
  }
};

// With openWindow the splash's window is made on the calling thread, for
// composing there; otherwise the splash is left for StartSplash.
inline TSceneState MakeScene(TScene scene, bool openWindow) {
  TSceneState st;
  switch (scene) {
    case TScene::Full: {
      st.Splash.reset(TLumivex::CreateFrom(DataPath("LVXDemoFull", "Splash.png")));
      TLumivex* s = st.Splash.get();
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
      st.Splash.reset(TLumivex::CreateFullFrom(DataPath("LVXDemoTarvo", "FullData.dat"), false));
      TLumivex* s = st.Splash.get();
      s->SetProgressIconCurrentItem(0);
      s->IncCurrentSection();
      s->IncCurrentItemIcon();
      s->SetLoadingSectionTime(st.SectionTime);
      break;
    }
    case TScene::Pool: {
      st.Splash.reset(TLumivex::CreateFullFrom(DataPath("LVXDemoPool", "FullData.dat"), false));
      TLumivex* s = st.Splash.get();
      st.Pool = std::make_unique<TSplashCustomEvent>(DataPath("LVXDemoPool", "Splashbg.png"));
      st.Pool->SeedRandom(1);
      st.Pool->HookEvents(s, false);
      GlobalSplash.store(s);
      s->SetProgressBarCurrentSection(1);
      st.SectionTime = 5000;
      s->SetLoadingSectionTime(st.SectionTime);
      break;
    }
    case TScene::Marlo: {
      st.Splash.reset(TLumivex::CreateFrom(DataPath("LVXDemoMarlo", "Splash.png")));
      st.Splash->AnimationsAddFromFile(DataPath("LVXDemoMarlo", "Animation.dat"));
      break;
    }
    case TScene::Magic: {
      st.Splash.reset(TLumivex::CreateFrom(DataPath("LVXDemoMagic", "Splash.png")));
      TLumivex* s = st.Splash.get();
      LVXDemoMagic::SetUpSplash(s, DataPath("LVXDemoMagic", ""));
      s->SetProgressIconCurrentItem(0);
      s->IncCurrentItemIcon();
      s->SetLoadingSectionTime(st.SectionTime);
      break;
    }
  }
  if (openWindow) OpenWindow(*st.Splash);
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
