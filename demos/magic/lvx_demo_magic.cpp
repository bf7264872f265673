#include "demos/magic/lvx_demo_magic.h"

namespace lvx::LVXDemoMagic {

Tfrm_Main* frm_Main = nullptr;
std::string ImagePath;

namespace {
constexpr demos::TMainFormLayout kLayout{u"LVXDemo - Magic", false, 388, 371, 380, 251, 68, demos::TLinkOpens::Click};
}  // namespace

Tfrm_Main::Tfrm_Main(TApplication* Owner) : TDemoMainForm(Owner, kLayout) {
  OnCreate = [this](TComponent* s) { FormCreate(s); };
}

void Tfrm_Main::FormCreate(TComponent*) {
  demos::OnSplash([](TLumivex* s) {
    s->SetProgressIconCurrentItem(0);
    s->SetLoadingSectionTime(8000);
  });
  demos::ScriptWait(8000);
}

int Run(const demos::TDemoOptions& Options) {
  demos::TDemoSession session("LVXDemoMagic", Options);
  const int code = session.Execute([&] {
    ImagePath = session.ProgramFolder() + "img/";
    TLumivex* s = TLumivex::CreateFrom(ImagePath + "Splash.png");
    GlobalSplash.store(s);
    demos::TSplashBuildGuard guard(s);
    s->SetShowTaskbarButton(true);
    s->SetSplashFormCaption(u"Загрузка...");
    s->SetSplashFormTopMost(false);
    s->SetFadeSpeed(7);
    s->SetTimerInterval(15);
    s->SetProgressIconsVisible(true);
    s->SetIconFullPaintPercent(100);
    s->SetIconAnimation(iaSlideLeft);
    s->SetIconPosLeft(44);
    s->SetIconPosTop(135);
    s->SetIconSpace(0);
    s->SetIconStep(0);
    s->Icons()->LoadFromFile(ImagePath + "Icons.dat");
    s->AnimationsAddFromFile(ImagePath + "Animation.dat");
    s->SetProgressBarSectionsCount(1);
    // The older build of the library keeps its strings as 8-bit text.
    s->SaveToFile(ImagePath + "FullData.dat", TSaveOptions{.AnsiStrings = true});
    s->StartSplash();
    guard.Release();
    session.Watch(s, true);

    Application->Initialize();
    Application->CreateForm(frm_Main);
    demos::OnSplash([](TLumivex* g) { g->CloseSplash(30, true); });
    session.Run();
  });
  frm_Main = nullptr;
  return code;
}

}  // namespace lvx::LVXDemoMagic
