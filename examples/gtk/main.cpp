// A GTK 3 program that shows a Lumivex splash while it builds its main window,
// and closes the splash when that window appears on the screen.
//
//   gtk_host [--quit-after MS]     (quit MS milliseconds after the window appears)
//
// The splash file is embedded in the program (lvx_add_resource in CMakeLists.txt),
// so the program needs no data beside it. The splash runs on a thread and an X
// connection of its own; GTK keeps the main thread. The user may close the splash
// (Alt+F4) at any time, so the program reaches it only through a pointer that
// the splash's destroy event clears under the same lock.

#include <gtk/gtk.h>
#include <lumivex/splash/lumivex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

namespace {

std::mutex splashLock;
lvx::TLumivex* splash = nullptr;  // null once the splash is gone

template <typename F>
void WithSplash(F step) {
  std::lock_guard<std::mutex> g(splashLock);
  if (splash) step(splash);
}

void ShowStatus(const char16_t* text, bool nextSection) {
  WithSplash([&](lvx::TLumivex* s) {
    if (nextSection) s->IncCurrentSection();
    if (auto status = s->TextData()->Items(0)) status->SetText(text);
  });
}

// Stands in for the work of making a real window: loading settings, plug-ins...
void Work() { g_usleep(350 * 1000); }

gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("gtk_host: main window shown");
  std::fflush(stdout);
  WithSplash([](lvx::TLumivex* s) { s->CloseSplash(0, true); });
  return FALSE;
}

gboolean Quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  int quitAfter = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--quit-after") == 0) quitAfter = std::atoi(argv[i + 1]);

  gtk_init(&argc, &argv);
  lvx::TGraphicsStartup graphics;
  try {
    lvx::TLumivex* s = lvx::TLumivex::CreateFullFrom("SPLASH", lvx::TResourceType(lvx::RT_RCDATA), false);
    s->SetProgressBarSectionsCount(4);
    s->SetLoadingSectionTime(350);
    s->SetonDestroySplash([](lvx::TLumivex*) {
      std::lock_guard<std::mutex> g(splashLock);
      splash = nullptr;
      std::puts("gtk_host: splash gone");
      std::fflush(stdout);
    });
    splash = s;
    s->StartSplash();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gtk_host: no splash: %s\n", e.what());  // the program starts all the same
  }

  ShowStatus(u"Reading settings…", false);
  Work();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Lumivex GTK example");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 320);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), nullptr);

  ShowStatus(u"Building the tool bar…", true);
  Work();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* toolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  for (const char* name : {"Open", "Save", "Run"}) gtk_box_pack_start(GTK_BOX(toolbar), gtk_button_new_with_label(name), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), toolbar, FALSE, FALSE, 0);

  ShowStatus(u"Opening the workspace…", true);
  Work();
  GtkWidget* text = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), "Ready.", -1);
  gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  ShowStatus(u"Almost there…", true);
  Work();
  gtk_widget_show_all(window);  // the splash closes when the window is on the screen
  if (quitAfter > 0) g_timeout_add(quitAfter, Quit, nullptr);
  gtk_main();

  // A splash still fading when the program ends is let finish, so nothing of it
  // outlives the drawing layer.
  while (true) {
    {
      std::lock_guard<std::mutex> g(splashLock);
      if (!splash) break;
    }
    g_usleep(10 * 1000);
  }
  return 0;
}
