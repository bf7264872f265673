#pragma once
// What the five variants of the demo main window Tfrm_Main share: the title,
// author and home-page labels with their layout, the link handlers and the
// hover colour swap; and the steps their start-up scripts are made of.
//
// Threads: the main thread, like every form.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/forms.h"
#include "splash/lumivex.h"

namespace lvx::demos {

// Which mouse actions on the home-page label open the page.
enum class TLinkOpens { Click, ClickAndDblClick, DblClickOnly };

// One row of the demo windows' layout table.
struct TMainFormLayout {
  const char16_t* Title;
  bool ClientSized;  // Width and Height give the client area, else the outer size
  int32_t Width;
  int32_t Height;
  int32_t Label1Width;
  int32_t Label2Left;
  int32_t Label3Left;
  TLinkOpens Label3Opens;
};

// The mail link of the author's label.
std::string MailLink();

class TDemoMainForm : public TForm {
 public:
  TDemoMainForm(TApplication* Owner, const TMainFormLayout& Layout);

  TLabel* Label1;  // title
  TLabel* Label2;  // author's name; opens a mail message
  TLabel* Label3;  // home page; opens it

  // Open the mail message / the web page (the sending label's Hint) with the
  // desktop's handler, showing the hourglass meanwhile.
  void Label2Click(TComponent* Sender);
  void Label3Click(TComponent* Sender);
  // Shared by Label2 and Label3: the hand cursor and the swap of the label's
  // font colour with its Tag, which holds the colour not shown at the moment.
  void LabelMouseEnter(TComponent* Sender);
  void LabelMouseLeave(TComponent* Sender);
};

// ---- steps of the start-up scripts ----
//
// A splash can go away in the middle of a script (its user closes it), and it
// frees itself on its own thread. The scripts therefore reach GlobalSplash
// only through OnSplash, under the splash-access lock, which a watched
// splash's destroy handler takes before it clears GlobalSplash (see
// TDemoSession::Watch): a step either finds the splash alive for its whole
// length or finds none and does nothing. Never wait while holding the lock.

// The lock (re-entrant). Taken by script steps on the main thread and by the
// destroy handlers on the splash threads; the splash's own locks come after it.
std::recursive_mutex& SplashAccessLock();
// Runs Step with GlobalSplash, under the lock, when there is one. Main thread.
void OnSplash(const std::function<void(TLumivex* Splash)>& Step);

// Status := Text on the item StatusIndex of TextData; skipped when there is no such item.
void SetStatus(int32_t StatusIndex, const std::u16string& Text);
// The current section's colour keeps its red, green and blue and gets Alpha.
void SetSectionAlpha(uint8_t Alpha);
// Sets the bar record's BarDrawOnTime.
void SetBarDrawOnTime(bool Value);

// The class library's string list loading a text file: a byte-order mark
// selects UTF-8 or UTF-16 (either order), otherwise the ANSI code page applies;
// lines end with CR LF, LF or CR. A file that cannot be opened raises the
// stream layer's EFOpenError.
std::vector<std::u16string> LoadStringList(const std::string& FileName);
// Leading and trailing blanks and control characters removed.
std::u16string Trim(const std::u16string& S);

}  // namespace lvx::demos
