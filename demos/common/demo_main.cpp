/*
 * Builds the demos' main window and supplies the helpers their start-up scripts use. The window's
 * two link labels keep their second colour in Tag, and the mouse handlers swap it with the font
 * colour. The script helpers reach the splash through OnSplash, which holds a process-wide lock
 * that the session's destroy handler also takes, so a step and the end of a watched splash cannot
 * overlap. Separate text helpers trim strings and split a file into lines.
 */
#include "demos/common/demo_main.h"

#include <algorithm>

#include "platform/core/stream.h"
#include "platform/core/text.h"
#include "platform/window/window_p.h"
#include "ripple/project_info.h"

namespace lvx::demos {

std::string MailLink() {
  // A mail link is a URI: the spaces of the display name and the angle
  // brackets around the address are percent-encoded, since some mail programs
  // cut a raw link at the first of them.
  std::string name = std::string("LVX - ") + kAuthorName;
  std::string link = "mailto:";
  // Only spaces are encoded in this loop, so the name must not hold other characters that are
  // special in a URI. A name "A B" gives "LVX%20-%20A%20B".
  for (char c : name) {
    if (c == ' ')
      link += "%20";
    else
      link += c;
  }
  link += "%3C";
  link += kAuthorMail;
  link += "%3E?subject=Lumivex";
  return link;
}

TDemoMainForm::TDemoMainForm(TApplication* Owner, const TMainFormLayout& Layout) : TForm(Owner) {
  SetCaption(Layout.Title);
  SetPosition(poDesktopCenter);
  SetColor(clBtnFace);
  Font()->SetName(u"MS Sans Serif");
  Font()->SetHeight(11);
  // The layout's numbers mean either the inner area or the whole window with its frame. The size
  // has to be settled before Label2 is placed, because its right edge is limited by ClientWidth().
  if (Layout.ClientSized) {
    SetClientSize(Layout.Width, Layout.Height);
  } else {
    SetWidth(Layout.Width);
    SetHeight(Layout.Height);
  }

  Label1 = Add<TLabel>();
  Label1->SetName(u"Label1");
  Label1->SetAutoSize(false);
  Label1->SetBounds(0, 94, Layout.Label1Width, 128);
  Label1->SetAlignment(taCenter);
  Label1->SetAnchors(akLeft | akTop | akRight);
  Label1->Font()->SetName(u"Times New Roman");
  Label1->Font()->SetStyle(fsBold);
  Label1->Font()->SetHeight(35);
  Label1->Font()->SetColor(clNavy);
  Label1->Font()->SetCharset(RUSSIAN_CHARSET);
  Label1->SetCaption(u"Lumivex\nDemo Application");

  Label2 = Add<TLabel>();
  Label2->SetName(u"Label2");
  Label2->SetAutoSize(false);
  Label2->SetBounds(Layout.Label2Left, 215, 129, 24);
  Label2->SetAnchors(akTop | akRight);
  Label2->Font()->SetName(u"Times New Roman");
  Label2->Font()->SetStyle(fsBold);
  Label2->Font()->SetHeight(19);
  Label2->Font()->SetColor(clBlue);
  Label2->Font()->SetCharset(RUSSIAN_CHARSET);
  Label2->SetCaption(u"by " + Utf8ToUtf16(kAuthorName));
  Label2->SetHint(Utf8ToUtf16(kAuthorMail));
  Label2->SetShowHint(true);
  // The tag holds the colour shown while the pointer is over the label; Label3 has the same pair
  // the other way round.
  Label2->SetTag(clRed);
  {
    // The project's name is longer than the label's designed width: the label
    // grows to the left, keeping its right edge (inside the window).
    const int32_t need = Label2->TextExtent().cx + 2;
    // Measured only now that font and caption are set. With Left 300, width 129 and need 180, the
    // right edge is 429, so the label moves to 249. In a client area 430 wide the edge is held at
    // 422, and Left becomes 242.
    if (need > Label2->Width()) {
      const int32_t right = std::min(Label2->Left() + Label2->Width(), ClientWidth() - 8);
      Label2->SetBounds(right - need, Label2->Top(), need, Label2->Height());
    }
  }

  Label3 = Add<TLabel>();
  Label3->SetName(u"Label3");
  Label3->SetAutoSize(false);
  Label3->SetBounds(Layout.Label3Left, 313, 245, 14);
  Label3->SetAlignment(taCenter);
  Label3->SetAnchors(akLeft | akTop | akRight);
  Label3->Font()->SetName(u"Verdana");
  Label3->Font()->SetHeight(12);
  Label3->Font()->SetColor(clRed);
  Label3->Font()->SetCharset(RUSSIAN_CHARSET);
  Label3->SetCaption(Utf8ToUtf16(kHomePage));
  Label3->SetHint(Utf8ToUtf16(kHomePage));
  Label3->SetShowHint(true);
  Label3->SetTag(clBlue);

  Label2->OnClick = [this](TComponent* s) { Label2Click(s); };
  // Click connects the single click alone and DblClickOnly the double click alone; any other value
  // connects both to the same handler.
  if (Layout.Label3Opens != TLinkOpens::DblClickOnly) Label3->OnClick = [this](TComponent* s) { Label3Click(s); };
  if (Layout.Label3Opens != TLinkOpens::Click) Label3->OnDblClick = [this](TComponent* s) { Label3Click(s); };
  for (TLabel* l : {Label2, Label3}) {
    l->OnMouseEnter = [this](TComponent* s) { LabelMouseEnter(s); };
    l->OnMouseLeave = [this](TComponent* s) { LabelMouseLeave(s); };
  }
}

void TDemoMainForm::Label2Click(TComponent*) {
  Application->SetCursor(crHourGlass);
  ShellOpen(MailLink());
  Application->SetCursor(crDefault);
}

// The target is read from the sender's hint, so changing the hint changes what opens. A null
// sender or one that is not a control is ignored.
void TDemoMainForm::Label3Click(TComponent* Sender) {
  auto* label = dynamic_cast<TControl*>(Sender);
  if (!label) return;
  Application->SetCursor(crHourGlass);
  ShellOpen(Utf16ToUtf8(label->Hint()));
  Application->SetCursor(crDefault);
}

namespace {
// The swap is its own inverse: Label2 goes from blue with tag red to red with tag blue, and a
// second call restores it. Enter and leave must therefore come in pairs, or the resting colour
// ends up reversed.
void SwapTagAndColor(TComponent* Sender) {
  auto* label = dynamic_cast<TControl*>(Sender);
  if (!label) return;
  const intptr_t tag = label->Tag();
  label->SetTag(label->Font()->Color());
  label->Font()->SetColor(static_cast<TColor>(tag));
}
}  // namespace

void TDemoMainForm::LabelMouseEnter(TComponent* Sender) {
  Application->SetCursor(crHandPoint);
  SwapTagAndColor(Sender);
}

void TDemoMainForm::LabelMouseLeave(TComponent* Sender) {
  SwapTagAndColor(Sender);
  Application->SetCursor(crDefault);
}

// ---- script steps ----

std::recursive_mutex& SplashAccessLock() {
  // Recursive so that a step running inside OnSplash can call SetStatus or another helper on the
  // same thread without blocking itself.
  static std::recursive_mutex lock;
  return lock;
}

// The pointer is loaded under the lock, and a watched splash needs that lock to get through its
// destroy handler, so it outlives the step. Long steps delay that teardown. With no current splash
// the step is silently skipped.
void OnSplash(const std::function<void(TLumivex* Splash)>& Step) {
  std::lock_guard<std::recursive_mutex> g(SplashAccessLock());
  if (TLumivex* s = GlobalSplash.load()) Step(s);
}

void SetStatus(int32_t StatusIndex, const std::u16string& Text) {
  OnSplash([&](TLumivex* s) {
    // An index that yields no item leaves the texts unchanged.
    if (auto item = s->TextData()->Items(StatusIndex)) item->SetText(Text);
  });
}

void SetSectionAlpha(uint8_t Alpha) {
  OnSplash([&](TLumivex* s) {
    // Reading and writing back happen in one step, so the lock covers both. For example,
    // 0x80112233 becomes the reference 0x332211, to which the new alpha is then applied.
    const uint32_t argb = s->ProgressBarSectionColor();
    // ARGB to a colour reference: red to the low byte, the alpha dropped.
    const uint32_t ref = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
    s->SetProgressBarSectionColor(ColorToAlphaARGB(ref, Alpha));
  });
}

void SetBarDrawOnTime(bool Value) {
  OnSplash([&](TLumivex* s) { s->ProgressBar()->BarDrawOnTime = Value; });
}

// Removes control characters such as tabs and line ends as well as spaces, but not a no-break
// space. For a string of blanks both ends meet and the result is empty.
std::u16string Trim(const std::u16string& S) {
  size_t b = 0, e = S.size();
  while (b < e && S[b] <= u' ') ++b;
  while (e > b && S[e - 1] <= u' ') --e;
  return S.substr(b, e - b);
}

std::vector<std::u16string> LoadStringList(const std::string& FileName) {
  TFileStream f(FileName, TFileMode::fmOpenRead);
  std::string bytes(static_cast<size_t>(f.Size()), '\0');
  f.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::u16string text;
  // Joins byte pairs after the mark; an odd last byte is dropped. The bytes 41 04 in little-endian
  // order and 04 41 in big-endian order both give 0x0441. The unsigned casts stop bytes above 0x7F
  // from being sign-extended.
  auto utf16 = [&](size_t from, bool bigEndian) {
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<uint8_t>(bytes[i + (bigEndian ? 1 : 0)]);
      const auto hi = static_cast<uint8_t>(bytes[i + (bigEndian ? 0 : 1)]);
      text.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
  };
  // The byte order mark alone decides the encoding and is not part of the text. A file without one
  // is converted as ANSI, even if it holds UTF-8.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text = Utf8ToUtf16(std::string_view(bytes).substr(3));
  else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0)
    utf16(2, false);
  else if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0)
    utf16(2, true);
  else
    text = AnsiToUnicode(bytes);

  std::vector<std::u16string> lines;
  std::u16string line;
  bool open = false;  // a line has begun and not been ended
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      // Treats a CR LF pair as one line end, so "a\r\n\nb" gives "a", an empty line and "b".
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.push_back(std::move(line));
      // A moved-from string has no specified content, so it is cleared before the next line is
      // collected.
      line.clear();
      open = false;
    } else {
      line.push_back(c);
      open = true;
    }
  }
  // Keeps a last line that has no line end. "a" and "a\n" both give one line, and an empty file
  // gives none.
  if (open) lines.push_back(std::move(line));
  return lines;
}

}  // namespace lvx::demos
