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
  TLumivex* s = GlobalSplash.load();
  if (!s) return;
  // The bar goes back to filling by time however the list ends.
  struct TRestore {
    ~TRestore() { demos::SetBarDrawOnTime(true); }
  } restore;
  const std::vector<std::u16string> parts = demos::LoadStringList(ProgramFolder + "fonts.txt");
  demos::SetBarDrawOnTime(false);
  s->SetProgressBarTotalParts(static_cast<int32_t>(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    demos::SetStatus(StatusTextIndex, demos::Trim(parts[i]));
    s->SetProgressBarPartComplite(static_cast<int32_t>(i));
    demos::ScriptWait(5);
  }
}

void Tfrm_Main::FormCreate(TComponent*) {
  TLumivex* s = GlobalSplash.load();
  if (!s) return;
  s->SetProgressIconCurrentItem(0);
  Status(0);
  demos::SetSectionAlpha(240);
  s->SetLoadingSectionTime(3000);
  demos::ScriptWait(1000);
  Status(1);
  demos::ScriptWait(1000);
  Status(2);
  demos::ScriptWait(1000);
  Status(3);

  s->IncCurrentSection();
  s->IncCurrentItemIcon();
  demos::SetSectionAlpha(160);
  s->SetLoadingSectionTime(3500);
  LoadParts();

  Status(4);
  s->IncCurrentSection();
  s->IncCurrentItemIcon();
  demos::SetSectionAlpha(128);
  s->SetLoadingSectionTime(4000);
  demos::ScriptWait(2000);
  Status(5);
  demos::ScriptWait(1000);
  Status(6);
  demos::ScriptWait(1000);
  Status(7);

  s->IncCurrentSection();
  s->IncCurrentItemIcon();
  demos::SetSectionAlpha(80);
  s->SetLoadingSectionTime(4000);
  demos::ScriptWait(2000);
  Status(8);
  demos::ScriptWait(1000);
  Status(9);
  demos::ScriptWait(1000);
  Status(10);

  s->IncCurrentSection();
  s->IncCurrentItemIcon();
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
    // The constructor starts the splash itself.
    TLumivex* s = TLumivex::CreateFullFrom(ProgramFolder + "img/" + "FullData.dat", true);
    GlobalSplash.store(s);
    session.Watch(s, true);

    Application->Initialize();
    Application->CreateForm(frm_Main);
    if (TLumivex* g = GlobalSplash.load()) g->CloseSplash(30, true);
    session.Run();
  });
  frm_Main = nullptr;
  return code;
}

}  // namespace lvx::LVXDemoTarvo
