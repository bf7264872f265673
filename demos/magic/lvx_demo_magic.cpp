/*
 * Shows a splash whose sliding icons and animation run over one long section, and also saves the
 * configured splash as a full data file. Run sets the splash up, saves it, starts it and only then
 * creates the main window, whose FormCreate sets the section going and waits it out. The close
 * request comes after that wait.
 */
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
  // Equals the section time above, so the script holds the main window back for the whole section.
  demos::ScriptWait(8000);
}

void SetUpSplash(TLumivex* Splash, const std::string& Folder) {
  Splash->SetShowTaskbarButton(true);
  Splash->SetSplashFormCaption(u"Загрузка...");
  Splash->SetSplashFormTopMost(false);
  Splash->SetFadeSpeed(7);
  Splash->SetTimerInterval(15);
  Splash->SetProgressIconsVisible(true);
  Splash->SetIconFullPaintPercent(100);
  Splash->SetIconAnimation(iaSlideLeft);
  Splash->SetIconPosLeft(44);
  Splash->SetIconPosTop(135);
  Splash->SetIconSpace(0);
  Splash->SetIconStep(0);
  Splash->Icons()->LoadFromFile(Folder + "Icons.dat");
  Splash->AnimationsAddFromFile(Folder + "Animation.dat");
  // One section is enough, as the script never advances to another.
  Splash->SetProgressBarSectionsCount(1);
}

int Run(const demos::TDemoOptions& Options) {
  demos::TDemoSession session("LVXDemoMagic", Options);
  const int code = session.Execute([&] {
    ImagePath = session.ProgramFolder() + "img/";
    TLumivex* s = TLumivex::CreateFrom(ImagePath + "Splash.png");
    GlobalSplash.store(s);
    demos::TSplashBuildGuard guard(s);
    // Comes before the save, so that the file written next includes these settings, icons and
    // animation.
    SetUpSplash(s, ImagePath);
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
