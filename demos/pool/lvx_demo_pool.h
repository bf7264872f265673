#pragma once
// LVXDemoPool: a splash loaded from a full splash file, turned into an
// interactive water pool by the program's event sink (ripples under the
// pointer and in rain, a home-page link, a rain switch, progress percentages),
// and offered again as an About box from the main window.

#include <memory>
#include <mutex>
#include <string>

#include "demos/common/demo_host.h"
#include "demos/common/demo_main.h"
#include "ripple/custom_events.h"

namespace lvx::LVXDemoPool {

// Cursors loaded from the program's animated cursor files, released with the
// object: the sink's arrow ("cursor2.ani", 32 x 32) and hand ("cursor1.ani", 48 x 48).
struct TPoolCursors {
  TPoolCursors() = default;
  explicit TPoolCursors(const std::string& ImagePath);
  ~TPoolCursors();
  TPoolCursors(TPoolCursors&& Other) noexcept;
  TPoolCursors& operator=(TPoolCursors&& Other) noexcept;
  // Gives both to the sink (and the arrow to Splash as its cursor).
  void Apply(TSplashCustomEvent& Sink, TLumivex* Splash) const;
  HCURSOR Arrow = 0;
  HCURSOR Hand = 0;
};

class Tfrm_Main : public demos::TDemoMainForm {
 public:
  explicit Tfrm_Main(TApplication* Owner);

  TButton* btnAbout;
  // The data folder, set by each About click.
  std::string SplashImagePath;

  // The start-up script: a timed section, a long wait-mode section, another section.
  void FormCreate(TComponent* Sender);
  // Builds and starts the About box: the same splash file, served by the sink,
  // with a "Close" item instead of the status line.
  void btnAboutClick(TComponent* Sender);
  // The application's activation handler while the About box is up: brings
  // the box to the front.
  void AppActivate(TComponent* Sender);
  // The About box's destroy handler (its splash thread): ends the About state.
  void CloseAboutForm(TLumivex* Sender);

  // The About box being shown, or null. Any thread.
  TLumivex* AboutSplash() const;

 private:
  // Guards FAbout and FAboutCursors, which the About box's thread clears while
  // it frees itself; AppActivate uses the box only under it.
  mutable std::mutex FAboutLock;
  TLumivex* FAbout = nullptr;
  TPoolCursors FAboutCursors;
};

// Program-wide state (main thread; the sink is shared with the splash threads).
extern Tfrm_Main* frm_Main;
extern std::string ImagePath;
// The event sink: made at program start-up, freed at exit after the last splash.
extern std::unique_ptr<TSplashCustomEvent> SplashCustomEvent;
// The running session, for the About boxes' bookkeeping.
extern demos::TDemoSession* Session;

int Run(const demos::TDemoOptions& Options);

}  // namespace lvx::LVXDemoPool
