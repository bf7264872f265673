#include "demos/tarvo/lvx_demo_tarvo.h"

namespace lvx::LVXDemoTarvo {

Tfrm_Main* frm_Main = nullptr;
int32_t StatusTextIndex = 0;
std::string ProgramFolder;

namespace {
constexpr demos::TMainFormLayout kLayout{u"LVXDemo - Tarvo", true, 391, 340, 393, 264, 74, demos::TLinkOpens::Click};

void Status(int Text) { demos::SetStatus(StatusTextIndex, kStatusTexts[Text]); }
}  // namespace

Tfrm_Main::Tfrm_Main(TApplication* Owner) : TDemoMainForm(Owner, kLayout) {
  OnCreate = [this](TComponent* s) { FormCreate(s); };
}

void Tfrm_Main::LoadParts() {
  // The bar goes back to filling by time however the list ends.
  struct TRestore {
    ~TRestore() { demos::SetBarDrawOnTime(true); }
  } restore;
  const std::vector<std::u16string> parts = demos::LoadStringList(ProgramFolder + "fonts.txt");
  demos::SetBarDrawOnTime(false);
  const int32_t count = static_cast<int32_t>(parts.size());
  demos::OnSplash([&](TLumivex* s) { s->SetProgressBarTotalParts(count); });
  for (int32_t i = 0; i < count; ++i) {
    demos::SetStatus(StatusTextIndex, demos::Trim(parts[static_cast<size_t>(i)]));
    demos::OnSplash([&](TLumivex* s) { s->SetProgressBarPartComplite(i); });
    demos::ScriptWait(5);
  }
}

void Tfrm_Main::FormCreate(TComponent*) {
  // The next section with its icon, its colour's alpha and its time; each
  // section is a named step of the start-up, whose time the splash learns.
  auto section = [](const char* step, bool next, int alpha, int32_t time) {
    demos::OnSplash([&](TLumivex* s) {
      s->BeginStep(step);
      if (next) {
        s->IncCurrentSection();
        s->IncCurrentItemIcon();
      }
    });
    if (alpha >= 0) demos::SetSectionAlpha(static_cast<uint8_t>(alpha));
    if (time > 0) demos::OnSplash([&](TLumivex* s) { s->SetLoadingSectionTime(time); });
  };
  demos::OnSplash([](TLumivex* s) { s->SetProgressIconCurrentItem(0); });
  Status(0);
  section("core", false, 240, 3000);
  demos::ScriptWait(1000);
  Status(1);
  demos::ScriptWait(1000);
  Status(2);
  demos::ScriptWait(1000);
  Status(3);

  section("fonts", true, 160, 3500);
  LoadParts();

  Status(4);
  section("updates", true, 128, 4000);
  // The update server answers slowly: the host is silent for 4.5 s, and
  // after 2.5 s of it the splash shows that the program is still working.
  demos::ScriptWait(4500);
  Status(5);
  demos::ScriptWait(1000);
  Status(6);
  demos::ScriptWait(1000);
  Status(7);

  section("services", true, 80, 4000);
  demos::ScriptWait(2000);
  Status(8);
  demos::ScriptWait(1000);
  Status(9);
  demos::ScriptWait(1000);
  Status(10);

  section("interface", true, -1, 0);
  demos::ScriptWait(600);
  for (int text = 11; text <= 15; ++text) {
    Status(text);
    demos::ScriptWait(600);
  }
  Status(16);
}

int Run(const demos::TDemoOptions& Options) {
  demos::TDemoSession session("LVXDemoTarvo", Options);
  const int code = session.Execute([&] {
    StatusTextIndex = 0;
    ProgramFolder = session.ProgramFolder();
    TLumivex* s = TLumivex::CreateFullFrom(ProgramFolder + "img/" + "FullData.dat", false);
    GlobalSplash.store(s);
    demos::TSplashBuildGuard guard(s);
    // A program that behaves well: no splash for a start faster than a
    // third of a second, one that shows stays long enough to be read, a
    // start-up that goes quiet says that it still works, and the bar moves
    // by what earlier runs took.
    s->SetShowDelay(300);
    s->SetMinShowTime(1500);
    s->SetStallTimeout(2500);
    s->SetStallText(u"Ждём ответа сервера обновлений...");
    s->SetLearnProgress(true);
    s->SetApplicationId("LVXDemoTarvo");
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

}  // namespace lvx::LVXDemoTarvo
