// A program without a toolkit of its own: the form framework (the package's
// optional Forms component, lumivex-forms-dev) gives it a main window, and its
// splash shows while that window is made and closes once it runs.
//
//   forms_host [SPLASH_FILE] [--quit-after MS]     (default: splash.dat)
//
// With CMake (see CMakeLists.txt) splash.dat is built beside the program. By hand:
//
//   g++ -std=c++20 main.cpp -o forms_host $(pkg-config --cflags --libs lumivex-forms)
//
// Without a display it runs on the headless display; --quit-after ends it
// after that many milliseconds of the main window's loop.

#include <lumivex/platform/app/forms.h>
#include <lumivex/platform/window/headless.h>
#include <lumivex/splash/lumivex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

class TMainForm : public lvx::TForm {
 public:
  explicit TMainForm(lvx::TApplication* Owner) : TForm(Owner) {
    SetCaption(u"Lumivex forms example");
    SetClientSize(360, 120);
    lvx::TLabel* text = Add<lvx::TLabel>();  // the form owns its controls
    text->SetBounds(16, 16, 328, 20);
    text->SetCaption(u"The splash handed over to this window.");
  }
};

int main(int argc, char** argv) {
  const char* file = "splash.dat";
  long quitAfter = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
      quitAfter = std::strtol(argv[++i], nullptr, 10);
    } else {
      file = argv[i];
    }
  }
  lvx::TGraphicsStartup graphics;
  try {
    lvx::TApplication application;
    lvx::TLumivex* splash = lvx::TLumivex::CreateFullFrom(file, false);
    splash->SetonDestroySplash([](lvx::TLumivex*) { std::puts("forms_host: splash gone"); });
    splash->StartSplash();

    TMainForm* form = nullptr;
    application.CreateForm(form);
    // Once the main window runs, the splash fades out and gives it the foreground.
    application.SetTimeout(300, [splash] { splash->CloseSplash(0, true); });
    if (quitAfter >= 0) {
      application.SetTimeout(static_cast<uint32_t>(quitAfter), [&application, form] {
        if (lvx::ActiveDisplay() != lvx::TDisplayKind::Headless || lvx::Headless().Window(form->Handle()).visible) {
          std::puts("forms_host: main window shown");
        }
        application.Terminate();
      });
    }
    application.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "forms_host: %s\n", e.what());
    return 1;
  }
  return 0;
}
