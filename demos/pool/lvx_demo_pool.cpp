#include "demos/pool/lvx_demo_pool.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/window/headless.h"
#include "platform/window/window_p.h"

namespace lvx::LVXDemoPool {

Tfrm_Main* frm_Main = nullptr;
std::string ImagePath;
std::unique_ptr<TSplashCustomEvent> SplashCustomEvent;
demos::TDemoSession* Session = nullptr;

namespace {
constexpr demos::TMainFormLayout kLayout{
    u"LVXDemo - Pool", true, 378, 339, 380, 251, 68, demos::TLinkOpens::ClickAndDblClick};

// The sink keeps a cursor as the splash does: the handle's low 16 bits.
TCursor AsCursor(HCURSOR c) { return static_cast<TCursor>(c & 0xFFFF); }
}  // namespace

// ---- cursors ----

TPoolCursors::TPoolCursors(const std::string& ImagePath)
    : Arrow(LoadCursorFromFile(ImagePath + "cursor2.ani", 32, 32)),
      Hand(LoadCursorFromFile(ImagePath + "cursor1.ani", 48, 48)) {}

TPoolCursors::~TPoolCursors() {
  if (Arrow) DestroyCursor(Arrow);
  if (Hand) DestroyCursor(Hand);
}

TPoolCursors::TPoolCursors(TPoolCursors&& Other) noexcept : Arrow(Other.Arrow), Hand(Other.Hand) {
  Other.Arrow = Other.Hand = 0;
}

TPoolCursors& TPoolCursors::operator=(TPoolCursors&& Other) noexcept {
  if (this != &Other) {
    TPoolCursors old(std::move(*this));
    Arrow = Other.Arrow;
    Hand = Other.Hand;
    Other.Arrow = Other.Hand = 0;
  }
  return *this;
}

void TPoolCursors::Apply(TSplashCustomEvent& Sink, TLumivex* Splash) const {
  // A cursor that failed to load stays 0, which shows no pointer over the splash.
  Sink.crArrow = AsCursor(Arrow);
  Sink.crHand = AsCursor(Hand);
  Splash->SetCursor(Sink.crArrow);
}

// ---- the main window ----

Tfrm_Main::Tfrm_Main(TApplication* Owner) : TDemoMainForm(Owner, kLayout) {
  btnAbout = Add<TButton>();
  btnAbout->SetName(u"btnAbout");
  btnAbout->SetBounds(153, 264, 75, 25);
  btnAbout->SetCaption(u"About");
  btnAbout->Font()->SetName(u"Verdana");
  btnAbout->Font()->SetHeight(11);
  btnAbout->SetTabOrder(0);
  btnAbout->OnClick = [this](TComponent* s) { btnAboutClick(s); };
  OnCreate = [this](TComponent* s) { FormCreate(s); };
}

void Tfrm_Main::FormCreate(TComponent*) {
  demos::OnSplash([](TLumivex* s) {
    s->SetProgressBarCurrentSection(1);
    s->SetLoadingSectionTime(5000);
  });
  demos::ScriptWait(5000);
  demos::OnSplash([](TLumivex* s) {
    s->IncCurrentSection();
    s->WaitModeStart(0);
  });
  demos::ScriptWait(15000);
  demos::OnSplash([](TLumivex* s) {
    s->WaitModeEnd();
    s->IncCurrentSection();
    s->SetLoadingSectionTime(5000);
  });
  demos::ScriptWait(5000);
}

void Tfrm_Main::btnAboutClick(TComponent*) {
  SplashImagePath = (Session ? Session->ProgramFolder() : demos::ExecutableFolder()) + "img/";
  TLumivex* s = TLumivex::CreateFullFrom(SplashImagePath + "FullData.dat", false);
  GlobalSplash.store(s);
  demos::TSplashBuildGuard guard(s);
  s->SetonDestroySplash([this](TLumivex* Sender) { CloseAboutForm(Sender); });
  SplashCustomEvent->HookEvents(s, false);
  {
    std::lock_guard<std::mutex> g(FAboutLock);
    FAboutCursors = TPoolCursors(SplashImagePath);
    FAboutCursors.Apply(*SplashCustomEvent, s);
  }
  s->SetFadeSpeed(255);
  s->SetShowTaskbarButton(false);
  s->ProgressBar()->BarVisible = false;
  if (auto close = s->TextData()->Items(2)) {
    TGPRect box = close->TextBox();
    close->SetTextBox(TGPRect{box.X, box.Y, box.Width, 29});
    close->SetFontSize(14);
    close->SetText(u"Close");
  }
  SplashCustomEvent->AboutShow = true;
  Application->SetOnActivate([this](TComponent* Sender) { AppActivate(Sender); });
  SetEnabled(false);
  {
    std::lock_guard<std::mutex> g(FAboutLock);
    FAbout = s;
  }
  s->StartSplash();
  guard.Release();
  if (Session) Session->Watch(s, false);
}

void Tfrm_Main::AppActivate(TComponent*) {
  if (!SplashCustomEvent || !SplashCustomEvent->AboutShow) return;
  std::lock_guard<std::mutex> g(FAboutLock);
  if (FAbout) SetForegroundWindow(FAbout->Handle());
}

void Tfrm_Main::CloseAboutForm(TLumivex* Sender) {
  Application->SetOnActivate(nullptr);
  TPoolCursors cursors;
  {
    std::lock_guard<std::mutex> g(FAboutLock);
    if (FAbout == Sender) FAbout = nullptr;
    cursors = std::move(FAboutCursors);
  }
  SetEnabled(true);
  TLumivex* expected = Sender;
  GlobalSplash.compare_exchange_strong(expected, nullptr);
  // The box's cursors go once the main thread gets to it, when the box's
  // window no longer shows them.
  Application->Queue([c = std::make_shared<TPoolCursors>(std::move(cursors))] {});
}

TLumivex* Tfrm_Main::AboutSplash() const {
  std::lock_guard<std::mutex> g(FAboutLock);
  return FAbout;
}

// ---- the scripted visitor of headless runs ----

namespace {

// Nobody holds the mouse on the headless display. The visitor glides the
// pointer through the pool, hovers the home-page link and switches the rain
// on, on the process clock, so a recording shows the pool as a user plays with
// it. It takes part in the clock like the program's other threads.
class TPoolVisitor {
 public:
  TPoolVisitor(int32_t Width, int32_t Height) {
    Clock().Reserve();
    FThread = std::thread([this, Width, Height] { Play(Width, Height); });
  }
  ~TPoolVisitor() { FThread.join(); }
  TPoolVisitor(const TPoolVisitor&) = delete;
  TPoolVisitor& operator=(const TPoolVisitor&) = delete;

 private:
  void Play(int32_t Width, int32_t Height) {
    TClockParticipation participant(Clock(), true);
    // Where the splash window stands: centred in the full-screen area.
    const double left = GetSystemMetrics(SM_CXFULLSCREEN) / 2 - Width / 2;
    const double top = GetSystemMetrics(SM_CYFULLSCREEN) / 2 - Height / 2;
    double x = Width + 30.0, y = Height * 0.4;
    auto move = [&](double tx, double ty) {
      x = tx;
      y = ty;
      Headless().MovePointer(static_cast<int32_t>(left + x), static_cast<int32_t>(top + y));
    };
    auto glide = [&](double tx, double ty, int steps) {
      const double fx = x, fy = y;
      for (int i = 1; i <= steps; ++i) {
        move(fx + (tx - fx) * i / steps, fy + (ty - fy) * i / steps);
        Sleep(40);
      }
    };
    Sleep(1500);
    glide(60, 110, 15);
    for (int i = 0; i <= 100; ++i) {
      const double t = i / 100.0;
      move(60 + 280 * t, 115 + 45 * std::sin(t * 3 * M_PI));
      Sleep(40);
    }
    glide(90, 256, 20);
    Sleep(700);
    glide(330, 256, 20);
    Sleep(300);
    Headless().Click(static_cast<int32_t>(left + x), static_cast<int32_t>(top + y));
    Sleep(400);
    glide(260, 115, 20);
    for (int i = 0; i <= 150; ++i) {
      const double a = i * 2 * M_PI / 75;
      move(200 + 70 * std::cos(a), 115 + 40 * std::sin(a));
      Sleep(40);
    }
    glide(Width + 30.0, 140, 15);
  }
  std::thread FThread;
};

}  // namespace

// ---- the entry point ----

int Run(const demos::TDemoOptions& Options) {
  demos::TDemoSession session("LVXDemoPool", Options);
  Session = &session;
  // Program start-up: the sink exists before the entry point's first step.
  SplashCustomEvent = std::make_unique<TSplashCustomEvent>(session.ProgramFolder() + "img/Splashbg.png");
  TPoolCursors cursors;
  std::unique_ptr<TPoolVisitor> visitor;
  const int code = session.Execute([&] {
    ImagePath = session.ProgramFolder() + "img/";
    TLumivex* s = TLumivex::CreateFullFrom(ImagePath + "FullData.dat", false);
    GlobalSplash.store(s);
    demos::TSplashBuildGuard guard(s);
    SplashCustomEvent->HookEvents(s, true);
    cursors = TPoolCursors(ImagePath);
    cursors.Apply(*SplashCustomEvent, s);
    s->StartSplash();
    guard.Release();
    session.Watch(s, true);
    if (session.Headless() && session.Options().Visitor) {
      const TGPBitmap* background = s->Background();
      visitor = std::make_unique<TPoolVisitor>(static_cast<int32_t>(background->GetWidth()),
                                               static_cast<int32_t>(background->GetHeight()));
    }

    Application->Initialize();
    Application->CreateForm(frm_Main);
    // The splash may have freed itself already (closed by the user); the sink
    // cleared GlobalSplash then.
    demos::OnSplash([](TLumivex* g) { g->CloseSplash(10, true); });
    session.Run();
  });
  visitor.reset();
  // Every splash has freed itself; the sink goes before the graphics layer.
  TClickLinkThread::WaitForAll(std::chrono::seconds(5));
  SplashCustomEvent.reset();
  frm_Main = nullptr;
  Session = nullptr;
  return code;
}

}  // namespace lvx::LVXDemoPool
