/*
 * Shows a picture with one animation while the main window's creation is held up by a plain wait.
 * Run does all the set-up itself, before StartSplash, and the script never touches the splash, so
 * there are no sections, icons or texts to keep in step.
 */
#include "demos/marlo/lvx_demo_marlo.h"

namespace lvx::LVXDemoMarlo {

Tfrm_Main* frm_Main = nullptr;
std::string ImagePath;

namespace {
constexpr demos::TMainFormLayout kLayout{
    u"LVXDemo - Marlo", false, 388, 371, 380, 251, 68, demos::TLinkOpens::DblClickOnly};
}  // namespace

Tfrm_Main::Tfrm_Main(TApplication* Owner) : TDemoMainForm(Owner, kLayout) {
  OnCreate = [this](TComponent* s) { FormCreate(s); };
}

void Tfrm_Main::FormCreate(TComponent*) { demos::ScriptWait(8000); }

int Run(const demos::TDemoOptions& Options) {
  demos::TDemoSession session("LVXDemoMarlo", Options);
  const int code = session.Execute([&] {
    ImagePath = session.ProgramFolder() + "img/";
    TLumivex* s = TLumivex::CreateFrom(ImagePath + "Splash.png");
    GlobalSplash.store(s);
    // Covers the settings and the loading of the animation, and is released once the splash has
    // started.
    demos::TSplashBuildGuard guard(s);
    s->SetShowTaskbarButton(true);
    s->SetSplashFormCaption(u"Загрузка...");
    s->SetSplashFormTopMost(false);
    s->SetFadeSpeed(7);
    s->SetTimerInterval(15);
    s->AnimationsAddFromFile(ImagePath + "Animation.dat");
    s->StartSplash();
    guard.Release();
    session.Watch(s, true);

    Application->Initialize();
    Application->CreateForm(frm_Main);
    // Reached after FormCreate's wait, since CreateForm runs the script.
    demos::OnSplash([](TLumivex* g) { g->CloseSplash(30, true); });
    session.Run();
  });
  frm_Main = nullptr;
  return code;
}

}  // namespace lvx::LVXDemoMarlo
