/*
 * Builds a splash from a picture, starts it, then lets the creation of the main window play a
 * script against the running splash. Run publishes the splash in GlobalSplash and keeps the status
 * item's index in StatusTextIndex; both must be in place before CreateForm, because FormCreate
 * changes text, section and icon through them. The splash is told to close only after that script
 * has returned, and the application's own loop follows.
 */
#include "demos/full/lvx_demo_full.h"

namespace lvx::LVXDemoFull {

Tfrm_Main* frm_Main = nullptr;
std::string ImagePath;
int32_t StatusTextIndex = 0;

namespace {
constexpr demos::TMainFormLayout kLayout{u"LVXDemo - Full", false, 401, 372, 393, 264, 74, demos::TLinkOpens::Click};

void Status(const std::u16string& Text) { demos::SetStatus(StatusTextIndex, Text); }
}  // namespace

Tfrm_Main::Tfrm_Main(TApplication* Owner) : TDemoMainForm(Owner, kLayout) {
  OnCreate = [this](TComponent* s) { FormCreate(s); };
}

// Waits and section times are set separately: the second section is given 3000 and waited on for
// 3100, while the fourth is given 1000 but left after 500.
void Tfrm_Main::FormCreate(TComponent*) {
  // One step of the script: the status text, the next section and its icon,
  // the section's time.
  auto step = [](const char16_t* text, bool next, int32_t time) {
    Status(text);
    demos::OnSplash([&](TLumivex* s) {
      // Moves on first, so that the time below goes to the section being entered. The opening step
      // passes false because it uses the starting section.
      if (next) {
        s->IncCurrentSection();
        s->IncCurrentItemIcon();
      }
      s->SetLoadingSectionTime(time);
    });
  };
  demos::OnSplash([](TLumivex* s) { s->SetProgressIconCurrentItem(0); });
  step(u"Установка стилей...", false, 1000);
  demos::ScriptWait(1000);
  step(u"Загрузка параметров...", true, 3000);
  demos::ScriptWait(3100);
  step(u"Инициализация COM...", true, 1000);
  demos::ScriptWait(1600);
  step(u"Подключение MUI...", true, 1000);
  demos::ScriptWait(500);
  step(u"Загрузка интерфейса...", true, 2000);
  demos::ScriptWait(2000);
  Status(u"Запуск...");
}

int32_t SetUpSplash(TLumivex* Splash, const std::string& Folder) {
  Splash->SetShowTaskbarButton(true);
  Splash->SetSplashFormCaption(u"Загрузка...");
  Splash->SetSplashFormTopMost(false);
  Splash->SetFadeSpeed(7);
  Splash->SetTimerInterval(15);

  TTextItemList* texts = Splash->TextData();
  const int32_t status = texts->AddNewItem();
  if (auto item = texts->Items(status)) {
    item->SetVisible(true);
    item->SetVisibleShadow(true);
    // The status texts are up to 22 characters long: the line is as wide as
    // the card allows and set at 9 pt, so that each fits on one line.
    item->SetTextBox(TGPRect{10, 188, 164, 22});
    item->SetColor(0xFFF0F0F4);
    item->SetShadowColor(0xFF6C6C39);
    item->SetFontName(u"Verdana");
    item->SetFontSize(9);
    item->SetPositionH(StringAlignmentCenter);
  }
  {
    auto bar = Splash->ProgressBar();
    bar->BarVisible = true;
    bar->BarBorderVisible = true;
    // Shares its centre with the status line: 27 + 130 / 2 and 10 + 164 / 2 are both 92.
    bar->BarBox = TGPRect{27, 212, 130, 10};
    bar->BarColor = 0x60FFFFFF;
    bar->BarBorderColor = 0x80F0F0F0;
  }
  if (auto version = texts->Items(texts->AddNewItem())) {
    version->SetVisible(true);
    version->SetText(u"version: 1.0.0.0");
    version->SetTextBox(TGPRect{27, 252, 130, 10});
    version->SetFontSize(8);
    version->SetFontStyle(FontStyleItalic);
    version->SetPositionH(StringAlignmentCenter);
  }
  Splash->SetProgressIconsVisible(true);
  Splash->SetIconFullPaintPercent(100);
  Splash->SetIconAnimation(iaFade);
  Splash->SetIconPosLeft(23);
  Splash->SetIconPosTop(226);
  Splash->SetIconSpace(2);
  Splash->SetIconStep(25);
  Splash->Icons()->LoadFromFile(Folder + "Icons.dat");
  Splash->AnimationsAddFromFile(Folder + "Animation.dat");
  // Must match the script, which starts in one section and advances four times.
  Splash->SetProgressBarSectionsCount(5);
  return status;
}

int Run(const demos::TDemoOptions& Options) {
  demos::TDemoSession session("LVXDemoFull", Options);
  const int code = session.Execute([&] {
    ImagePath = session.ProgramFolder() + "img/";
    TLumivex* s = TLumivex::CreateFrom(ImagePath + "Splash.png");
    GlobalSplash.store(s);
    // Holds the splash until StartSplash has returned, so an exception during set-up still finds
    // the guard armed.
    demos::TSplashBuildGuard guard(s);
    StatusTextIndex = SetUpSplash(s, ImagePath);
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

}  // namespace lvx::LVXDemoFull
